// The profile's three lists of small records (favourite servers, friends,
// character presets): one field table per record serves their strict
// readers and their JSON form. Every key of a record is required except a
// favourite's `password_required` (false when missing); nothing is trimmed
// or checked beyond the JSON kinds.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "launcher/model/json_fields.h"
#include "launcher/model/records.h"
#include "proto/error.h"

namespace tovrik::launcher {

// Frames that read the array under `favorite_servers`, `friends` and
// `characters` into `list` (replacing it); any other value is an error.
Result<std::unique_ptr<json_fields::Frame>> read_favorite_servers(std::vector<FavoriteServer>& list, bool is_object);
Result<std::unique_ptr<json_fields::Frame>> read_friends(std::vector<FriendEntry>& list, bool is_object);
Result<std::unique_ptr<json_fields::Frame>> read_characters(std::vector<CharacterPreset>& list, bool is_object);

// Each list as a JSON array of objects, every record with all its keys in
// declaration order. Nothing in them can fail; `notice` is never set.
Status write_favorite_servers(const std::vector<FavoriteServer>& list, json_fields::Json& out, std::string* notice);
Status write_friends(const std::vector<FriendEntry>& list, json_fields::Json& out, std::string* notice);
Status write_characters(const std::vector<CharacterPreset>& list, json_fields::Json& out, std::string* notice);

}  // namespace tovrik::launcher
