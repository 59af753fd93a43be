// The profile's three lists of small records (favourite servers, friends,
// character presets): their strict readers and their JSON form. Every key of
// a record is required except a favourite's `password_required` (false when
// missing); nothing is trimmed or checked beyond the JSON kinds.
#pragma once

#include <memory>
#include <vector>

#include <nlohmann/json.hpp>

#include "launcher/model/records.h"
#include "launcher/model/strict_json.h"
#include "proto/error.h"

namespace tovrik::launcher {

// Frames that read the array under `favorite_servers`, `friends` and
// `characters` into `list` (replacing it); any other value is an error.
Result<std::unique_ptr<json_read::Frame>> read_favorite_servers(std::vector<FavoriteServer>& list, bool is_object);
Result<std::unique_ptr<json_read::Frame>> read_friends(std::vector<FriendEntry>& list, bool is_object);
Result<std::unique_ptr<json_read::Frame>> read_characters(std::vector<CharacterPreset>& list, bool is_object);

// Each record as a JSON object with all its keys in declaration order.
nlohmann::ordered_json favorite_server_to_json(const FavoriteServer& favorite);
nlohmann::ordered_json friend_entry_to_json(const FriendEntry& entry);
nlohmann::ordered_json character_preset_to_json(const CharacterPreset& preset);

}  // namespace tovrik::launcher
