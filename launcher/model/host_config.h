// The Host tab's settings inside the profile (`host_config`): defaults,
// copying, equality, and the record's JSON form. The record keeps every
// value exactly as read or typed; the server.toml writer does the trimming
// and clamping.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "launcher/model/records.h"
#include "launcher/model/json_fields.h"
#include "proto/error.h"

namespace tovrik::launcher {

// The defaults: "My Dedicated Free-Roam", the three built-in master relays,
// server executable "tovrik-server", and so on.
HostServerConfig default_host_config();

// An independent copy.
HostServerConfig clone_host_config(const HostServerConfig& config);

// True when all 17 fields are equal (texts byte for byte, relays in order).
bool host_config_equal(const HostServerConfig& a, const HostServerConfig& b);

// True when both lists have the same texts, byte for byte, in the same order.
bool string_lists_equal(const std::vector<std::string>& a, const std::vector<std::string>& b);

// Reads a JSON text that holds one host-settings object: keys that do not
// occur keep their defaults, other keys are skipped, a repeated field, a
// value of the wrong kind (null included) or a number out of range fails.
// A protected password is opened; one that cannot be opened reads as an
// empty password and is kept in `unopened_password`.
Result<HostServerConfig> read_host_config(std::string_view json);

// The frame that reads a host-settings object inside a larger document into
// `config` (replaced at its closing brace, keys that do not occur taking
// their defaults); anything but an object is an error.
Result<std::unique_ptr<json_fields::Frame>> open_host_config(HostServerConfig& config, bool is_object);

// True while a stored password could not be opened and the host has neither
// typed a new one nor cleared it: hosting now would host an open server.
bool host_password_unopened(const HostServerConfig& config);

// The host clears the field: the password that could not be opened is given
// up (the next save writes an empty one).
void forget_unopened_password(HostServerConfig& config);

// The record as a JSON object with all 17 keys in declaration order, the
// password in its protected form (a password that could not be opened as it
// was stored); fails only when the protection does. `key_notice` as for
// protect_host_password. The reader above and this writer share one field
// table.
Result<nlohmann::ordered_json> host_config_to_json(const HostServerConfig& config,
                                                   std::string* key_notice = nullptr);
// The same object into `out`, as the profile's writer takes it.
Status write_host_config(const HostServerConfig& config, json_fields::Json& out, std::string* key_notice);

}  // namespace tovrik::launcher
