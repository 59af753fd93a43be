// The profile record's JSON form: its twelve keys in one field table, which
// serves the strict reader (profile_reader) and the writer (profile_writer).
#pragma once

#include <memory>
#include <string>

#include "launcher/model/json_fields.h"
#include "launcher/model/records.h"
#include "proto/error.h"

namespace tovrik::launcher {

// The frame that reads the top-level profile object: keys that do not occur
// keep the default profile's values; `out` gets the record once the object
// is whole.
std::unique_ptr<json_fields::Frame> profile_object_reader(LauncherProfile& out);

// The profile as a JSON object with its twelve keys in declaration order,
// the host password protected; `key_notice` as for protect_host_password.
Result<json_fields::Json> profile_to_json(const LauncherProfile& profile, std::string* key_notice);

}  // namespace tovrik::launcher
