// Carrying out the operator's console commands on the worker thread: status
// and player listings, console chat, kicks and bans, IP bans, admin roles,
// resource reloads and stop. Also the small matching rules the commands use.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/udp.h"
#include "server/console.h"
#include "server/state.h"

namespace tovrik {

struct UdpServer;

// Carries out one console command on the worker thread.
void execute_console_command(UdpServer& server, ConsoleCommand command, std::atomic<bool>& stop_flag);

// The session a console target names: a current session id (decimal, optional
// "+"), else the first session whose UID, then display name, equals the
// trimmed text ignoring ASCII case. The caller holds the state lock.
std::optional<std::uint32_t> resolve_console_target(
    const std::unordered_map<std::uint32_t, PlayerSession>& sessions, std::string_view target);

// The IP text of the session's address.
std::string session_ip_text(const PlayerSession& session);

// Every session whose IP text equals `ip` exactly. The caller holds the lock.
std::vector<std::uint32_t> sessions_with_ip(const std::unordered_map<std::uint32_t, PlayerSession>& sessions,
                                            std::string_view ip);

// True when an entry equals the name ignoring ASCII case (text::equal_ignore_ascii_case).
bool contains_name_ignore_case(const std::vector<std::string>& names, std::string_view name);

// Removes every entry equal to `a` or `b` ignoring ASCII case; the others keep their order.
void remove_names_ignore_case(std::vector<std::string>& names, std::string_view a, std::string_view b);

// The text of a complete IP address (dotted-decimal IPv4 without leading zeros,
// or any standard IPv6 text; no brackets, port or zone) in its standard form:
// IPv6 comes out compressed and lower-case. None for anything else.
std::optional<std::string> canonical_ip_text(std::string_view text);

// "[status] 'name' addr=... players=n/max ws_auth=id resources=[a, b]"
std::string format_status_line(std::string_view name, const platform::SocketAddr& local_addr,
                               std::size_t players, std::uint16_t max_players,
                               std::uint32_t world_sync_authority,
                               const std::vector<std::string>& resource_names);

// One row of the player listing:
// "  id=3 uid=... name='Ann' role=player cash=$10 bank=$0 pos=(1.2,-0.0,100.0)"
struct PlayerListingRow {
  std::uint32_t id = 0;
  std::string_view player_uid, display_name, role;
  std::int64_t cash = 0, bank = 0;
  float x = 0, y = 0, z = 0;
};
std::string format_player_row(const PlayerListingRow& row);

}  // namespace tovrik
