// The scripts' persistent key/value store: one JSON text per (namespace, key),
// both used exactly as given.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "proto/error.h"
#include "server/db/database.h"

namespace tovrik {

// The stored JSON text, or none.
Result<std::optional<std::string>> read_server_kv(Database& db, std::string_view ns,
                                                  std::string_view key);

// Inserts or replaces the value (already serialised JSON) with updated_at = now.
Status upsert_server_kv(Database& db, std::string_view ns, std::string_view key,
                        std::string_view value_json);

// Removes the entry; a missing one is no error.
Status delete_server_kv(Database& db, std::string_view ns, std::string_view key);

}  // namespace tovrik
