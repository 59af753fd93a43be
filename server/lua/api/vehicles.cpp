/*
 * Lists and gives vehicles kept in the database, and queues spawns for a session. A model can
 * arrive as a number or a text; parse_vehicle_model turns either into a 32-bit hash before the
 * locked step starts, and a value it refuses raises an error. A spawn starts from a point in front
 * of the player, lets the script's arguments replace single parts of it, and checks the outcome
 * before queueing.
 */
#include "server/lua/api/vehicles.h"

#include <cmath>
#include <vector>

#include "proto/text.h"
#include "server/db/vehicles.h"
#include "server/lua/api/frame.h"
#include "server/lua/api/base.h"

namespace tovrik::lua {
namespace {

constexpr const char* kInvalidModel = "invalid vehicle model_hash";
// Clients refuse a point with a component of this magnitude or more.
constexpr float kMaxCoordinate = 100000.0f;
// The 32-bit float nearest to pi / 180.
constexpr float kDegreesToRadians = 0.017453292f;
// How far in front of the player a spawn lands by default.
constexpr float kSpawnDistance = 3.5f;

// Knows digits up to 15 whatever the base, so the caller must refuse those too large for its base:
// 'a' gives 10, which parse_u32 turns down in base 10.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One or more digits of `base` (after at most one '+') whose value fits in 32 bits.
std::optional<std::uint32_t> parse_u32(std::string_view digits, int base) {
  if (!digits.empty() && digits[0] == '+') digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : digits) {
    const int d = hex_digit(c);
    if (d < 0 || d >= base) return std::nullopt;
    value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(d);
    // Tested after each digit, so value is at most 4294967295 before the next multiplication and
    // the 64-bit sum cannot overflow, however long the text. 4294967295 passes and 4294967296 does
    // not.
    if (value > UINT32_MAX) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

void push_vehicle_table(lua_State* L, const OwnedVehicle& v) {
  lua_createtable(L, 0, 11);
  set_text_field(L, "veh_uid", v.veh_uid);
  set_text_field(L, "owner_uid", v.owner_uid);
  set_integer_field(L, "model_hash", v.model_hash);
  set_text_field(L, "plate", v.plate);
  set_integer_field(L, "primary_rgb", v.primary_rgb);
  set_integer_field(L, "secondary_rgb", v.secondary_rgb);
  set_flag_field(L, "stored", v.stored);
  set_text_field(L, "garage_name", v.garage_name);
  set_number_field(L, "pos_x", v.pos_x);
  set_number_field(L, "pos_y", v.pos_y);
  set_number_field(L, "pos_z", v.pos_z);
}

int vehicles_list(lua_State* L) {
  const std::string_view owner = arg_text(L, 1);
  charge_database_call(L);
  return api_call_locked<std::vector<OwnedVehicle>>(
      L,
      [&](ServerState& s) {
        auto rows = list_owned_vehicles(s.database, owner);
        // Only a successful read has rows to count; a failed one is returned unchanged as the
        // error.
        if (rows) count_result_rows(L, rows->size());
        return rows;
      },
      [](lua_State* L, const std::vector<OwnedVehicle>& vehicles) {
        push_array(L, vehicles, push_vehicle_table);
        return 1;
      });
}

int vehicles_give(lua_State* L) {
  const std::string_view owner = arg_text(L, 1);
  const std::optional<std::string_view> plate = opt_text(L, 3);
  const std::optional<std::string_view> garage = opt_text(L, 4);
  const std::optional<std::uint32_t> model = parse_vehicle_model(L, 2);
  // Raised before the database call is charged, so a bad model costs none. Plate and garage are
  // passed on as optionals, which keeps a missing one distinct from an empty text.
  if (!model) raise_message(L, kInvalidModel);
  charge_database_call(L);
  return api_call_locked<OwnedVehicle>(
      L, [&](ServerState& s) { return give_owned_vehicle(s.database, owner, *model, plate, garage); },
      [](lua_State* L, const OwnedVehicle& v) {
        push_vehicle_table(L, v);
        return 1;
      });
}

int vehicles_spawn(lua_State* L) {
  const std::uint32_t id = arg_session_id(L, 1);
  // Arguments 3 to 6 are x, y, z and heading, in the same order as point below; the loop that
  // merges them relies on that.
  const std::optional<lua_Number> given[4] = {opt_number(L, 3), opt_number(L, 4), opt_number(L, 5),
                                              opt_number(L, 6)};
  const std::optional<std::uint32_t> model = parse_vehicle_model(L, 2);
  // A hash of 0 is no model to the clients.
  if (!model || *model == 0) raise_message(L, kInvalidModel);
  return api_call_locked<bool>(
      L,
      [&](ServerState& s) -> Result<bool> {
        float point[4] = {0.0f, 0.0f, 0.0f, 0.0f};  // x, y, z, heading
        // Without a session the starting point stays at zero, and only the given values move it.
        if (auto it = s.sessions.find(id); it != s.sessions.end()) {
          const PlayerSession& p = it->second;
          const float angle = p.heading * kDegreesToRadians;
          // Heading 0 points along +y and grows toward -x: at 0 the spawn lands at y + 3.5, at 90
          // degrees at x - 3.5. Height and heading are the player's own.
          point[0] = p.x - kSpawnDistance * std::sin(angle);
          point[1] = p.y + kSpawnDistance * std::cos(angle);
          point[2] = p.z;
          point[3] = p.heading;
        }
        for (int i = 0; i < 4; ++i) {
          // Each value replaces its own part only, so a script that gives just z keeps the
          // computed x and y.
          if (given[i]) point[i] = narrow_to_f32(*given[i]);
        }
        // Checked after merging, so values that come from the session are covered as well as those
        // from the script.
        for (const float v : point) {
          if (!std::isfinite(v)) return Error("vehicle spawn coordinates and heading must be finite");
        }
        // Stops before index 3: the heading must be finite but has no limit on its size.
        for (int i = 0; i < 3; ++i) {
          if (std::fabs(point[i]) >= kMaxCoordinate) return Error("vehicle spawn coordinates must be within ±100000");
        }
        if (Status queued = queue_action(s, Spawn{id, *model, point[0], point[1], point[2], point[3]}); !queued) {
          return std::move(queued).error();
        }
        return true;
      },
      [](lua_State* L, const bool&) {
        lua_pushboolean(L, 1);
        return 1;
      });
}

}  // namespace

std::optional<std::uint32_t> parse_vehicle_model_text(std::string_view text) {
  // The readings are tried in order: hexadecimal, decimal, then name. A failed or zero number is
  // not an error but falls through, so "0x1F" is 31, while "0", "0x0" and "4294967296" are hashed
  // as names.
  if (!text::is_valid_utf8(text)) return std::nullopt;
  const std::string_view trimmed = text::trim(text);
  if (trimmed.empty()) return std::nullopt;
  if (trimmed.size() >= 2 && trimmed[0] == '0' && (trimmed[1] == 'x' || trimmed[1] == 'X')) {
    if (auto hex = parse_u32(trimmed.substr(2), 16); hex && *hex != 0) return hex;
  }
  if (auto decimal = parse_u32(trimmed, 10); decimal && *decimal != 0) return decimal;
  const std::uint32_t hash = joaat_hash(trimmed);
  if (hash == 0) return std::nullopt;
  return hash;
}

std::optional<std::uint32_t> parse_vehicle_model(lua_State* L, int index) {
  // Switches on the real type, so lua_tolstring meets only strings. On a number it would turn the
  // stack value itself into a string.
  switch (lua_type(L, index)) {
    case LUA_TNUMBER: {
      if (lua_isinteger(L, index)) {
        const lua_Integer value = lua_tointeger(L, index);
        if (value <= 0) return std::nullopt;
        // Keeps the low 32 bits: 4294967297 becomes 1, and 4294967296 becomes 0, which
        // vehicles_spawn refuses with its own test.
        return static_cast<std::uint32_t>(static_cast<std::uint64_t>(value));
      }
      const lua_Number value = lua_tonumber(L, index);
      if (!std::isfinite(value) || value <= 0) return std::nullopt;
      // Capped before the cast, because converting a float outside the target's range is
      // undefined. A fraction such as 0.5 is cut to 0.
      if (value >= 4294967295.0) return UINT32_MAX;
      return static_cast<std::uint32_t>(std::trunc(value));
    }
    case LUA_TSTRING: {
      std::size_t len = 0;
      const char* s = lua_tolstring(L, index, &len);
      charge_text(L, 2 * len);  // checked, trimmed, then read as digits or hashed
      return parse_vehicle_model_text(std::string_view(s, len));
    }
    default:
      return std::nullopt;
  }
}

void add_vehicles_functions(lua_State* L) {
  static const luaL_Reg functions[] = {
      {"list", vehicles_list},
      {"give", vehicles_give},
      {"spawn", vehicles_spawn},
      {nullptr, nullptr},
  };
  luaL_setfuncs(L, functions, 0);
}

}  // namespace tovrik::lua
