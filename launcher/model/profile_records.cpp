#include "launcher/model/profile_records.h"

#include <array>

namespace tovrik::launcher {

namespace {

using json_read::bool_member;
using json_read::FieldRule;
using json_read::RecordListFrame;
using json_read::text_member;

constexpr bool kRequired = true;

const std::array<FieldRule<FavoriteServer>, 7> kFavoriteRules = {{
    {"name", "a string", text_member<&FavoriteServer::name>, nullptr, kRequired},
    {"address", "a string", text_member<&FavoriteServer::address>, nullptr, kRequired},
    {"room_code", "a string", text_member<&FavoriteServer::room_code>, nullptr, kRequired},
    {"relay_addr", "a string", text_member<&FavoriteServer::relay_addr>, nullptr, kRequired},
    {"is_dedicated", "a boolean", bool_member<&FavoriteServer::is_dedicated>, nullptr, kRequired},
    {"password_required", "a boolean", bool_member<&FavoriteServer::password_required>, nullptr, false},
    {"notes", "a string", text_member<&FavoriteServer::notes>, nullptr, kRequired},
}};

const std::array<FieldRule<FriendEntry>, 5> kFriendRules = {{
    {"display_name", "a string", text_member<&FriendEntry::display_name>, nullptr, kRequired},
    {"player_uid", "a string", text_member<&FriendEntry::player_uid>, nullptr, kRequired},
    {"last_server", "a string", text_member<&FriendEntry::last_server>, nullptr, kRequired},
    {"last_address", "a string", text_member<&FriendEntry::last_address>, nullptr, kRequired},
    {"notes", "a string", text_member<&FriendEntry::notes>, nullptr, kRequired},
}};

const std::array<FieldRule<CharacterPreset>, 4> kCharacterRules = {{
    {"id", "a string", text_member<&CharacterPreset::id>, nullptr, kRequired},
    {"name", "a string", text_member<&CharacterPreset::name>, nullptr, kRequired},
    {"model_hash", "a string", text_member<&CharacterPreset::model_hash>, nullptr, kRequired},
    {"notes", "a string", text_member<&CharacterPreset::notes>, nullptr, kRequired},
}};

// `element` names the record in errors; it must be a literal (the frame keeps it).
template <class R, std::size_t N>
Result<std::unique_ptr<json_read::Frame>> list_reader(std::vector<R>& list,
                                                      const std::array<FieldRule<R>, N>& rules,
                                                      std::string_view element, bool is_object) {
  if (is_object) {
    return json_read::invalid_type(json_read::describe_nested(true), cat("an array of ", element));
  }
  return std::unique_ptr<json_read::Frame>(std::make_unique<RecordListFrame<R>>(list, rules, element));
}

}  // namespace

Result<std::unique_ptr<json_read::Frame>> read_favorite_servers(std::vector<FavoriteServer>& list, bool is_object) {
  return list_reader(list, kFavoriteRules, "struct FavoriteServer", is_object);
}

Result<std::unique_ptr<json_read::Frame>> read_friends(std::vector<FriendEntry>& list, bool is_object) {
  return list_reader(list, kFriendRules, "struct FriendEntry", is_object);
}

Result<std::unique_ptr<json_read::Frame>> read_characters(std::vector<CharacterPreset>& list, bool is_object) {
  return list_reader(list, kCharacterRules, "struct CharacterPreset", is_object);
}

nlohmann::ordered_json favorite_server_to_json(const FavoriteServer& f) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["name"] = f.name;
  j["address"] = f.address;
  j["room_code"] = f.room_code;
  j["relay_addr"] = f.relay_addr;
  j["is_dedicated"] = f.is_dedicated;
  j["password_required"] = f.password_required;
  j["notes"] = f.notes;
  return j;
}

nlohmann::ordered_json friend_entry_to_json(const FriendEntry& e) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["display_name"] = e.display_name;
  j["player_uid"] = e.player_uid;
  j["last_server"] = e.last_server;
  j["last_address"] = e.last_address;
  j["notes"] = e.notes;
  return j;
}

nlohmann::ordered_json character_preset_to_json(const CharacterPreset& p) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["id"] = p.id;
  j["name"] = p.name;
  j["model_hash"] = p.model_hash;
  j["notes"] = p.notes;
  return j;
}

}  // namespace tovrik::launcher
