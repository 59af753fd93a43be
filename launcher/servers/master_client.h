// The launcher's public server list: the refresh request the UI thread
// sends, the master worker that queries every relay at once (one short-lived
// thread per relay), and the merge and order of their rows.
#pragma once

#include <compare>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "launcher/servers/relay_query.h"
#include "launcher/servers/server_list.h"
#include "platform/channel.h"

namespace tovrik::launcher {

// One refresh request: the relays to query, in order.
using RelayList = std::vector<RelayEndpoint>;

// The relays of a refresh: the three built-in ones, then each custom relay
// text, trimmed, named "Custom {n}" by its 1-based position in the list;
// blank texts and addresses already listed (ASCII letters compared without
// case) are left out.
RelayList master_relay_list(const std::vector<std::string>& custom_relays);

// Sends one refresh request unless one is outstanding; sets the in-flight
// flag when the worker took it. A worker that has ended leaves the flag clear.
void request_master_refresh(const Sender<RelayList>& master_requests, bool& master_query_in_flight,
                            const std::vector<std::string>& custom_relays);

// Body of the thread "tovrik-launcher-master" (the caller names it): answers
// every relay list with exactly one MasterQueryResult, and returns once the
// request channel is closed and drained.
void master_worker(Receiver<RelayList> requests, Sender<MasterQueryResult> replies);

// The query of one relay, as the worker runs it on each relay's thread.
using RelayQuery = std::function<RelayQueryOutcome(const RelayEndpoint&)>;
// Starts a thread running the body; nothing when the system refuses.
using QueryThreadStarter = std::function<std::optional<std::thread>(std::function<void()>)>;
std::optional<std::thread> start_query_thread(std::function<void()> body);

// One pass of the worker: every relay queried on its own thread at the same
// time, the rows merged and sorted. A relay whose thread could not be started
// gets an offline status and no rows; one whose query ended abnormally gets
// neither.
MasterQueryResult answer_master_request(const RelayList& relays, const RelayQuery& query = query_relay,
                                        const QueryThreadStarter& start = start_query_thread);

// One row per server: each row, in relay order and then in its relay's
// order, is matched against the rows kept so far by id, then address, then
// room code (ASCII letters without case), and the first kept row that
// matches in any of the three is the one; of two matching rows the one with
// the strictly lower ping (or the only ping) is kept in the earlier's place.
// The kept rows are indexed by those keys, so a row costs a few look-ups,
// not a pass over every row kept so far.
std::vector<ServerEntry> merge_server_entries(std::vector<std::vector<ServerEntry>> rows_per_relay);

// The order of the list: dedicated servers first, then more players, then
// lower ping (none counts as the largest), then name byte by byte.
std::weak_ordering compare_server_entries(const ServerEntry& a, const ServerEntry& b);

// A stable sort by compare_server_entries.
void sort_server_entries(std::vector<ServerEntry>& entries);

}  // namespace tovrik::launcher
