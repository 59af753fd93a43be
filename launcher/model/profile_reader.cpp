#include "launcher/model/profile_reader.h"

#include <array>

#include "launcher/model/host_config.h"
#include "launcher/model/identity.h"
#include "launcher/model/install_mode.h"
#include "launcher/model/profile.h"
#include "launcher/model/profile_records.h"
#include "launcher/model/strict_json.h"
#include "platform/fs.h"
#include "proto/text.h"

namespace tovrik::launcher {

namespace {

using json_read::bool_member;
using json_read::FieldRule;
using json_read::Frame;
using json_read::Scalar;
using json_read::text_member;
using Rule = FieldRule<LauncherProfile>;
using FrameResult = Result<std::unique_ptr<Frame>>;

Status take_selection(LauncherProfile& p, Scalar& v) {
  return json_read::take_optional_text(p.selected_character_id, v);
}

Status take_install_mode(LauncherProfile& p, Scalar& v) {
  if (v.kind != Scalar::Kind::String) {
    return json_read::invalid_type(v.describe(), "`dxgi_dll` or `version_dll`");
  }
  auto mode = read_install_mode(*v.text);
  if (!mode) return std::move(mode).error();
  p.install_mode = *mode;
  return {};
}

FrameResult open_custom_relays(LauncherProfile& p, bool is_object) {
  if (is_object) return json_read::invalid_type(json_read::describe_nested(true), "an array of strings");
  return std::unique_ptr<Frame>(std::make_unique<json_read::StringListFrame>(p.custom_relays));
}

FrameResult open_host_config(LauncherProfile& p, bool is_object) {
  if (!is_object) return json_read::invalid_type(json_read::describe_nested(false), "struct HostServerConfig");
  return host_config_reader([&p](HostServerConfig&& c) { p.host_config = std::move(c); });
}

const std::array<Rule, 12> kRules = {{
    {"display_name", "a string", text_member<&LauncherProfile::display_name>},
    {"player_uid", "a string", text_member<&LauncherProfile::player_uid>},
    {"favorite_servers", "an array of struct FavoriteServer", nullptr,
     [](LauncherProfile& p, bool o) { return read_favorite_servers(p.favorite_servers, o); }},
    {"friends", "an array of struct FriendEntry", nullptr,
     [](LauncherProfile& p, bool o) { return read_friends(p.friends, o); }},
    {"characters", "an array of struct CharacterPreset", nullptr,
     [](LauncherProfile& p, bool o) { return read_characters(p.characters, o); }},
    {"selected_character_id", "a string or null", take_selection},
    {"runner_exe_path", "a string", text_member<&LauncherProfile::runner_exe_path>},
    {"runner_launch_args", "a string", text_member<&LauncherProfile::runner_launch_args>},
    {"install_mode", "`dxgi_dll` or `version_dll`", take_install_mode},
    {"custom_relays", "an array of strings", nullptr, open_custom_relays},
    {"host_config", "struct HostServerConfig", nullptr, open_host_config},
    {"auto_check_updates", "a boolean", bool_member<&LauncherProfile::auto_check_updates>},
}};

}  // namespace

Result<LauncherProfile> parse_profile(std::string_view bytes) {
  if (!text::is_valid_utf8(bytes)) return Error("not valid UTF-8");
  LauncherProfile out;
  // The object's frame lives on the parser's stack and writes into the
  // record it owns; the record reaches `out` only once the object is whole.
  auto st = json_read::parse_object(bytes, "struct LauncherProfile", [&out] {
    return std::make_unique<json_read::ObjectFrame<LauncherProfile>>(
        default_profile(), kRules, [&out](LauncherProfile&& p) { out = std::move(p); });
  });
  if (!st) return std::move(st).error();
  return out;
}

LauncherProfile load_profile(const std::string& path) { return load_profile_file(path).profile; }

LoadedProfile load_profile_file(const std::string& path) {
  auto bytes = platform::read_file(path, kMaxProfileFileBytes);
  auto parsed = bytes ? parse_profile(*bytes) : Result<LauncherProfile>(Error("unreadable"));
  LoadedProfile loaded;
  loaded.from_file = parsed.ok();
  LauncherProfile& profile = loaded.profile;
  profile = parsed ? std::move(*parsed) : default_profile();

  profile.display_name = sanitize_display_name(profile.display_name);
  profile.player_uid = normalize_player_uid(profile.player_uid);
  if (profile.characters.empty()) {
    profile.characters.push_back(default_character_preset());
    profile.selected_character_id = "char-default";
  }
  return loaded;
}

}  // namespace tovrik::launcher
