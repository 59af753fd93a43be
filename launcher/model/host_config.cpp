/*
 * Reads and writes the host settings through one table, kRules, so both directions agree on each
 * key's name. Reading starts from default_host_config() and hands the finished record to the
 * caller's config through the frame's callback. The password is the field whose stored form
 * differs from its form in memory: take_password opens it, write_password seals it again. When
 * opening fails, the stored text travels through unopened_password back to the next save
 * unchanged.
 */
#include "launcher/model/host_config.h"

#include <array>
#include <limits>

#include "launcher/servers/builtin_relays.h"
#include "launcher/model/host_password.h"

namespace tovrik::launcher {

namespace {

using json_fields::bool_field;
using json_fields::FieldRule;
using json_fields::Json;
using json_fields::Scalar;
using json_fields::string_list_field;
using json_fields::take_text;
using json_fields::take_unsigned;
using json_fields::text_field;
using json_fields::write_member;
using Rule = FieldRule<HostServerConfig>;

// Text without the protected prefix opens as itself, so a password written by hand in the profile
// is taken as typed. Only prefixed text can fail to open, so unopened_password is never set to an
// empty text here.
Status take_password(HostServerConfig& c, Scalar& v) {
  std::string stored;
  if (auto st = take_text(stored, v); !st) return st;
  if (auto plain = open_host_password(stored)) {
    c.password = std::move(*plain);
  } else {
    // The empty password is half of the state host_password_unopened() tests for; the kept stored
    // text is the other half.
    c.password.clear();
    c.unopened_password = std::move(stored);
  }
  return {};
}

// The protected form; a password that could not be opened as it was stored.
Status write_password(const HostServerConfig& c, Json& out, std::string* key_notice) {
  // Protecting the empty password would store an empty text and lose the sealed one for good.
  // Passing the sealed text back lets a later read open it if the right key file returns.
  auto password = host_password_unopened(c) ? Result<std::string>(c.unopened_password)
                                            : protect_host_password(c.password, key_notice);
  if (!password) return std::move(password).error();
  out = std::move(*password);
  return {};
}

// The bound is checked while the number still has 64 bits, so the cast cannot lose anything: 65535
// is taken, and 65536 is refused instead of wrapping to 0.
Status take_max_players(HostServerConfig& c, Scalar& v) {
  std::uint64_t n = 0;
  if (auto st = take_unsigned(n, v, std::numeric_limits<std::uint16_t>::max()); !st) return st;
  c.max_players = static_cast<std::uint16_t>(n);
  return {};
}

// The bound is the whole 64-bit range, so no unsigned number is too large here; negative numbers,
// fractions and larger integers are refused by their kind.
Status take_autosave_secs(HostServerConfig& c, Scalar& v) {
  return take_unsigned(c.autosave_secs, v, std::numeric_limits<std::uint64_t>::max());
}

// The helper rows supply both directions themselves; the spelled-out rows pair a take function
// from above with a writer. Renaming a key makes profiles saved under the old name fall back to
// the default for that field, since unknown keys are skipped.
const std::array<Rule, 17> kRules = {{
    text_field<&HostServerConfig::name>("name"),
    text_field<&HostServerConfig::description>("description"),
    text_field<&HostServerConfig::tags>("tags"),
    text_field<&HostServerConfig::bind_addr>("bind_addr"),
    text_field<&HostServerConfig::public_addr>("public_addr"),
    Rule{"max_players", "an integer from 0 to 65535", take_max_players, nullptr, false,
         write_member<&HostServerConfig::max_players>},
    Rule{"password", "a string", take_password, nullptr, false, write_password},
    bool_field<&HostServerConfig::register_master_list>("register_master_list"),
    bool_field<&HostServerConfig::friendly_fire>("friendly_fire"),
    bool_field<&HostServerConfig::fair_play_no_godmode>("fair_play_no_godmode"),
    text_field<&HostServerConfig::admins>("admins"),
    string_list_field<&HostServerConfig::master_relays>("master_relays"),
    text_field<&HostServerConfig::db_path>("db_path"),
    text_field<&HostServerConfig::resources_dir>("resources_dir"),
    Rule{"autosave_secs", "an unsigned 64-bit integer", take_autosave_secs, nullptr, false,
         write_member<&HostServerConfig::autosave_secs>},
    text_field<&HostServerConfig::server_exe_path>("server_exe_path"),
    text_field<&HostServerConfig::server_toml_path>("server_toml_path"),
}};

}  // namespace

// Besides filling a new record, these values stand in for keys a profile lacks: one without
// autosave_secs reads as 60. Changing a default therefore changes what such a profile means, while
// a profile with all keys keeps its own values.
HostServerConfig default_host_config() {
  HostServerConfig c;
  c.name = "My Dedicated Free-Roam";
  c.description = "Community dedicated server with SQLite persistence and Lua 5.4 scripting.";
  c.tags = "freeroam, economy, lua";
  c.bind_addr = "0.0.0.0:27025";
  c.public_addr = "";
  c.max_players = 32;
  c.password = "";
  c.register_master_list = true;
  c.friendly_fire = false;
  c.fair_play_no_godmode = false;
  c.admins = "";
  // The addresses are copied into the record and saved with it, so a later change to
  // kBuiltinRelays does not reach profiles that already hold a list.
  for (const auto& relay : kBuiltinRelays) c.master_relays.emplace_back(relay.address);
  c.db_path = "data/tovrik_server.db";
  c.resources_dir = "resources";
  c.autosave_secs = 60;
  c.server_exe_path = "tovrik-server";
  c.server_toml_path = "server.toml";
  return c;
}

HostServerConfig clone_host_config(const HostServerConfig& config) { return config; }

bool host_config_equal(const HostServerConfig& a, const HostServerConfig& b) { return a == b; }

bool string_lists_equal(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  return a == b;
}

// Fields gather in a separate record, so a failure before the closing brace leaves config as it
// was. The callback keeps a reference to config, which must outlive the frame.
Result<std::unique_ptr<json_fields::Frame>> open_host_config(HostServerConfig& config, bool is_object) {
  if (!is_object) return json_fields::invalid_type(json_fields::describe_nested(false), "struct HostServerConfig");
  return std::unique_ptr<json_fields::Frame>(std::make_unique<json_fields::ObjectFrame<HostServerConfig>>(
      default_host_config(), kRules, [&config](HostServerConfig&& c) { config = std::move(c); }));
}

Result<HostServerConfig> read_host_config(std::string_view json) {
  HostServerConfig out;
  auto st = json_fields::parse_object(json, "struct HostServerConfig", [&out] {
    // value() cannot fail here: the argument is true, and an array or a scalar at the top level is
    // refused before this function is called.
    return open_host_config(out, true).value();
  });
  if (!st) return std::move(st).error();
  return out;
}

// A newly typed password makes this false even while the old sealed text is still held, so the
// next save seals the new one.
bool host_password_unopened(const HostServerConfig& config) {
  return config.password.empty() && !config.unopened_password.empty();
}

// With both texts empty, write_password takes the protecting branch, which stores an empty text
// and needs no key.
void forget_unopened_password(HostServerConfig& config) { config.unopened_password.clear(); }

// out is assigned only after the whole object is built, so a failed protection leaves it
// untouched.
Status write_host_config(const HostServerConfig& config, json_fields::Json& out, std::string* key_notice) {
  auto object = json_fields::write_object(config, kRules, key_notice);
  if (!object) return std::move(object).error();
  out = std::move(*object);
  return {};
}

Result<nlohmann::ordered_json> host_config_to_json(const HostServerConfig& config, std::string* key_notice) {
  json_fields::Json out;
  if (auto st = write_host_config(config, out, key_notice); !st) return std::move(st).error();
  return out;
}

}  // namespace tovrik::launcher
