// Placeholder of the relay client until its own module lands: the worker
// answers every request at once with each relay offline and no rows.
#include "launcher/master_client.h"

#include "launcher/builtin_relays.h"
#include "proto/text.h"

namespace tovrik::launcher {

void master_worker(Receiver<MasterRequest> requests, Sender<MasterQueryResult> replies) {
  while (true) {
    auto request = requests.recv();
    if (!request) return;
    MasterQueryResult result;
    for (const auto& relay : *request) result.relay_statuses.push_back(RelayStatus{relay.name, {}, false});
    replies.send(std::move(result));
  }
}

void request_master_refresh(const Sender<MasterRequest>& master_requests, bool& master_query_in_flight,
                            const std::vector<std::string>& custom_relays) {
  if (master_query_in_flight) return;
  MasterRequest relays;
  for (const auto& relay : kBuiltinRelays) relays.push_back({std::string(relay.name), std::string(relay.address)});
  for (std::size_t i = 0; i < custom_relays.size(); ++i) {
    auto address = text::trim(custom_relays[i]);
    if (!address.empty()) relays.push_back({"Custom " + std::to_string(i + 1), std::string(address)});
  }
  if (master_requests.send(std::move(relays))) master_query_in_flight = true;
}

}  // namespace tovrik::launcher
