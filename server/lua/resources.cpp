/*
 * Finds script folders, checks their manifests and runs their entry scripts in the shared Lua
 * state. `load_resources` gathers and sorts the folders, then `load_one` takes each through
 * manifest, path check, script read and run, and gives nothing back when a step refuses it, so one
 * bad folder does not stop the rest. `reload_lua_runtime` builds a new state first and then goes
 * through the same loading. The list in the server state is replaced under its mutex, which is
 * taken here, so callers must not hold it.
 */
#include "server/lua/resources.h"

#include <lua.hpp>
#include <toml++/toml.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "platform/fs.h"
#include "proto/text.h"
#include "server/log.h"
#include "server/lua/protected.h"
#include "server/toml_nesting.h"

namespace tovrik::lua {

namespace fs = std::filesystem;

namespace {

// A whole regular file of at most `max_bytes` as UTF-8 text; the error is
// the reason alone (the caller's line names the file).
Result<std::string> read_text_file(const fs::path& path, std::size_t max_bytes) {
  Result<std::string> content = platform::read_file(path.string(), max_bytes);
  if (!content) return content.error().root_cause();
  if (!text::is_valid_utf8(*content)) return Error("stream did not contain valid UTF-8");
  return content;
}

// Reads a key of type T (std::string or bool) into `field` when present; a
// value of another type is an error.
template <class T>
Status read_key(const toml::table& table, const char* key, const char* expected, T& field) {
  const toml::node* node = table.get(key);
  if (node == nullptr) return {};
  const auto* value = node->as<T>();
  if (value == nullptr) return Error(cat("invalid type for key `", key, "`: expected ", expected));
  field = value->get();
  return {};
}

bool is_ascii_alpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

struct ChunkJob {
  std::string_view text;
  const char* chunk_name;
};

// Compiles the entry script as text and runs it with no arguments.
int run_entry_chunk(lua_State* L, void* data) noexcept {
  auto& job = *static_cast<ChunkJob*>(data);
  // `run_protected` starts this function on an empty stack, so the handler pushed here sits at
  // index 1, the index `lua_pcall` is given below.
  lua_pushcfunction(L, message_text_handler);
  reset_instruction_budget(L);
  // Mode "t" accepts source text only and refuses precompiled chunks. A syntax error leaves its
  // message on top, which `lua_error` raises again for `run_protected` to catch.
  if (luaL_loadbufferx(L, job.text.data(), job.text.size(), job.chunk_name, "t") != LUA_OK) {
    return lua_error(L);
  }
  if (lua_pcall(L, 0, 0, 1) != LUA_OK) return lua_error(L);
  return 0;
}

// Runs one entry script; the error is the Lua error's text.
Status run_entry_script(lua_State* L, std::string_view script, const std::string& chunk_name) {
  ChunkJob job{script, chunk_name.c_str()};
  const int top = lua_gettop(L);
  const int n = run_protected(L, run_entry_chunk, &job);
  Status status;
  if (n == kProtectedError) {
    status = Error(error_text(L, -1));
  } else if (n == kProtectedNoStack) {
    status = Error("stack overflow");
  }
  // Drops the error object only after `error_text` has copied it, and leaves the stack as it was
  // found whatever the outcome.
  lua_settop(L, top);
  return status;
}

void set_loaded_list(const ServerStateHandle& state, std::vector<LoadedResource> list) {
  std::lock_guard<std::mutex> lock(state->mutex);
  state->state.resources = std::move(list);
}

// Loads the resource in `folder`; logs why when it does not load.
std::optional<LoadedResource> load_one(LuaRuntime& runtime, const fs::path& folder) {
  const ServerStateHandle& state = runtime.server_state;
  const fs::path manifest_path = folder / "resource.toml";
  // No manifest, or a folder of that name: not a resource. Anything else
  // there that is no regular file is refused by the read, with a line.
  std::error_code ec;
  const fs::file_type type = fs::status(manifest_path, ec).type();
  if (ec || type == fs::file_type::not_found || type == fs::file_type::directory) return std::nullopt;

  Result<std::string> manifest_text = read_text_file(manifest_path, kMaxManifestBytes);
  if (!manifest_text) {
    log_line(state, cat("[lua] failed reading ", manifest_path.string(), ": ",
                        manifest_text.error().chain()));
    return std::nullopt;
  }
  Result<ResourceManifest> parsed = parse_resource_manifest(*manifest_text, manifest_path.string());
  if (!parsed) {
    log_line(state, cat("[lua] invalid TOML in ", manifest_path.string(), ": ",
                        parsed.error().chain()));
    return std::nullopt;
  }
  ResourceManifest manifest = std::move(parsed).value();
  if (!manifest.enabled) return std::nullopt;

  // A name of only spaces counts as blank. The folder name replaces it only if it is valid UTF-8,
  // so the name stays UTF-8 like the rest of the manifest text.
  if (text::trim(manifest.name).empty()) {
    const std::string folder_name = folder.filename().string();
    manifest.name = text::is_valid_utf8(folder_name) ? folder_name : "unnamed";
  }
  // Must come before the join below: joining an absolute path with `/` would discard `folder`
  // altogether.
  if (!is_safe_entry_path(manifest.entry)) {
    log_line(state, cat("[lua] rejected unsafe entry path '", manifest.entry, "' in resource '",
                        manifest.name, "'"));
    return std::nullopt;
  }

  const fs::path script_path = folder / manifest.entry;
  Result<std::string> script = read_text_file(script_path, kMaxEntryScriptBytes);
  if (!script) {
    log_line(state, cat("[lua] failed reading script ", script_path.string(), ": ",
                        script.error().chain()));
    return std::nullopt;
  }

  const std::string chunk_name = cat("@", manifest.name, "/", manifest.entry);
  Status ran = run_entry_script(runtime.vm.get(), *script, chunk_name);
  if (!ran) {
    log_line(state, cat("[lua] error loading '", manifest.name, "': ", ran.error().chain()));
    return std::nullopt;
  }

  {
    std::lock_guard<std::mutex> lock(state->mutex);
    // The history line reads the manifest's fields, so it must come before the moves in the return
    // statement.
    push_history(state->state, cat("[lua] loaded resource '", manifest.name, "' v",
                                   manifest.version, " (", manifest.entry, ")"));
  }
  return LoadedResource{std::move(manifest.name), std::move(manifest.version),
                        std::move(manifest.author), std::move(manifest.description),
                        std::move(manifest.entry)};
}

}  // namespace

Result<ResourceManifest> parse_resource_manifest(std::string_view text, std::string_view source) {
  // The depth check comes before the parser, so text nested beyond the bound never reaches
  // `toml::parse`.
  if (auto deep = find_toml_nesting_beyond(text)) {
    return Error(cat(kTomlTooDeep, " (line ", deep->line, ", column ", deep->column, ")"));
  }
  toml::table table;
  try {
    table = toml::parse(text, source);
  } catch (const toml::parse_error& e) {
    const auto& begin = e.source().begin;
    return Error(cat(e.description(), " (line ", begin.line, ", column ", begin.column, ")"));
  }
  ResourceManifest manifest;
  // All six keys are read, in this order, before the loop looks at the first status. With both
  // `name` and `enabled` of the wrong type, the error for `name` is returned.
  for (Status s : {read_key(table, "name", "a string", manifest.name),
                   read_key(table, "version", "a string", manifest.version),
                   read_key(table, "author", "a string", manifest.author),
                   read_key(table, "description", "a string", manifest.description),
                   read_key(table, "entry", "a string", manifest.entry),
                   read_key(table, "enabled", "a boolean", manifest.enabled)}) {
    if (!s) return std::move(s).error();
  }
  return manifest;
}

bool is_safe_entry_path(std::string_view entry) {
  const std::string_view path = text::trim(entry);
  if (path.empty()) return false;
  // A root, and with it every UNC ("\\host\share") and verbatim ("\\?\") prefix.
  if (path.front() == '/' || path.front() == '\\') return false;
  // A drive prefix, with or without a root ("C:main.lua", "C:\main.lua").
  if (path.size() >= 2 && path[1] == ':' && is_ascii_alpha(path[0])) return false;
  std::size_t start = 0;
  // `<=` lets the empty part after a final separator take its turn: for "a/" the parts are "a" and
  // "", then `start` is 3 and the loop ends. Only a whole part equal to ".." is refused, so
  // "lib/../x.lua" fails while "..x.lua" passes.
  while (start <= path.size()) {
    std::size_t end = path.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = path.size();
    if (path.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return true;
}

Result<std::vector<LoadedResource>> load_resources(LuaRuntime& runtime) {
  const fs::path& dir = runtime.resources_dir;
  std::error_code ec;
  const fs::file_status status = fs::status(dir, ec);
  if (ec || status.type() == fs::file_type::not_found) {
    set_loaded_list(runtime.server_state, {});
    return std::vector<LoadedResource>{};
  }

  fs::directory_iterator it(dir, ec);
  if (ec) {
    return Error(ec.message(), ec.value()).context(cat("reading resources dir ", dir.string()));
  }
  // The folders are collected and sorted before any script runs, so load order does not depend on
  // the order in which the file system lists them.
  std::vector<fs::path> folders;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::error_code entry_ec;
    // An entry whose type cannot be determined is skipped and the listing goes on. Links to
    // directories count, as `is_directory` follows them.
    if (it->is_directory(entry_ec) && !entry_ec) folders.push_back(dir / it->path().filename());
  }
  // Byte order of the names: "Beta" and "Zeta" before "alpha".
  std::sort(folders.begin(), folders.end(), [](const fs::path& a, const fs::path& b) {
    return a.filename().native() < b.filename().native();
  });

  std::vector<LoadedResource> loaded;
  for (const fs::path& folder : folders) {
    if (std::optional<LoadedResource> resource = load_one(runtime, folder)) {
      loaded.push_back(std::move(*resource));
    }
  }
  set_loaded_list(runtime.server_state, loaded);
  return loaded;
}

Result<std::vector<LoadedResource>> reload_lua_runtime(LuaRuntime& runtime) {
  Result<LuaVm> fresh =
      create_lua_runtime(runtime.server_state, runtime.instruction_counter,
                         runtime.instruction_limit, runtime.memory_limit_bytes,
                         runtime.start_instant);
  if (!fresh) return std::move(fresh).error();
  // Until this assignment both states exist side by side, each with its own memory total but
  // sharing the counter. Assigning closes the old one, so no pointer into it may be used
  // afterwards.
  runtime.vm = std::move(fresh).value();  // the old state: a full collection, then closed
  Result<std::vector<LoadedResource>> loaded = load_resources(runtime);
  if (!loaded) set_loaded_list(runtime.server_state, {});
  return loaded;
}

}  // namespace tovrik::lua
