// Placeholders for the account gate and the console executor, which land in
// files of their own and replace this one. Until then account commands get
// no answer and the only console command carried out is `stop`.
#include "server/net/hooks.h"

namespace tovrik {

void handle_register_command(UdpServer&, const platform::SocketAddr&, std::uint32_t, const PlayerSession&,
                             std::string_view) {}

void handle_login_command(UdpServer&, const platform::SocketAddr&, std::uint32_t, const PlayerSession&,
                          std::string_view) {}

void apply_account_results(UdpServer&) {}

void execute_console_command(UdpServer&, ConsoleCommand command, std::atomic<bool>& stop_flag) {
  if (command.is<ConsoleCommand::Stop>()) stop_flag.store(true);
}

}  // namespace tovrik
