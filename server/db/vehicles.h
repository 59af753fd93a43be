// Vehicles owned by players.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "proto/error.h"
#include "server/db/database.h"

namespace tovrik {

struct OwnedVehicle {
  std::string veh_uid;
  std::string owner_uid;
  std::int64_t model_hash = 0;
  std::string plate;
  std::int64_t primary_rgb = 0;
  std::int64_t secondary_rgb = 0;
  std::string mods_json = "{}";
  bool stored = true;
  std::string garage_name = "main";
  double pos_x = 0.0;
  double pos_y = 0.0;
  double pos_z = 0.0;

  bool operator==(const OwnedVehicle&) const = default;
};

// The number of rows in vehicles (all owners).
Result<std::int64_t> count_vehicles(Database& db);

// Records a new vehicle for `owner_uid` (matched exactly) and returns it: the
// id is "veh_" + the clock's low 32 nanosecond bits as 8 hex digits + "_" +
// the sequence number (vehicle count + 1; 1 when counting fails). The plate
// is the trimmed text cut to 8 characters, or "TVK" + the sequence number
// modulo 100000 in 5 digits when not given or blank; the garage the trimmed
// text, or "main". Stored in its garage at 0, 0, 0 with colours 0 and no mods.
Result<OwnedVehicle> give_owned_vehicle(Database& db, std::string_view owner_uid,
                                        std::uint32_t model_hash,
                                        std::optional<std::string_view> plate,
                                        std::optional<std::string_view> garage_name);

// The owner's vehicles by veh_uid in byte order.
Result<std::vector<OwnedVehicle>> list_owned_vehicles(Database& db, std::string_view owner_uid);

// The parts of a new vehicle's identity.
std::string make_vehicle_uid(std::chrono::system_clock::time_point at, std::int64_t sequence);
std::string default_vehicle_plate(std::int64_t sequence);

}  // namespace tovrik
