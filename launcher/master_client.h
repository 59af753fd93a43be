// The relay client: the master worker thread and the refresh request.
#pragma once

#include <string>
#include <vector>

#include "launcher/server_list.h"
#include "platform/channel.h"

namespace tovrik::launcher {

using MasterRequest = std::vector<RelayEndpoint>;

// Body of the thread "tovrik-launcher-master": one MasterQueryResult per
// relay list received; returns when the request channel closes.
void master_worker(Receiver<MasterRequest> requests, Sender<MasterQueryResult> replies);

// Sends one refresh (the built-in relays, then the custom ones) unless a
// query is in flight; sets the flag when the request was delivered.
void request_master_refresh(const Sender<MasterRequest>& master_requests, bool& master_query_in_flight,
                            const std::vector<std::string>& custom_relays);

}  // namespace tovrik::launcher
