/*
 * Turns a server entry, a password and the launcher profile into the join file on disk.
 * build_auto_join fills a plain record, serialize_auto_join makes the JSON text from it, and
 * write_join_file replaces the file with that text. No state is kept between the steps, so the
 * caller hands each result to the next.
 */
#include "launcher/join/join_file.h"

#include <chrono>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "launcher/model/identity.h"
#include "launcher/app/warning_log.h"
#include "platform/fs.h"
#include "proto/text.h"

namespace tovrik::launcher {

namespace {

std::string join_mode(const ServerEntry& entry) {
  // A dedicated entry with a blank address falls through: with a room code it becomes "room_code",
  // without one "direct". An entry that is not dedicated but has both an address and a room code
  // also gives "room_code".
  if (entry.dedicated && !text::trim(entry.address).empty()) return "dedicated";
  if (!text::trim(entry.room_code).empty()) return "room_code";
  return "direct";
}

std::string selected_model_hash(const LauncherProfile& profile) {
  if (!profile.selected_character_id) return {};
  for (const auto& preset : profile.characters) {
    if (preset.id == *profile.selected_character_id) return std::string(text::trim(preset.model_hash));
  }
  // Reached when the selected id matches no preset; the join then carries an empty hash, as when
  // nothing is selected.
  return {};
}

std::uint64_t unix_seconds_now() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
  // A clock set before 1970 gives a negative count, which the cast alone would turn into a huge
  // number.
  return secs > 0 ? static_cast<std::uint64_t>(secs) : 0;
}

}  // namespace

AutoJoin build_auto_join(const ServerEntry& entry, std::string_view password,
                         const LauncherProfile& profile) {
  AutoJoin join;
  join.mode = join_mode(entry);
  join.server_name = entry.name;
  join.address = entry.address;
  join.room_code = entry.room_code;
  join.password = std::string(password);
  join.display_name = sanitize_display_name(profile.display_name);
  join.player_uid = normalize_player_uid(profile.player_uid);
  join.character_model_hash = selected_model_hash(profile);
  join.relay_addr = entry.relay_addr;
  join.created_unix = unix_seconds_now();
  return join;
}

Result<std::string> serialize_auto_join(const AutoJoin& join) {
  // ordered_json keeps insertion order, where plain nlohmann::json would sort the keys by name.
  nlohmann::ordered_json doc;
  doc["schema"] = join.schema;
  doc["mode"] = join.mode;
  doc["server_name"] = join.server_name;
  doc["address"] = join.address;
  doc["room_code"] = join.room_code;
  doc["password"] = join.password;
  doc["display_name"] = join.display_name;
  doc["player_uid"] = join.player_uid;
  doc["character_model_hash"] = join.character_model_hash;
  doc["relay_addr"] = join.relay_addr;
  doc["created_unix"] = join.created_unix;
  try {
    return doc.dump(2);
  } catch (const nlohmann::json::exception& e) {
    return Error(e.what()).context("serializing join file");
  }
}

Status write_join_file(const std::string& path, std::string_view bytes) {
  // A bare file name has an empty parent, and then there is no folder to create.
  const auto folder = std::filesystem::path(path).parent_path();
  if (!folder.empty()) {
    if (auto st = platform::create_folders(folder.string()); !st) return st;
  }
  std::string warning;
  platform::AtomicWrite how;
  how.mode = 0600;
  how.warning = &warning;
  if (auto st = platform::write_file_atomic(path, bytes, how); !st) return st;
  // The new file is in place (the game reads it): what failed after is no failure of the join.
  if (!warning.empty()) log_warning(warning);
  return {};
}

}  // namespace tovrik::launcher
