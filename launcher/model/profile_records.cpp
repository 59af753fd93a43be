/*
 * Reads and writes the profile's three record lists, each through its own constant field table.
 * The read functions share list_reader, which turns away objects and otherwise returns a frame
 * that reads the elements one by one by the table's rows. The write functions pass the same tables
 * to write_records, so a row added to a table takes effect in both directions.
 */
#include "launcher/model/profile_records.h"

#include <array>

namespace tovrik::launcher {

namespace {

using json_fields::bool_field;
using json_fields::FieldRule;
using json_fields::Json;
using json_fields::RecordListFrame;
using json_fields::text_field;

// Gives the bare `true` argument a name in the rows below; a row without it falls back to the
// helpers' default, false.
constexpr bool kRequired = true;

// Each element starts as a fresh FavoriteServer, so a missing "password_required" leaves that
// record's initial value and takes nothing from the element before it.
const std::array<FieldRule<FavoriteServer>, 7> kFavoriteRules = {{
    text_field<&FavoriteServer::name>("name", kRequired),
    text_field<&FavoriteServer::address>("address", kRequired),
    text_field<&FavoriteServer::room_code>("room_code", kRequired),
    text_field<&FavoriteServer::relay_addr>("relay_addr", kRequired),
    bool_field<&FavoriteServer::is_dedicated>("is_dedicated", kRequired),
    bool_field<&FavoriteServer::password_required>("password_required"),
    text_field<&FavoriteServer::notes>("notes", kRequired),
}};

// One incomplete record fails the whole read: a friend without "last_server" ends it with "missing
// field `last_server`", and the entries before it are not kept either.
const std::array<FieldRule<FriendEntry>, 5> kFriendRules = {{
    text_field<&FriendEntry::display_name>("display_name", kRequired),
    text_field<&FriendEntry::player_uid>("player_uid", kRequired),
    text_field<&FriendEntry::last_server>("last_server", kRequired),
    text_field<&FriendEntry::last_address>("last_address", kRequired),
    text_field<&FriendEntry::notes>("notes", kRequired),
}};

// Only presence and kind are checked, so an empty id or two presets with the same id are read as
// they stand.
const std::array<FieldRule<CharacterPreset>, 4> kCharacterRules = {{
    text_field<&CharacterPreset::id>("id", kRequired),
    text_field<&CharacterPreset::name>("name", kRequired),
    text_field<&CharacterPreset::model_hash>("model_hash", kRequired),
    text_field<&CharacterPreset::notes>("notes", kRequired),
}};

// `element` names the record in errors; it must be a literal (the frame keeps it).
template <class R, std::size_t N>
Result<std::unique_ptr<json_fields::Frame>> list_reader(std::vector<R>& list,
                                                        const std::array<FieldRule<R>, N>& rules,
                                                        std::string_view element, bool is_object) {
  // Scalars do not come this way, because nested_field leaves the row's scalar reader null and
  // ObjectFrame reports them itself. An object under "friends" gives "invalid type: an object,
  // expected an array of struct FriendEntry".
  if (is_object) {
    return json_fields::invalid_type(json_fields::describe_nested(true), cat("an array of ", element));
  }
  // The frame keeps a reference to `list` and a view of `rules`, so both must outlive it: the list
  // belongs to the record being read, and the tables are constants of this file. A record joins
  // the list only at its closing brace.
  return std::unique_ptr<json_fields::Frame>(std::make_unique<RecordListFrame<R>>(list, rules, element));
}

}  // namespace

Result<std::unique_ptr<json_fields::Frame>> read_favorite_servers(std::vector<FavoriteServer>& list, bool is_object) {
  return list_reader(list, kFavoriteRules, "struct FavoriteServer", is_object);
}

Result<std::unique_ptr<json_fields::Frame>> read_friends(std::vector<FriendEntry>& list, bool is_object) {
  return list_reader(list, kFriendRules, "struct FriendEntry", is_object);
}

Result<std::unique_ptr<json_fields::Frame>> read_characters(std::vector<CharacterPreset>& list, bool is_object) {
  return list_reader(list, kCharacterRules, "struct CharacterPreset", is_object);
}

// `notice` is passed along because row writers share one signature; the text and boolean rows used
// here ignore it. An empty list is written as `[]`.
Status write_favorite_servers(const std::vector<FavoriteServer>& list, Json& out, std::string* notice) {
  return json_fields::write_records(list, kFavoriteRules, out, notice);
}

Status write_friends(const std::vector<FriendEntry>& list, Json& out, std::string* notice) {
  return json_fields::write_records(list, kFriendRules, out, notice);
}

Status write_characters(const std::vector<CharacterPreset>& list, Json& out, std::string* notice) {
  return json_fields::write_records(list, kCharacterRules, out, notice);
}

}  // namespace tovrik::launcher
