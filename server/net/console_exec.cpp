/*
 * Carries out parsed console commands: execute_console_command visits the command variant, and
 * overload resolution picks the run() for its type. Commands aimed at a player look among the
 * online sessions, and ban, banip, op and deop can also act on someone offline through stored data
 * or the typed text. The state mutex is held in separate blocks and is free again before
 * disconnect_player or a datagram send is called, so ids and addresses are copied out of the
 * locked blocks. Each disconnect_player call is followed by apply_script_actions.
 */
#include "server/net/console_exec.h"

#include <algorithm>
#include <cstdio>

#include "proto/admission.h"
#include "proto/text.h"
#include "server/console.h"
#include "server/db/bans.h"
#include "server/db/last_ip.h"
#include "server/db/roles.h"
#include "server/log.h"
#include "server/lua/resources.h"
#include "server/net/autosave.h"
#include "server/net/heartbeat.h"
#include "server/net/script_actions.h"
#include "server/net/sending.h"
#include "server/net/server_messages.h"
#include "server/net/session_end.h"
#include "server/net/udp_server.h"

namespace tovrik {
namespace {

std::string one_decimal(float v) {
  // The largest float has 39 digits before the point; with sign, point, one decimal and the
  // closing NUL that makes 43 bytes, so 64 is enough for any value.
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.1f", static_cast<double>(v));
  return buf;
}

}  // namespace

bool contains_name_ignore_case(const std::vector<std::string>& names, std::string_view name) {
  return std::any_of(names.begin(), names.end(),
                     [&](const std::string& entry) { return text::equal_ignore_ascii_case(entry, name); });
}

// Drops every entry equal to either text; a caller with a single name passes it twice.
void remove_names_ignore_case(std::vector<std::string>& names, std::string_view a, std::string_view b) {
  std::erase_if(names, [&](const std::string& entry) {
    return text::equal_ignore_ascii_case(entry, a) || text::equal_ignore_ascii_case(entry, b);
  });
}

// Parsing and printing again gives the spelling under which banip stores an address, so ban and
// unban meet on the same key. The port plays no part and is set to 0. An empty result means the
// text is not an IP, which lets banip go on to read it as a player.
std::optional<std::string> canonical_ip_text(std::string_view text) {
  // Refused before the parser sees it, so that nothing behind a NUL byte can go unnoticed.
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  auto addr = platform::SocketAddr::from_ip(text, 0);
  if (!addr) return std::nullopt;
  return addr->ip_string();
}

std::string format_status_line(std::string_view name, const platform::SocketAddr& local_addr,
                               std::size_t players, std::uint16_t max_players,
                               std::uint32_t world_sync_authority,
                               const std::vector<std::string>& resource_names) {
  std::string joined;
  for (const auto& n : resource_names) {
    if (!joined.empty()) joined += ", ";
    joined += n;
  }
  return cat("[status] '", name, "' addr=", local_addr.to_string(), " players=", players, "/",
             max_players, " ws_auth=", world_sync_authority, " resources=[", joined, "]");
}

std::string format_player_row(const PlayerListingRow& row) {
  return cat("  id=", row.id, " uid=", row.player_uid, " name='", row.display_name,
             "' role=", row.role, " cash=$", row.cash, " bank=$", row.bank, " pos=(",
             one_decimal(row.x), ",", one_decimal(row.y), ",", one_decimal(row.z), ")");
}

// ---- Carrying the commands out ------------------------------------------------

std::optional<std::uint32_t> resolve_console_target(
    const std::unordered_map<std::uint32_t, PlayerSession>& sessions, std::string_view target) {
  const std::string_view wanted = text::trim(target);
  if (wanted.empty()) return std::nullopt;
  // An online session id wins over names: "7" is session 7 while that is online, and is otherwise
  // still compared with the UIDs and names below. When several sessions share a name, the map's
  // iteration order decides which is returned.
  if (auto id = parse_session_id(wanted); id && sessions.contains(*id)) return *id;
  for (const auto& [id, session] : sessions) {
    if (text::equal_ignore_ascii_case(wanted, session.player_uid) ||
        text::equal_ignore_ascii_case(wanted, session.display_name)) {
      return id;
    }
  }
  return std::nullopt;
}

std::string session_ip_text(const PlayerSession& session) { return ip_text(session.address); }

std::vector<std::uint32_t> sessions_with_ip(const std::unordered_map<std::uint32_t, PlayerSession>& sessions,
                                            std::string_view ip) {
  std::vector<std::uint32_t> ids;
  for (const auto& [id, session] : sessions) {
    if (session_ip_text(session) == ip) ids.push_back(id);
  }
  return ids;
}

namespace {

constexpr std::string_view kGrantedNotice = "You have been granted server admin privileges.";
constexpr std::string_view kNotAPlayer = "a player UID or name has 1 to 64 characters and no NUL";

// Whether an offline target could name a player at all: a UID is at most 64
// bytes on the wire, and each of them decodes to at most one character; a
// display name is shorter still. Wire texts are cut at a NUL byte.
bool can_be_player_uid_or_name(std::string_view target) {
  const std::string_view trimmed = text::trim(target);
  if (trimmed.empty() || trimmed.find('\0') != std::string_view::npos) return false;
  // Counts decoded characters and not bytes: 40 two-byte characters take 80 bytes but still pass
  // the limit of 64.
  std::size_t characters = 0;
  for (std::size_t i = 0; i < trimmed.size(); ++characters) {
    char32_t cp;
    i += text::decode_one(trimmed, i, cp);
  }
  return characters <= tvsa::kMaxPlayerUidLen;
}
constexpr std::string_view kRevokedNotice = "Your server admin privileges were revoked.";


// A problem line: standard error, and the history.
void report_problem(UdpServer& server, std::string line) {
  write_err_line(line);
  std::lock_guard lock(server.state->mutex);
  push_history(server.state->state, std::move(line));
}

// A change the console made: the "[server]" history line and the console's
// own answer, written only once the database has it. Otherwise the failure,
// outermost message only, on standard error. The caller holds the lock.
void confirm_or_fail(ServerState& st, const Status& written, std::string_view tag, std::string history,
                     std::string answer) {
  if (written.ok()) {
    push_history(st, std::move(history));
    write_out_line(std::move(answer));
  } else {
    write_err_line(cat("[", tag, "] failed: ", written.error().display()));
  }
}

void run(UdpServer& server, const ConsoleCommand::Status&, std::atomic<bool>&) {
  std::lock_guard lock(server.state->mutex);
  const ServerState& st = server.state->state;
  std::vector<std::string> names;
  for (const auto& r : st.resources) names.push_back(r.name);
  write_out_line(format_status_line(st.name, server.local_addr, st.sessions.size(), st.max_players,
                              server.world_sync_authority, names));
}

void run(UdpServer& server, const ConsoleCommand::Players&, std::atomic<bool>&) {
  std::lock_guard lock(server.state->mutex);
  const ServerState& st = server.state->state;
  if (st.sessions.empty()) {
    write_out_line("[players] 0 players online.");
    return;
  }
  write_out_line(cat("[players] ", st.sessions.size(), " online:"));
  // The list holds pointers to sessions, so the lock has to stay until the last row is printed.
  auto players = collect_players(st);
  sort_players_by_id(players);
  for (const PlayerSession* p : players) {
    write_out_line(format_player_row({p->id, p->player_uid, p->display_name, p->role, p->cash, p->bank, p->x, p->y,
                                p->z}));
  }
}

void run(UdpServer& server, const ConsoleCommand::Say& say, std::atomic<bool>&) {
  const std::uint16_t sequence = next_chat_sequence(server);
  send_to_player(server, 0, encode_server_chat("Console", say.text, sequence, true));
  write_out_line(cat("[say] ", say.text));
}

void run(UdpServer& server, const ConsoleCommand::Kick& kick, std::atomic<bool>&) {
  (void)disconnect_player(server, kick.session_id, kick.reason, false);
  apply_script_actions(server);
}

void run(UdpServer& server, const ConsoleCommand::Ban& ban, std::atomic<bool>&) {
  std::optional<std::uint32_t> online;
  {
    std::lock_guard lock(server.state->mutex);
    // Only the id leaves the locked block, because disconnect_player is called with the mutex
    // free.
    online = resolve_console_target(server.state->state.sessions, ban.target);
  }
  if (online) {
    // The session ends either way; a ban the database did not take holds in
    // memory, and the operator is told.
    if (Status banned = disconnect_player(server, *online, ban.reason, true); !banned) {
      write_err_line(cat("[ban] failed: ", banned.error().display()));
    }
    apply_script_actions(server);
    return;
  }
  // A number that matched nobody online is not stored as a UID. Otherwise a mistyped or outdated
  // session id such as "42" would leave a ban on whichever player has the UID "42".
  if (parse_session_id(text::trim(ban.target))) {
    report_problem(server, cat("[ban] unknown numeric player ID '", ban.target,
                               "' (not online; use persistent player_uid for offline bans)"));
    return;
  }
  if (!can_be_player_uid_or_name(ban.target)) {
    report_problem(server, cat("[ban] refused: ", kNotAPlayer));
    return;
  }
  std::lock_guard lock(server.state->mutex);
  ServerState& st = server.state->state;
  Status written = write_player_ban(st, ban.target, ban.reason);
  // Done whatever `written` says, so the ban counts for join requests at once, even when the
  // database refused it or is locked.
  hold_ban_in_memory(server, text::trim(ban.target), ban.reason);
  confirm_or_fail(st, written, "ban", cat("[server] offline-banned uid '", ban.target, "': ", ban.reason),
                  cat("[ban] offline-banned '", ban.target, "'"));
}

void run(UdpServer& server, const ConsoleCommand::BanIp& ban, std::atomic<bool>&) {
  // The target is read in three ways, in this order: as an IP address, as an online session, and
  // as a player whose last IP is stored. A failed database read counts as no address and ends in
  // the same message as an unknown name.
  std::optional<std::string> ip = canonical_ip_text(text::trim(ban.target));
  if (!ip) {
    std::lock_guard lock(server.state->mutex);
    ServerState& st = server.state->state;
    if (auto id = resolve_console_target(st.sessions, ban.target)) {
      ip = session_ip_text(st.sessions.at(*id));
    } else if (auto last = read_last_ip(st.database, ban.target); last.ok() && last->has_value()) {
      ip = **last;
    }
  }
  if (!ip) {
    report_problem(server, cat("[banip] could not resolve IP for '", ban.target, "'"));
    return;
  }
  std::vector<std::uint32_t> on_that_ip;
  {
    std::lock_guard lock(server.state->mutex);
    ServerState& st = server.state->state;
    // The list gets the address before any session is ended and whether or not the database write
    // succeeds, so a player disconnected below is already covered when asking to join again.
    server.bans.ips.insert_or_assign(*ip, std::string(text::trim(ban.reason)));
    confirm_or_fail(st, upsert_ip_ban(st.database, *ip, ban.reason), "banip",
                    cat("[server] banned IP '", *ip, "': ", ban.reason),
                    cat("[banip] banned IP '", *ip, "' (", ban.reason, ")"));
    // The ids are gathered first because ending sessions changes the map they come from. Everyone
    // on the address is included: with three players behind one router, banning the IP of one ends
    // all three sessions.
    on_that_ip = sessions_with_ip(st.sessions, *ip);
  }
  // The sessions are ended with false as the last argument, as for a kick, so the address is
  // banned but not the players' UIDs.
  const std::string reason = cat("IP Banned: ", ban.reason);
  for (std::uint32_t id : on_that_ip) {
    (void)disconnect_player(server, id, reason, false);
    apply_script_actions(server);
  }
}

void run(UdpServer& server, const ConsoleCommand::UnbanIp& unban, std::atomic<bool>&) {
  // An address is looked for in the form banip stored it in.
  const std::string_view typed = text::trim(unban.ip);
  const std::optional<std::string> canonical = canonical_ip_text(typed);
  // The rejoin cool-down is dropped before the database is asked, so it goes even when the address
  // was not banned or the delete fails.
  if (canonical) server.ip_rejoin_cooldowns.erase(*canonical);
  // Text that is not an address is still tried as typed, so a ban stored under such a key can be
  // removed.
  const std::string ip = canonical ? *canonical : std::string(typed);

  std::lock_guard lock(server.state->mutex);
  ServerState& st = server.state->state;
  auto removed = delete_ip_ban(st.database, ip);
  // The in-memory entry is left in place on this path, so the address stays refused until an unban
  // reaches the database.
  if (!removed.ok()) {
    write_err_line(cat("[unbanip] failed: ", removed.error().display()));
    return;
  }
  // A ban held only in memory (the database did not take it) goes as well.
  const bool held = server.bans.ips.erase(ip) > 0;
  if (*removed > 0 || held) {
    push_history(st, cat("[server] unbanned IP '", ip, "'"));
    write_out_line(cat("[unbanip] removed IP ban for '", ip, "'"));
  } else {
    write_out_line(cat("[unbanip] IP '", ip, "' was not banned"));
  }
}

// op (grant) and deop: the session's role, the worker's admin list, the
// stored role, and for an online player its permissions and a notice.
void change_admin_role(UdpServer& server, std::string_view target, bool grant) {
  const std::string_view tag = grant ? "op" : "deop";
  const std::string_view role = grant ? "admin" : "player";
  const std::string_view what = grant ? "granted admin role to" : "revoked admin role from";
  // A reference to the live configuration, so the changes made here need no copying back.
  std::vector<std::string>& admins = server.config.admins;
  auto list = [&](std::string_view uid) {
    if (!contains_name_ignore_case(admins, uid)) admins.emplace_back(uid);
  };
  // The typed text is struck out before anyone is looked up, because an entry may name a player
  // who is not online.
  if (!grant) remove_names_ignore_case(admins, target, target);

  std::optional<std::uint32_t> online;
  platform::SocketAddr address;
  {
    std::lock_guard lock(server.state->mutex);
    ServerState& st = server.state->state;
    online = resolve_console_target(st.sessions, target);
    if (online) {
      PlayerSession& s = st.sessions.at(*online);
      // The session's role and the admin list change even if the database write below fails. In
      // that case the confirmation is replaced by an error line, while the permissions and the
      // notice still go out.
      s.role = std::string(role);
      if (grant) {
        // Listed by UID even when the target was typed as a name or session id, so the grant does
        // not hang on the display name.
        list(s.player_uid);
      } else {
        remove_names_ignore_case(admins, s.player_uid, s.display_name);
        // Name entries match the name the session was admitted with.
        remove_names_ignore_case(admins, s.admitted_name, s.admitted_name);
      }
      const std::string line = cat(what, " '", s.display_name, "' (id=", s.id, ", uid=", s.player_uid, ")");
      confirm_or_fail(st, set_player_role(st.database, s.player_uid, role), tag, cat("[server] ", line),
                      cat("[", tag, "] ", line));
      // Copied because the notice is sent after the lock is released, when the session may no
      // longer be read.
      address = s.address;
    } else if (grant && !can_be_player_uid_or_name(target)) {
      // report_problem cannot be used here, as it locks the mutex this block already holds.
      write_err_line(cat("[op] refused: ", kNotAPlayer));
      push_history(st, cat("[op] refused: ", kNotAPlayer));
    } else {
      // An offline target is listed as typed, whether it is a UID or a name. A deop has nothing to
      // do here, since its text was removed from the list at the top.
      if (grant) list(target);
      confirm_or_fail(st, set_player_role(st.database, target, role), tag,
                      cat("[server] ", what, " offline target '", target, "'"),
                      cat("[", tag, "] ", what, " '", target, "'"));
    }
  }
  if (!online) return;
  send_player_permissions(server, *online);
  (void)server.socket.send_to(encode_notice("Admin Role", grant ? kGrantedNotice : kRevokedNotice), address);
}

void run(UdpServer& server, const ConsoleCommand::Op& op, std::atomic<bool>&) {
  change_admin_role(server, op.target, true);
}

void run(UdpServer& server, const ConsoleCommand::Deop& deop, std::atomic<bool>&) {
  change_admin_role(server, deop.target, false);
}

void run(UdpServer& server, const ConsoleCommand::Reload&, std::atomic<bool>&) {
  auto loaded = lua::reload_lua_runtime(server.runtime);
  if (!loaded.ok()) {
    write_err_line(cat("[reload] failed: ", loaded.error().display()));
    return;
  }
  write_out_line(cat("[reload] reloaded ", loaded->size(), " Lua resource(s)."));
  // Sent right after a successful reload; a failed one has returned above without it.
  send_heartbeat(server);
}

// Only raises the flag; stopping is left to the code that reads it.
void run(UdpServer&, const ConsoleCommand::Stop&, std::atomic<bool>& stop_flag) { stop_flag.store(true); }

}  // namespace

void execute_console_command(UdpServer& server, ConsoleCommand command, std::atomic<bool>& stop_flag) {
  // A new command type needs its own run() overload, or this visit does not compile.
  std::visit([&](const auto& c) { run(server, c, stop_flag); }, command.command);
}

}  // namespace tovrik
