// Effects that scripts ask for. A Lua API call never touches the network: it
// appends one of these to the queue in ServerState under the state lock, and
// the worker carries the queue out after the call into Lua has returned.
// A player_id of 0 addresses every session.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace tovrik {

// A notice (title and text) shown to the player.
struct Notify {
  std::uint32_t player_id = 0;
  std::string title;
  std::string text;
};

// A chat line; scripts send it from "Server" with from_server set to 1.
struct Chat {
  std::uint8_t from_server = 1;
  std::uint32_t player_id = 0;
  std::string sender_name;
  std::string text;
};

// Moves the player to a point (the API refuses non-finite coordinates).
struct TeleportPlayer {
  std::uint32_t player_id = 0;
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
};

// Spawns a vehicle of the model at a point for the player.
struct Spawn {
  std::uint32_t player_id = 0;
  std::uint32_t model_hash = 0;
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
  float heading = 0.0f;
};

// The player's new balances.
struct SetMoney {
  std::uint32_t player_id = 0;
  std::int64_t cash = 0;
  std::int64_t bank = 0;
};

// The whole current world state, sent to every session (255 / -1 = unset).
struct SetWorldTime {
  std::uint8_t hour = 255;
  std::uint8_t minute = 255;
  std::int16_t weather = -1;
};

// Ends the player's session ("Kicked by server" when the script gives no reason).
struct KickPlayer {
  std::uint32_t player_id = 0;
  std::string reason;
};

// Bans the player and ends the session ("Banned by server" when the script gives none).
struct BanPlayer {
  std::uint32_t player_id = 0;
  std::string reason;
};

// Tags 0 to 7 in this order.
using ScriptAction = std::variant<Notify, Chat, TeleportPlayer, Spawn, SetMoney, SetWorldTime,
                                  KickPlayer, BanPlayer>;

}  // namespace tovrik
