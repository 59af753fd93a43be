// Call sites of the account gate and the console executor: the dispatcher
// hands /register and /login lines of a server that requires accounts to the
// account commands, and the worker loop runs queued console commands and takes
// in the account helper's finished jobs once per pass.
#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>

#include "platform/udp.h"
#include "server/console.h"
#include "server/state.h"

namespace tovrik {

struct UdpServer;

// "/register <password>" and "/login <password>"; `session` is the copy the
// dispatcher took under the lock for this chat line.
void handle_register_command(UdpServer& server, const platform::SocketAddr& from, std::uint32_t session_id,
                             const PlayerSession& session, std::string_view password);
void handle_login_command(UdpServer& server, const platform::SocketAddr& from, std::uint32_t session_id,
                          const PlayerSession& session, std::string_view password);

// Applies the results of account jobs that have finished since the last call.
void apply_account_results(UdpServer& server);

// Carries out one console command on the worker thread.
void execute_console_command(UdpServer& server, ConsoleCommand command, std::atomic<bool>& stop_flag);

}  // namespace tovrik
