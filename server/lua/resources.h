// Resources: one folder each under the resources folder, with a manifest
// ("resource.toml") and an entry script that runs once in the shared state,
// where it registers the resource's handlers and commands.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "proto/error.h"
#include "server/lua/runtime.h"
#include "server/state.h"

namespace tovrik::lua {

// The manifest's keys, with their defaults; other keys are ignored. Texts are
// kept exactly as written.
struct ResourceManifest {
  std::string name;                  // blank: the folder's name is used
  std::string version = "1.0.0";
  std::string author;
  std::string description;
  std::string entry = "server.lua";  // relative to the resource folder
  bool enabled = true;

  bool operator==(const ResourceManifest&) const = default;
};

// A manifest and an entry script are read only when they are regular files
// of at most these sizes; any other is refused with a log line.
inline constexpr std::size_t kMaxManifestBytes = 1024 * 1024;
inline constexpr std::size_t kMaxEntryScriptBytes = 16 * 1024 * 1024;

// Parses a manifest's text; a syntax error or a known key of the wrong type
// is an error with the reader's message. `source` names the file in it.
Result<ResourceManifest> parse_resource_manifest(std::string_view text, std::string_view source);

// Whether an entry path stays inside its resource folder: after trimming it
// is not empty, has no drive, root or UNC prefix, and no ".." component
// ("/" and "\" both separate components).
bool is_safe_entry_path(std::string_view entry);

// Loads every resource folder in byte order of the folder names, logging each
// one that fails ("[lua] ...") and going on with the next. A missing resources
// folder gives an empty list; a folder that cannot be listed is the error
// "reading resources dir {}" (the loaded-resource list is then left alone).
// Otherwise the loaded-resource list of ServerState becomes the returned list.
// Call without the ServerState lock.
Result<std::vector<LoadedResource>> load_resources(LuaRuntime& runtime);

// The console's reload: a fresh state from the runtime's own handles and
// limits, and the resources loaded into it. When the new state cannot be
// made, the old one stays in service. Otherwise the old state is dropped with
// every handler and command in it; when loading then fails the new state
// stays in service and the loaded-resource list is emptied, since nothing of
// the old list runs any more. Either failure is shown by its outermost message.
Result<std::vector<LoadedResource>> reload_lua_runtime(LuaRuntime& runtime);

}  // namespace tovrik::lua
