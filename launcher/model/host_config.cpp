#include "launcher/model/host_config.h"

#include <array>
#include <limits>

#include "launcher/servers/builtin_relays.h"
#include "launcher/model/host_password.h"

namespace tovrik::launcher {

namespace {

using json_read::FieldRule;
using json_read::Scalar;
using json_read::bool_member;
using json_read::take_text;
using json_read::text_member;
using json_read::take_unsigned;
using Rule = FieldRule<HostServerConfig>;

Status take_password(HostServerConfig& c, Scalar& v) {
  std::string stored;
  if (auto st = take_text(stored, v); !st) return st;
  if (auto plain = open_host_password(stored)) {
    c.password = std::move(*plain);
  } else {
    c.password.clear();
    c.unopened_password = std::move(stored);
  }
  return {};
}

Status take_max_players(HostServerConfig& c, Scalar& v) {
  std::uint64_t n = 0;
  if (auto st = take_unsigned(n, v, std::numeric_limits<std::uint16_t>::max()); !st) return st;
  c.max_players = static_cast<std::uint16_t>(n);
  return {};
}

Result<std::unique_ptr<json_read::Frame>> open_master_relays(HostServerConfig& c, bool is_object) {
  if (is_object) return json_read::invalid_type(json_read::describe_nested(true), "an array of strings");
  return std::unique_ptr<json_read::Frame>(std::make_unique<json_read::StringListFrame>(c.master_relays));
}

const std::array<Rule, 17> kRules = {{
    Rule{"name", "a string", text_member<&HostServerConfig::name>},
    Rule{"description", "a string", text_member<&HostServerConfig::description>},
    Rule{"tags", "a string", text_member<&HostServerConfig::tags>},
    Rule{"bind_addr", "a string", text_member<&HostServerConfig::bind_addr>},
    Rule{"public_addr", "a string", text_member<&HostServerConfig::public_addr>},
    Rule{"max_players", "an integer from 0 to 65535", take_max_players},
    Rule{"password", "a string", take_password},
    Rule{"register_master_list", "a boolean", bool_member<&HostServerConfig::register_master_list>},
    Rule{"friendly_fire", "a boolean", bool_member<&HostServerConfig::friendly_fire>},
    Rule{"fair_play_no_godmode", "a boolean", bool_member<&HostServerConfig::fair_play_no_godmode>},
    Rule{"admins", "a string", text_member<&HostServerConfig::admins>},
    Rule{"master_relays", "an array of strings", nullptr, open_master_relays},
    Rule{"db_path", "a string", text_member<&HostServerConfig::db_path>},
    Rule{"resources_dir", "a string", text_member<&HostServerConfig::resources_dir>},
    Rule{"autosave_secs", "an unsigned 64-bit integer",
         [](HostServerConfig& c, Scalar& v) {
           return take_unsigned(c.autosave_secs, v, std::numeric_limits<std::uint64_t>::max());
         }},
    Rule{"server_exe_path", "a string", text_member<&HostServerConfig::server_exe_path>},
    Rule{"server_toml_path", "a string", text_member<&HostServerConfig::server_toml_path>},
}};

}  // namespace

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

std::unique_ptr<json_read::Frame> host_config_reader(std::function<void(HostServerConfig&&)> done) {
  return std::make_unique<json_read::ObjectFrame<HostServerConfig>>(default_host_config(), kRules,
                                                                     std::move(done));
}

Result<HostServerConfig> read_host_config(std::string_view json) {
  HostServerConfig out;
  auto st = json_read::parse_object(json, "struct HostServerConfig", [&out] {
    return host_config_reader([&out](HostServerConfig&& c) { out = std::move(c); });
  });
  if (!st) return std::move(st).error();
  return out;
}

bool host_password_unopened(const HostServerConfig& config) {
  return config.password.empty() && !config.unopened_password.empty();
}

void forget_unopened_password(HostServerConfig& config) { config.unopened_password.clear(); }

Result<nlohmann::ordered_json> host_config_to_json(const HostServerConfig& c, std::string* key_notice) {
  auto password = host_password_unopened(c) ? Result<std::string>(c.unopened_password)
                                            : protect_host_password(c.password, key_notice);
  if (!password) return std::move(password).error();
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["name"] = c.name;
  j["description"] = c.description;
  j["tags"] = c.tags;
  j["bind_addr"] = c.bind_addr;
  j["public_addr"] = c.public_addr;
  j["max_players"] = c.max_players;
  j["password"] = std::move(*password);
  j["register_master_list"] = c.register_master_list;
  j["friendly_fire"] = c.friendly_fire;
  j["fair_play_no_godmode"] = c.fair_play_no_godmode;
  j["admins"] = c.admins;
  j["master_relays"] = nlohmann::ordered_json::array();
  for (const auto& relay : c.master_relays) j["master_relays"].push_back(relay);
  j["db_path"] = c.db_path;
  j["resources_dir"] = c.resources_dir;
  j["autosave_secs"] = c.autosave_secs;
  j["server_exe_path"] = c.server_exe_path;
  j["server_toml_path"] = c.server_toml_path;
  return j;
}

}  // namespace tovrik::launcher
