/*
 * Queries the relays for servers, one thread each, and folds the answers into one sorted list.
 * master_worker waits for a relay list, answer_master_request runs and joins the queries, then
 * merges and orders the rows on the worker's own thread. request_master_refresh feeds the worker
 * and uses a flag to hold back a second request while one is out; the flag is not cleared here.
 * Rows are merged in relay order, whatever order the threads finish in.
 */
#include "launcher/master_client.h"

#include <algorithm>
#include <cstdint>

#include "launcher/builtin_relays.h"
#include "platform/threads.h"
#include "proto/text.h"

namespace tovrik::launcher {
namespace {

// K matches E: same id, or E's address or room code equal to K's.
bool same_server(const ServerEntry& kept, const ServerEntry& row) {
  if (kept.id == row.id) return true;
  // Blank addresses and room codes are skipped, or unrelated rows lacking them would merge.
  if (!row.address.empty() && text::equal_ignore_ascii_case(kept.address, row.address)) return true;
  return !row.room_code.empty() && text::equal_ignore_ascii_case(kept.room_code, row.room_code);
}

// E replaces K when only E has a ping, or both have one and E's is lower.
bool replaces(const ServerEntry& row, const ServerEntry& kept) {
  // A row at 50 ms replaces a kept 80 ms; with equal pings, or no ping in the row, the earlier
  // entry stays.
  if (!row.ping_ms) return false;
  return !kept.ping_ms || *row.ping_ms < *kept.ping_ms;
}

// A missing ping counts as the largest number and so sorts last.
std::uint32_t ping_key(const ServerEntry& entry) { return entry.ping_ms.value_or(0xFFFFFFFFu); }

}  // namespace

RelayList master_relay_list(const std::vector<std::string>& custom_relays) {
  RelayList relays;
  for (const auto& builtin : kBuiltinRelays)
    relays.push_back(RelayEndpoint{std::string(builtin.name), std::string(builtin.address)});
  for (std::size_t i = 0; i < custom_relays.size(); ++i) {
    const std::string_view address = text::trim(custom_relays[i]);
    if (address.empty()) continue;
    // The list grows as it is searched, so a custom relay that repeats a builtin or an earlier
    // custom one is dropped.
    const bool listed = std::any_of(relays.begin(), relays.end(), [&](const RelayEndpoint& relay) {
      return text::equal_ignore_ascii_case(relay.address, address);
    });
    if (listed) continue;
    // The number is the place in the custom list, blanks and repeats included: after a blank first
    // entry, the second is Custom 2.
    relays.push_back(RelayEndpoint{"Custom " + std::to_string(i + 1), std::string(address)});
  }
  return relays;
}

void request_master_refresh(const Sender<RelayList>& master_requests, bool& master_query_in_flight,
                            const std::vector<std::string>& custom_relays) {
  if (master_query_in_flight) return;
  // A failed send leaves the flag clear, so the next call tries again.
  if (master_requests.send(master_relay_list(custom_relays))) master_query_in_flight = true;
}

std::optional<std::thread> start_query_thread(std::function<void()> body) {
  // Unnamed: a query thread keeps the name of the master worker that starts it.
  auto started = platform::start_thread({}, std::move(body));
  if (!started) return std::nullopt;
  return std::move(*started);
}

MasterQueryResult answer_master_request(const RelayList& relays, const RelayQuery& query,
                                        const QueryThreadStarter& start) {
  // Each thread fills its own slot; the join hands the slot back.
  struct Slot {
    bool started = false;
    std::optional<RelayQueryOutcome> outcome;
  };
  // Sized once and not resized after, since the threads hold pointers into it.
  std::vector<Slot> slots(relays.size());
  std::vector<std::thread> threads;
  // Reserved so that push_back need not allocate, and perhaps throw, while unjoined threads exist.
  threads.reserve(relays.size());
  for (std::size_t i = 0; i < relays.size(); ++i) {
    Slot* slot = &slots[i];
    // The relay is copied but query is borrowed, so the joins below must finish before this
    // function returns.
    auto thread = start([slot, relay = relays[i], &query] {
      try {
        slot->outcome = query(relay);
      } catch (...) {
        slot->outcome.reset();  // an abnormal end hands over nothing
      }
    });
    if (!thread) continue;
    slot->started = true;
    threads.push_back(std::move(*thread));
  }
  for (auto& thread : threads) thread.join();

  MasterQueryResult result;
  std::vector<std::vector<ServerEntry>> rows_per_relay;
  for (std::size_t i = 0; i < relays.size(); ++i) {
    Slot& slot = slots[i];
    if (!slot.started) {
      result.relay_statuses.push_back(RelayStatus{relays[i].name, std::nullopt, false});
      continue;
    }
    // A query that threw gets no status either, so there can be fewer statuses than relays.
    if (!slot.outcome) continue;
    result.relay_statuses.push_back(std::move(slot.outcome->status));
    rows_per_relay.push_back(std::move(slot.outcome->rows));
  }
  result.servers = merge_server_entries(rows_per_relay);
  sort_server_entries(result.servers);
  return result;
}

void master_worker(Receiver<RelayList> requests, Sender<MasterQueryResult> replies) {
  for (;;) {
    auto relays = requests.recv();
    if (!relays) return;
    (void)replies.send(answer_master_request(*relays));
  }
}

std::vector<ServerEntry> merge_server_entries(const std::vector<std::vector<ServerEntry>>& rows_per_relay) {
  std::vector<ServerEntry> kept;
  for (const auto& rows : rows_per_relay) {
    for (const auto& row : rows) {
      auto match = std::find_if(kept.begin(), kept.end(),
                                [&](const ServerEntry& k) { return same_server(k, row); });
      // Only the first match counts, and a replacement takes over its position.
      if (match == kept.end()) {
        kept.push_back(row);
      } else if (replaces(row, *match)) {
        *match = row;
      }
    }
  }
  return kept;
}

std::weak_ordering compare_server_entries(const ServerEntry& a, const ServerEntry& b) {
  // Dedicated first, then more players, lower ping and name: a dedicated server with 0 players
  // precedes a non-dedicated one with 8.
  if (a.dedicated != b.dedicated) return a.dedicated ? std::weak_ordering::less : std::weak_ordering::greater;
  if (a.players != b.players) return a.players > b.players ? std::weak_ordering::less : std::weak_ordering::greater;
  if (auto c = ping_key(a) <=> ping_key(b); c != 0) return c;
  // Byte order: std::string compares as unsigned char.
  const int c = a.name.compare(b.name);
  if (c != 0) return c < 0 ? std::weak_ordering::less : std::weak_ordering::greater;
  return std::weak_ordering::equivalent;
}

void sort_server_entries(std::vector<ServerEntry>& entries) {
  // Stable, so entries that compare equal keep their merged order.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const ServerEntry& a, const ServerEntry& b) { return compare_server_entries(a, b) < 0; });
}

}  // namespace tovrik::launcher
