/*
 * Turns the text of a TOML settings file into a checked ServerConfig, writing a commented default
 * file first when none exists. load_server_config reads the text and hands it to
 * parse_server_config, which checks nesting, parses, and lets read_server_config_map overlay the
 * keys found on a record of defaults. normalize_config then trims and clamps the result, so
 * out-of-bounds but well-typed numbers are corrected while wrong types are errors. Failures travel
 * as Result or Status values, and the loader adds the path and the step that failed. Each default
 * stands both in default_server_config and in the template text, and the two must be changed
 * together.
 */
#include "server/config.h"

#include <algorithm>
#include <limits>
#include <system_error>
#include <toml++/toml.h>

#include "platform/fs.h"
#include "proto/master_relays.h"
#include "proto/text.h"
#include "server/lua/limits.h"
#include "server/toml_nesting.h"

namespace tovrik {
namespace {

// These three are used twice: as starting defaults and as the fallback when normalize_config finds
// the field blank. The template spells the same values out as literal text.
constexpr std::string_view kDefaultName = "Tovrik Dedicated Server";
constexpr std::string_view kDefaultHostName = "Dedicated";
constexpr std::string_view kDefaultBindAddr = "0.0.0.0:27025";

// Returns an owning copy, so `c.name = trimmed(c.name)` has finished reading the old text before
// the field is overwritten.
std::string trimmed(std::string_view text) { return std::string(text::trim(text)); }

std::string position_text(const toml::source_region& where) {
  return cat("line ", where.begin.line, ", column ", where.begin.column);
}

// Each phrase carries its article so that it fits straight into "invalid type: ..., expected ...".
std::string_view type_name(toml::node_type type) {
  switch (type) {
    case toml::node_type::string: return "a string";
    case toml::node_type::integer: return "an integer";
    case toml::node_type::floating_point: return "a float";
    case toml::node_type::boolean: return "a boolean";
    case toml::node_type::date: return "a date";
    case toml::node_type::time: return "a time";
    case toml::node_type::date_time: return "a date-time";
    case toml::node_type::array: return "an array";
    case toml::node_type::table: return "a table";
    default: return "nothing";
  }
}

Error wrong_type(std::string_view key, const toml::node& node, std::string_view expected) {
  return Error(cat("invalid type: ", type_name(node.type()), ", expected ", expected, " for key `", key,
                   "` at ", position_text(node.source())));
}

// The type must match exactly: `name = 5` is an error, not the text "5".
Result<std::string> read_text(std::string_view key, const toml::node& node) {
  if (auto s = node.as_string()) return s->get();
  return wrong_type(key, node, "a string");
}

Result<bool> read_bool(std::string_view key, const toml::node& node) {
  if (auto b = node.as_boolean()) return b->get();
  return wrong_type(key, node, "a boolean");
}

// A TOML integer into an unsigned field of at most `max`.
Result<std::uint64_t> read_unsigned(std::string_view key, const toml::node& node, std::uint64_t max,
                                    std::string_view type_text) {
  auto i = node.as_integer();
  if (!i) return wrong_type(key, node, type_text);
  const std::int64_t v = i->get();
  // The sign is tested before the cast because -1 would turn into 18446744073709551615 and pass
  // the u64 limit. With the u16 limit of 65535, 70000 is refused here. TOML integers are read as
  // signed 64-bit, so a u64 field can receive at most 9223372036854775807.
  if (v < 0 || static_cast<std::uint64_t>(v) > max)
    return Error(cat("invalid value: integer `", v, "`, expected ", type_text, " for key `", key, "` at ",
                     position_text(node.source())));
  return static_cast<std::uint64_t>(v);
}

// One element of another type fails the whole list; the error names the list's key but gives the
// position of that element.
Result<std::vector<std::string>> read_text_list(std::string_view key, const toml::node& node) {
  auto arr = node.as_array();
  if (!arr) return wrong_type(key, node, "an array of strings");
  std::vector<std::string> out;
  out.reserve(arr->size());
  for (const toml::node& element : *arr) {
    auto s = element.as_string();
    if (!s) return wrong_type(key, element, "a string");
    out.push_back(s->get());
  }
  return out;
}

// `tags`: one string taken as it is, or an array of strings joined with ","
// after trimming each and dropping the blank ones.
Result<std::string> read_tags_field(const toml::node& node) {
  if (auto s = node.as_string()) return s->get();
  // For example [" a ", "", "b"] becomes "a,b", and an empty array becomes an empty string. The
  // separator is added only once `out` holds something, so dropped blanks leave no stray commas.
  if (auto arr = node.as_array()) {
    std::string out;
    bool all_strings = true;
    for (const toml::node& element : *arr) {
      auto s = element.as_string();
      if (!s) {
        all_strings = false;
        break;
      }
      std::string_view tag = text::trim(s->get());
      if (tag.empty()) continue;
      if (!out.empty()) out += ',';
      out += tag;
    }
    // An array with a non-string element falls through to the same error as a value of another
    // type; the tags joined so far are discarded.
    if (all_strings) return out;
  }
  return Error("data did not match any variant of untagged enum TagsField");
}

// Reads one key's value into its field.
using FieldReader = Status (*)(ServerConfig&, std::string_view, const toml::node&);

// Taking the member pointer as a template argument makes each instance a plain function with the
// FieldReader signature, which lets it sit in the constexpr kFields table. The field is assigned
// only after the value was read successfully.
template <auto Member>
Status text_field(ServerConfig& c, std::string_view key, const toml::node& node) {
  auto v = read_text(key, node);
  if (!v) return std::move(v).error();
  c.*Member = std::move(*v);
  return {};
}

template <auto Member>
Status bool_field(ServerConfig& c, std::string_view key, const toml::node& node) {
  auto v = read_bool(key, node);
  if (!v) return std::move(v).error();
  c.*Member = *v;
  return {};
}

template <auto Member>
Status list_field(ServerConfig& c, std::string_view key, const toml::node& node) {
  auto v = read_text_list(key, node);
  if (!v) return std::move(v).error();
  c.*Member = std::move(*v);
  return {};
}

// `Int` has to be the field's own type: it sets both the upper limit and the type name shown in
// errors. A smaller type would refuse valid values, a larger one would let the assignment
// truncate.
template <auto Member, class Int>
Status int_field(ServerConfig& c, std::string_view key, const toml::node& node) {
  constexpr std::uint64_t kMax = std::numeric_limits<Int>::max();
  constexpr std::string_view kTypeText = sizeof(Int) == 2   ? "u16"
                                         : sizeof(Int) == 4 ? "u32"
                                                            : "u64";
  auto v = read_unsigned(key, node, kMax, kTypeText);
  if (!v) return std::move(v).error();
  // Lossless, since read_unsigned has already refused anything above kMax.
  c.*Member = static_cast<Int>(*v);
  return {};
}

// The key parameter is unnamed because the tags error has a fixed text; it stays in the signature
// to match FieldReader.
Status tags_field(ServerConfig& c, std::string_view, const toml::node& node) {
  auto v = read_tags_field(node);
  if (!v) return std::move(v).error();
  c.tags = std::move(*v);
  return {};
}

// Links a TOML key to the function that stores its value. A new setting needs a row here to be
// read at all, since keys without a row are skipped.
struct FieldSpec {
  std::string_view key;
  FieldReader read;
};

// The 26 keys in the record's order.
constexpr FieldSpec kFields[] = {
    {"name", text_field<&ServerConfig::name>},
    {"description", text_field<&ServerConfig::description>},
    {"tags", tags_field},
    {"host_name", text_field<&ServerConfig::host_name>},
    {"bind_addr", text_field<&ServerConfig::bind_addr>},
    {"public_addr", text_field<&ServerConfig::public_addr>},
    {"max_players", int_field<&ServerConfig::max_players, std::uint16_t>},
    {"password", text_field<&ServerConfig::password>},
    {"public", bool_field<&ServerConfig::public_>},
    {"friendly_fire", bool_field<&ServerConfig::friendly_fire>},
    {"fair_play_no_godmode", bool_field<&ServerConfig::fair_play_no_godmode>},
    {"master_relays", list_field<&ServerConfig::master_relays>},
    {"db_path", text_field<&ServerConfig::db_path>},
    {"resources_dir", text_field<&ServerConfig::resources_dir>},
    {"autosave_secs", int_field<&ServerConfig::autosave_secs, std::uint64_t>},
    {"heartbeat_secs", int_field<&ServerConfig::heartbeat_secs, std::uint64_t>},
    {"peer_timeout_secs", int_field<&ServerConfig::peer_timeout_secs, std::uint64_t>},
    {"lua_instruction_limit", int_field<&ServerConfig::lua_instruction_limit, std::uint32_t>},
    {"lua_memory_limit_mb", int_field<&ServerConfig::lua_memory_limit_mb, std::uint64_t>},
    {"restore_saved_position", bool_field<&ServerConfig::restore_saved_position>},
    {"allow_name_fallback_uid", bool_field<&ServerConfig::allow_name_fallback_uid>},
    {"require_account_auth", bool_field<&ServerConfig::require_account_auth>},
    {"allow_trainer", bool_field<&ServerConfig::allow_trainer>},
    {"admin_trainer", bool_field<&ServerConfig::admin_trainer>},
    {"server_id", int_field<&ServerConfig::server_id, std::uint64_t>},
    {"admins", list_field<&ServerConfig::admins>},
};
constexpr std::size_t kFieldCount = std::size(kFields);

// Reads the top-level table. Its entries are taken in document order so that
// the first bad value is the one reported.
Result<ServerConfig> read_server_config_map(const toml::table& table) {
  // Points at keys and nodes owned by the table, so the entries must not outlive it.
  struct Entry {
    const toml::key* key;
    const toml::node* node;
  };
  std::vector<Entry> entries;
  entries.reserve(table.size());
  for (auto&& [key, node] : table) entries.push_back({&key, &node});
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    const auto& pa = a.key->source().begin;
    const auto& pb = b.key->source().begin;
    return pa.line != pb.line ? pa.line < pb.line : pa.column < pb.column;
  });

  // Starting from the defaults is what gives missing keys their values. A list that is present
  // replaces the default list whole: `master_relays = []` leaves no relays rather than the
  // built-in ones.
  ServerConfig config = default_server_config();
  bool seen[kFieldCount] = {};
  for (const Entry& entry : entries) {
    const std::string_view key = entry.key->str();
    const FieldSpec* spec = nullptr;
    for (const FieldSpec& f : kFields)
      if (f.key == key) spec = &f;
    if (spec == nullptr) continue;  // unknown keys are ignored, whatever they hold
    // The row's distance from the start of kFields, for example 2 for `tags`, picks its flag in
    // `seen`.
    std::size_t index = static_cast<std::size_t>(spec - kFields);
    if (seen[index]) return Error(cat("duplicate field `", key, "`"));
    seen[index] = true;
    // The first failure ends the read, and the partly filled record is dropped with it.
    if (Status s = spec->read(config, key, *entry.node); !s) return std::move(s).error();
  }
  return config;
}

// The relay lines are generated from kBuiltinMasterRelays and follow that list; the other values
// are literals that must equal default_server_config. `server_id` does not appear in the text, so
// a fresh file leaves it at 0.
std::string build_template() {
  std::string t;
  auto line = [&t](std::string_view l) {
    t += l;
    t += '\n';
  };
  line("# Tovrik Online Dedicated Server Configuration (v4.2.0)");
  line("");
  line("name = \"Tovrik Dedicated Server\"");
  line("description = \"Persistent freeroam & sandbox multiplayer with Lua 5.4\"");
  line("tags = \"freeroam,lua,sandbox\"");
  line("host_name = \"Dedicated\"");
  line("");
  line("# UDP gameplay listen socket (open this UDP port in your firewall/router).");
  line("bind_addr = \"0.0.0.0:27025\"");
  line("");
  line("# Optional public \"ip:port\" or \"domain:port\". Leave empty to auto-detect from master relay.");
  line("public_addr = \"\"");
  line("");
  line("# Maximum concurrent players (1..=64).");
  line("max_players = 32");
  line("");
  line("# Optional server password. Leave empty for an open server.");
  line("password = \"\"");
  line("");
  line("# Advertise this server on the public Master List (visible in Desktop Launcher & in-game browser).");
  line("public = true");
  line("");
  line("# Optional session gameplay flags.");
  line("friendly_fire = false");
  line("fair_play_no_godmode = false");
  line("");
  line("# Master relays that list this server (US-West, EU-Central & South America official relays by default).");
  line("master_relays = [");
  // The comma after the last relay is valid, as TOML allows a trailing comma in arrays.
  for (const BuiltinMasterRelay& relay : kBuiltinMasterRelays) line(cat("    \"", relay.address, "\","));
  line("]");
  line("");
  line("# Server admins (prefer persistent player_uid entries for security; also editable via console `op` / `deop`).");
  line("admins = []");
  line("");
  line("# Embedded SQLite database path (WAL mode, created automatically).");
  line("db_path = \"data/tovrik_server.db\"");
  line("");
  line("# Directory containing Lua 5.4 resource packages (<resources_dir>/<name>/resource.toml).");
  line("resources_dir = \"resources\"");
  line("");
  line("# Periodic SQLite player autosave interval (seconds).");
  line("autosave_secs = 60");
  line("");
  line("# Master-list heartbeat interval (seconds).");
  line("heartbeat_secs = 12");
  line("");
  line("# Idle client timeout (seconds).");
  line("peer_timeout_secs = 45");
  line("");
  line("# Sandboxed Lua 5.4 instruction & memory caps per VM (guards against runaway loops/allocations).");
  line("lua_instruction_limit = 250000");
  line("lua_memory_limit_mb = 64");
  line("");
  line("# Restore returning players to their last saved world coordinates on login.");
  line("restore_saved_position = true");
  line("");
  line("# Security & Trainer Policy (`v4.2.9`):");
  line("# Set `allow_name_fallback_uid = false` to reject clients without a persistent player_uid.");
  line("allow_name_fallback_uid = true");
  line("# Set `require_account_auth = true` to require `/register <pass>` / `/login <pass>` before play.");
  line("require_account_auth = false");
  line("# Set `allow_trainer = false` to restrict client trainer features on RP/survival servers (`admin_trainer = true` exempts admins).");
  line("allow_trainer = true");
  line("admin_trainer = true");
  return t;
}

// Creates the file with the template; an existing file is left alone. The
// template appears whole or not at all.
Status write_template(const std::filesystem::path& path) {
  platform::AtomicWrite how;
  how.mode = 0644;
  // Closes the gap between the failed read and this write: if another process creates the file in
  // between, its content is kept and the clash counts as success below.
  how.keep_existing = true;
  Status written = platform::write_file_atomic(path.string(), server_config_template(), how);
  if (written) return {};
  if (written.error().code() == static_cast<int>(std::errc::file_exists)) return {};  // created meanwhile: read what is there
  // Reduced to the bare reason because load_server_config adds the "writing default config"
  // context itself.
  return written.error().root_cause();
}

// Reads a regular file of at most kMaxConfigBytes. Opened without blocking, so
// a FIFO is refused instead of waiting for a writer; a device or a folder is
// refused before anything is read. The error is the reason alone.
Result<std::string> read_config_text(const std::filesystem::path& path) {
  auto text = platform::read_file(path.string(), kMaxConfigBytes);
  if (!text) return text.error().root_cause();
  return text;
}

}  // namespace

// The zeros and false values in the struct's own initialisers are not the defaults; a usable
// record has to start here.
ServerConfig default_server_config() {
  ServerConfig c;
  c.name = kDefaultName;
  c.description = "Persistent freeroam & sandbox multiplayer with Lua 5.4";
  c.tags = "freeroam,lua,sandbox";
  c.host_name = kDefaultHostName;
  c.bind_addr = kDefaultBindAddr;
  c.public_addr = "";
  c.max_players = 32;
  c.password = "";
  c.public_ = true;
  c.friendly_fire = false;
  c.fair_play_no_godmode = false;
  for (const BuiltinMasterRelay& relay : kBuiltinMasterRelays) c.master_relays.emplace_back(relay.address);
  c.db_path = "data/tovrik_server.db";
  c.resources_dir = "resources";
  c.autosave_secs = 60;
  c.heartbeat_secs = 12;
  c.peer_timeout_secs = 45;
  c.lua_instruction_limit = 250000;
  c.lua_memory_limit_mb = 64;
  c.restore_saved_position = true;
  c.allow_name_fallback_uid = true;
  c.require_account_auth = false;
  c.allow_trainer = true;
  c.admin_trainer = true;
  c.server_id = 0;
  c.admins.clear();
  return c;
}

const std::string& server_config_template() {
  // Built on the first call, with initialisation that is thread-safe in C++, and kept until the
  // program ends, so the returned reference stays valid for callers.
  static const std::string kTemplate = build_template();
  return kTemplate;
}

Result<ServerConfig> parse_server_config(std::string_view toml_text, std::string_view source_name) {
  // Depth is checked on the raw text first, so a document nested too deeply is answered with its
  // position and never reaches toml::parse.
  if (auto deep = find_toml_nesting_beyond(toml_text)) {
    return Error(cat(kTomlTooDeep, " at line ", deep->line, ", column ", deep->column));
  }
  toml::table table;
  // toml++ reports syntax errors by throwing; catching here turns them into an Error, so callers
  // deal with Result alone.
  try {
    table = toml::parse(toml_text, source_name);
  } catch (const toml::parse_error& e) {
    return Error(cat(e.description(), " at ", position_text(e.source())));
  }
  return read_server_config_map(table);
}

// Texts are trimmed before the blank test, so a name of only spaces gets the default. `password`,
// `db_path` and `resources_dir` are left exactly as read.
void normalize_config(ServerConfig& c) {
  c.name = trimmed(c.name);
  if (c.name.empty()) c.name = kDefaultName;
  c.description = trimmed(c.description);
  c.tags = trimmed(c.tags);
  c.host_name = trimmed(c.host_name);
  if (c.host_name.empty()) c.host_name = kDefaultHostName;
  c.bind_addr = trimmed(c.bind_addr);
  if (c.bind_addr.empty()) c.bind_addr = kDefaultBindAddr;
  c.public_addr = trimmed(c.public_addr);
  // Out-of-range counts are moved to the nearest bound: 0 becomes 1 and 500 becomes 64. The
  // explicit type argument is needed because the literals are int and std::clamp wants one common
  // type.
  c.max_players = std::clamp<std::uint16_t>(c.max_players, 1, 64);
  // Only a lower bound: 1 becomes 5, while large intervals pass unchanged.
  c.autosave_secs = std::max<std::uint64_t>(c.autosave_secs, 5);
  // For example 1 becomes 3 and 60 becomes 30.
  c.heartbeat_secs = std::clamp<std::uint64_t>(c.heartbeat_secs, 3, 30);
  c.peer_timeout_secs = std::clamp<std::uint64_t>(c.peer_timeout_secs, 5, 300);
  c.lua_instruction_limit = lua::clamp_instruction_limit(c.lua_instruction_limit);
  c.lua_memory_limit_mb = lua::clamp_memory_limit_mb(c.lua_memory_limit_mb);
  // Relay entries stay as written; only blank ones go.
  std::erase_if(c.master_relays, [](const std::string& r) { return text::trim(r).empty(); });
  // Unlike relay entries, admin entries are stored trimmed. Their order and any duplicates are
  // kept.
  std::vector<std::string> admins;
  for (const std::string& a : c.admins) {
    std::string t = trimmed(a);
    if (!t.empty()) admins.push_back(std::move(t));
  }
  c.admins = std::move(admins);
}

// Trims only for the test, so a password made of spaces counts as none while the stored text stays
// untouched.
bool has_password(const ServerConfig& config) { return !text::trim(config.password).empty(); }

Result<ServerConfig> load_server_config(const std::filesystem::path& path) {
  const std::string shown = path.string();
  auto text = read_config_text(path);
  // Only a missing file leads to the template. Other read failures, such as a file over the size
  // limit, skip this block and are returned below, so nothing is written over a file that exists
  // but cannot be read.
  if (!text && text.error().code() == static_cast<int>(std::errc::no_such_file_or_directory)) {
    const std::filesystem::path parent = path.parent_path();
    // A bare file name such as "server.toml" has no parent path, and there is then no folder to
    // create.
    if (!parent.empty()) {
      std::error_code ec;
      // The error_code overload reports failure through `ec` instead of throwing; folders that
      // already exist are not an error.
      std::filesystem::create_directories(parent, ec);
      if (ec) return Error(ec.message(), ec.value()).context(cat("creating config directory ", parent.string()));
    }
    if (Status s = write_template(path); !s) return std::move(s).error().context(cat("writing default config ", shown));
    // Reading back from disk sends a new file through the same checks as an old one, and picks up
    // the other content if someone else created the file first.
    text = read_config_text(path);
  }
  if (!text) return std::move(text).error().context(cat("reading config ", shown));
  if (!text::is_valid_utf8(*text))
    return Error("stream did not contain valid UTF-8").context(cat("reading config ", shown));

  auto config = parse_server_config(*text, shown);
  if (!config) return std::move(config).error().context(cat("parsing TOML config ", shown));
  // An empty path would open a temporary database that is deleted at exit.
  if (config->db_path.empty()) {
    return Error("db_path is empty (\":memory:\" keeps the database in memory)")
        .context(cat("parsing TOML config ", shown));
  }
  // Bounds are applied only after parsing succeeded, so the two stages treat large numbers
  // differently: `max_players = 500` fits u16 and loads as 64, while 70000 has already failed as
  // an invalid value.
  normalize_config(*config);
  return config;
}

}  // namespace tovrik
