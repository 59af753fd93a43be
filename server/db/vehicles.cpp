/*
 * Records owned vehicles and lists them by owner. The current row count plus one becomes a
 * sequence number, which goes into the new vehicle's id, next to clock bits, and into its fallback
 * plate. The returned vehicle is the one built in memory for the insert, not a row read back.
 */
#include "server/db/vehicles.h"

#include <cstdio>
#include <utility>

#include "proto/text.h"

namespace tovrik {
namespace {

// Counts characters, not bytes: eight two-byte letters keep all 16 bytes.
constexpr std::size_t kPlateChars = 8;

// The first `count` characters of valid UTF-8 text.
std::string_view first_chars(std::string_view text, std::size_t count) {
  std::size_t pos = 0;
  // Steps by whole characters, so the cut never splits one; shorter text is returned whole.
  for (std::size_t n = 0; n < count && pos < text.size(); ++n) {
    char32_t cp;
    pos += text::decode_one(text, pos, cp);
  }
  return text.substr(0, pos);
}

}  // namespace

std::string make_vehicle_uid(std::chrono::system_clock::time_point at, std::int64_t sequence) {
  auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count();
  // A time at or before the epoch gives 0. Otherwise the low 32 bits stay, which repeat about
  // every 4.29 seconds: 4294967301 ns leaves 5, printed as 00000005.
  const auto low = nanos > 0 ? static_cast<std::uint32_t>(static_cast<std::uint64_t>(nanos)) : 0u;
  char clock[9];
  std::snprintf(clock, sizeof clock, "%08x", static_cast<unsigned>(low));
  return cat("veh_", clock, "_", sequence);
}

std::string default_vehicle_plate(std::int64_t sequence) {
  char digits[6];
  // The second modulo brings negative remainders into 0 to 99999, so five digits and the
  // terminator fill the buffer: 123456 gives TVK23456 and -1 gives TVK99999.
  std::snprintf(digits, sizeof digits, "%05lld", static_cast<long long>(((sequence % 100000) + 100000) % 100000));
  return cat("TVK", digits);
}

Result<std::int64_t> count_vehicles(Database& db) {
  auto count = db.query_int64("SELECT COUNT(*) FROM vehicles");
  if (!count) return std::move(count).error().context("counting vehicles");
  if (!count->has_value()) return std::int64_t{0};
  return **count;
}

Result<OwnedVehicle> give_owned_vehicle(Database& db, std::string_view owner_uid,
                                        std::uint32_t model_hash,
                                        std::optional<std::string_view> plate,
                                        std::optional<std::string_view> garage_name) {
  // A failed count is no reason to refuse the vehicle: it only numbers it.
  std::int64_t sequence = 1;
  // The upper test keeps the addition from overflowing. A count of 41 makes the sequence 42 and
  // the fallback plate TVK00042.
  if (auto count = count_vehicles(db); count && *count < INT64_MAX) sequence = *count + 1;

  OwnedVehicle v;
  v.veh_uid = make_vehicle_uid(std::chrono::system_clock::now(), sequence);
  v.owner_uid = std::string(owner_uid);
  v.model_hash = model_hash;
  const std::string_view given_plate = plate ? text::trim(*plate) : std::string_view{};
  // Trimming comes before the cut, so leading blanks do not use up the eight characters.
  v.plate = given_plate.empty() ? default_vehicle_plate(sequence)
                                : std::string(first_chars(given_plate, kPlateChars));
  const std::string_view given_garage = garage_name ? text::trim(*garage_name) : std::string_view{};
  v.garage_name = given_garage.empty() ? std::string("main") : std::string(given_garage);

  // The literals for stored and the position match the defaults of OwnedVehicle, so v describes
  // the new row.
  auto inserted = db.execute(
      "INSERT INTO vehicles (\n"
      "veh_uid, owner_uid, model_hash, plate, primary_rgb, secondary_rgb,\n"
      "mods_json, stored, garage_name, pos_x, pos_y, pos_z\n"
      ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, 1, ?8, 0.0, 0.0, 0.0)",
      {v.veh_uid, v.owner_uid, v.model_hash, v.plate, v.primary_rgb, v.secondary_rgb, v.mods_json,
       v.garage_name});
  if (!inserted) return std::move(inserted).error().context("inserting owned vehicle");
  return v;
}

Result<std::vector<OwnedVehicle>> list_owned_vehicles(Database& db, std::string_view owner_uid) {
  auto stmt = db.prepare(
      "SELECT veh_uid, owner_uid, model_hash, plate, primary_rgb, secondary_rgb,\n"
      "mods_json, stored, garage_name, pos_x, pos_y, pos_z\n"
      "FROM vehicles WHERE owner_uid = ?1 ORDER BY veh_uid ASC");
  if (!stmt) return std::move(stmt).error().context("preparing vehicles_list");

  std::vector<OwnedVehicle> vehicles;
  Status listed = stmt->bind_text(1, owner_uid);
  if (listed) {
    // The reads must follow the SELECT list column by column.
    listed = stmt->for_each_row([&](ColumnReader& r) {
      OwnedVehicle& v = vehicles.emplace_back();
      r.text(v.veh_uid);
      r.text(v.owner_uid);
      r.integer(v.model_hash);
      r.text(v.plate);
      r.integer(v.primary_rgb);
      r.integer(v.secondary_rgb);
      r.text(v.mods_json);
      r.flag(v.stored);
      r.text(v.garage_name);
      r.real(v.pos_x);
      r.real(v.pos_y);
      r.real(v.pos_z);
    });
  }
  if (!listed) return std::move(listed).error().context("querying vehicles_list");
  return vehicles;
}

}  // namespace tovrik
