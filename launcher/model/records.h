// The player's profile and the records nested in it. Plain value types: a
// copy is a deep copy, nothing here refers outside its own record, and two
// records are equal when every field is (texts byte for byte, lists element
// by element in order).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tovrik::launcher {

// How the in-game module is installed next to the runner.
enum class InstallMode : std::uint8_t {
  DxgiDll = 0,     // stored as "dxgi_dll", installed as dxgi.dll
  VersionDll = 1,  // stored as "version_dll", installed as version.dll
};

// One server the player pinned from the server list.
struct FavoriteServer {
  std::string name;
  std::string address;
  std::string room_code;
  std::string relay_addr;
  bool is_dedicated = false;
  bool password_required = false;
  std::string notes;

  friend bool operator==(const FavoriteServer&, const FavoriteServer&) = default;
};

// One friend the player added.
struct FriendEntry {
  std::string display_name;
  std::string player_uid;
  std::string last_server;
  std::string last_address;
  std::string notes;

  friend bool operator==(const FriendEntry&, const FriendEntry&) = default;
};

// One named character model.
struct CharacterPreset {
  std::string id;
  std::string name;
  std::string model_hash;  // as typed, not a number
  std::string notes;

  friend bool operator==(const CharacterPreset&, const CharacterPreset&) = default;
};

// The Host tab's settings (key `host_config` of the profile).
struct HostServerConfig {
  std::string name;
  std::string description;
  std::string tags;  // one comma-separated text
  std::string bind_addr;
  std::string public_addr;
  std::uint16_t max_players = 32;
  std::string password;  // plain in memory, protected in the file
  bool register_master_list = true;
  bool friendly_fire = false;
  bool fair_play_no_godmode = false;
  std::string admins;  // one free text: names or UIDs split by commas, semicolons, line breaks
  std::vector<std::string> master_relays;
  std::string db_path;
  std::string resources_dir;
  std::uint64_t autosave_secs = 60;
  std::string server_exe_path;
  std::string server_toml_path;
  // Not a key of the file: the stored protected password while it cannot be
  // opened (its key file lost or replaced); `password` is then empty. It is
  // written back as it was until the host types a password or clears the
  // field, so a key that comes back still opens it.
  std::string unopened_password;

  friend bool operator==(const HostServerConfig&, const HostServerConfig&) = default;
};

// Everything the player sets in the launcher; one JSON file.
struct LauncherProfile {
  std::string display_name;
  std::string player_uid;
  std::vector<FavoriteServer> favorite_servers;
  std::vector<FriendEntry> friends;
  std::vector<CharacterPreset> characters;
  std::optional<std::string> selected_character_id;
  std::string runner_exe_path;
  std::string runner_launch_args;
  InstallMode install_mode = InstallMode::DxgiDll;
  std::vector<std::string> custom_relays;
  HostServerConfig host_config;
  bool auto_check_updates = true;

  friend bool operator==(const LauncherProfile&, const LauncherProfile&) = default;
};

}  // namespace tovrik::launcher
