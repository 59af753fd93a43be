// Placeholder of the hosted server until its own module lands: no child is
// ever started.
#include "launcher/hosted_server.h"

namespace tovrik::launcher {

HostedServer::HostedServer() : console(std::make_shared<ConsoleLog>()) {}
HostedServer::~HostedServer() { stop_hosted_server(*this); }

bool poll_server_process(HostedServer& server) { return server.child.has_value(); }

void stop_hosted_server(HostedServer& server) {
  server.child.reset();
  server.stdin_fd.reset();
  server.started_at.reset();
}

}  // namespace tovrik::launcher
