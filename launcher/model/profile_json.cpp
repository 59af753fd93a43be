/*
 * Maps the profile record to and from JSON through one table, kRules. On reading, an ObjectFrame
 * looks up each key there and the row's function fills a member of the frame's own record,
 * directly for scalars or through a child frame for lists and host settings. On writing,
 * write_object walks the same rows from top to bottom. Selection and install mode have no
 * ready-made row kind, so their read and write functions are defined here.
 */
#include "launcher/model/profile_json.h"

#include <array>

#include "launcher/model/host_config.h"
#include "launcher/model/install_mode.h"
#include "launcher/model/profile.h"
#include "launcher/model/profile_records.h"

namespace tovrik::launcher {

namespace {

using json_fields::bool_field;
using json_fields::FieldRule;
using json_fields::Json;
using json_fields::nested_field;
using json_fields::Scalar;
using json_fields::string_list_field;
using json_fields::text_field;
using Rule = FieldRule<LauncherProfile>;

Status take_selection(LauncherProfile& p, Scalar& v) {
  return json_fields::take_optional_text(p.selected_character_id, v);
}

// An absent selection is written as null, not left out: a missing key would read back as the
// default profile's "char-default", so "nothing selected" would not survive a save and load.
Status write_selection(const LauncherProfile& p, Json& out, std::string*) {
  out = p.selected_character_id ? Json(*p.selected_character_id) : Json(nullptr);
  return {};
}

Status take_install_mode(LauncherProfile& p, Scalar& v) {
  // The kind is tested first because `text` is set only for strings. On either error the member
  // keeps its value, and ObjectFrame::scalar puts the field name in front of the message.
  if (v.kind != Scalar::Kind::String) {
    return json_fields::invalid_type(v.describe(), "`dxgi_dll` or `version_dll`");
  }
  auto mode = read_install_mode(*v.text);
  if (!mode) return std::move(mode).error();
  p.install_mode = *mode;
  return {};
}

// The name written here has to be one that read_install_mode accepts, or the next load would
// reject the whole file.
Status write_install_mode(const LauncherProfile& p, Json& out, std::string*) {
  out = std::string(install_mode_json_name(p.install_mode));
  return {};
}

// No row is required, so `{}` reads as a plain default profile. The array size must match the
// rows: a 13 with twelve rows would leave a blank last row whose null `write` write_object would
// call.
const std::array<Rule, 12> kRules = {{
    text_field<&LauncherProfile::display_name>("display_name"),
    text_field<&LauncherProfile::player_uid>("player_uid"),
    nested_field<&LauncherProfile::favorite_servers, read_favorite_servers, write_favorite_servers>(
        "favorite_servers", "an array of struct FavoriteServer"),
    nested_field<&LauncherProfile::friends, read_friends, write_friends>("friends",
                                                                         "an array of struct FriendEntry"),
    nested_field<&LauncherProfile::characters, read_characters, write_characters>(
        "characters", "an array of struct CharacterPreset"),
    Rule{"selected_character_id", "a string or null", take_selection, nullptr, false, write_selection},
    text_field<&LauncherProfile::runner_exe_path>("runner_exe_path"),
    text_field<&LauncherProfile::runner_launch_args>("runner_launch_args"),
    Rule{"install_mode", "`dxgi_dll` or `version_dll`", take_install_mode, nullptr, false, write_install_mode},
    string_list_field<&LauncherProfile::custom_relays>("custom_relays"),
    nested_field<&LauncherProfile::host_config, open_host_config, write_host_config>("host_config",
                                                                                     "struct HostServerConfig"),
    bool_field<&LauncherProfile::auto_check_updates>("auto_check_updates"),
}};

}  // namespace

// `out` is held by reference and must outlive the frame. Starting from the default profile does
// not mix lists: a "characters" array replaces the default preset, because its frame clears the
// list first.
std::unique_ptr<json_fields::Frame> profile_object_reader(LauncherProfile& out) {
  // The frame writes into the record it owns; the record reaches `out` only
  // once the object is whole.
  return std::make_unique<json_fields::ObjectFrame<LauncherProfile>>(
      default_profile(), kRules, [&out](LauncherProfile&& p) { out = std::move(p); });
}

// The first row that fails to write ends the call with its error, and no partial object is
// returned.
Result<Json> profile_to_json(const LauncherProfile& profile, std::string* key_notice) {
  return json_fields::write_object(profile, kRules, key_notice);
}

}  // namespace tovrik::launcher
