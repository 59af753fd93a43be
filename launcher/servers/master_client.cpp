#include "launcher/servers/master_client.h"

#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <utility>

#include "launcher/servers/builtin_relays.h"
#include "platform/threads.h"
#include "proto/text.h"

namespace tovrik::launcher {
namespace {

// E replaces K when only E has a ping, or both have one and E's is lower.
bool replaces(const ServerEntry& row, const ServerEntry& kept) {
  if (!row.ping_ms) return false;
  return !kept.ping_ms || *row.ping_ms < *kept.ping_ms;
}

std::uint32_t ping_key(const ServerEntry& entry) { return entry.ping_ms.value_or(0xFFFFFFFFu); }

// The kept rows by what a new row is matched on: the places of every id, of
// every non-empty address and of every non-empty room code (ASCII letters
// lower-cased), each list in increasing order. A kept row never moves, so the
// first kept row that matches a new one is the smallest place among its three
// keys' lists; a replacement takes the old row's keys out and puts the new
// row's in at the same place.
class KeptIndex {
 public:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  // What one row is matched on, folded once.
  struct Keys {
    explicit Keys(const ServerEntry& row)
        : id(row.id), address(text::ascii_lower(row.address)), room(text::ascii_lower(row.room_code)) {}
    const std::string& id;
    std::string address;
    std::string room;
  };

  // Room for `rows` keys of each kind, so the maps never grow in steps.
  explicit KeptIndex(std::size_t rows) {
    by_id_.reserve(rows);
    by_address_.reserve(rows);
    by_room_.reserve(rows);
  }

  std::size_t first_match(const Keys& keys) const {
    std::size_t first = first_of(by_id_, keys.id);
    if (!keys.address.empty()) first = std::min(first, first_of(by_address_, keys.address));
    if (!keys.room.empty()) first = std::min(first, first_of(by_room_, keys.room));
    return first;
  }

  void add(const Keys& keys, std::size_t place) {
    by_id_[keys.id].insert(place);
    if (!keys.address.empty()) by_address_[keys.address].insert(place);
    if (!keys.room.empty()) by_room_[keys.room].insert(place);
  }

  void remove(const Keys& keys, std::size_t place) {
    erase(by_id_, keys.id, place);
    if (!keys.address.empty()) erase(by_address_, keys.address, place);
    if (!keys.room.empty()) erase(by_room_, keys.room, place);
  }

 private:
  // One key's places in increasing order. Most keys have one, held without
  // a list of its own.
  class Places {
   public:
    std::size_t first() const { return first_; }
    void insert(std::size_t place) {
      if (first_ == kNone) {
        first_ = place;
        return;
      }
      if (place < first_) std::swap(place, first_);
      rest_.insert(std::lower_bound(rest_.begin(), rest_.end(), place), place);
    }
    void erase(std::size_t place) {
      if (place == first_) {
        if (rest_.empty()) {
          first_ = kNone;
        } else {
          first_ = rest_.front();
          rest_.erase(rest_.begin());
        }
        return;
      }
      auto at = std::lower_bound(rest_.begin(), rest_.end(), place);
      if (at != rest_.end() && *at == place) rest_.erase(at);
    }

   private:
    std::size_t first_ = kNone;
    std::vector<std::size_t> rest_;
  };
  using Map = std::unordered_map<std::string, Places>;

  static std::size_t first_of(const Map& map, const std::string& key) {
    auto it = map.find(key);
    return it == map.end() ? kNone : it->second.first();
  }
  static void erase(Map& map, const std::string& key, std::size_t place) {
    auto it = map.find(key);
    if (it != map.end()) it->second.erase(place);
  }

  Map by_id_, by_address_, by_room_;
};

}  // namespace

RelayList master_relay_list(const std::vector<std::string>& custom_relays) {
  RelayList relays;
  for (const auto& builtin : kBuiltinRelays)
    relays.push_back(RelayEndpoint{std::string(builtin.name), std::string(builtin.address)});
  for (std::size_t i = 0; i < custom_relays.size(); ++i) {
    const std::string_view address = text::trim(custom_relays[i]);
    if (address.empty()) continue;
    const bool listed = std::any_of(relays.begin(), relays.end(), [&](const RelayEndpoint& relay) {
      return text::equal_ignore_ascii_case(relay.address, address);
    });
    if (listed) continue;
    relays.push_back(RelayEndpoint{"Custom " + std::to_string(i + 1), std::string(address)});
  }
  return relays;
}

void request_master_refresh(const Sender<RelayList>& master_requests, bool& master_query_in_flight,
                            const std::vector<std::string>& custom_relays) {
  if (master_query_in_flight) return;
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
  std::vector<Slot> slots(relays.size());
  std::vector<std::thread> threads;
  threads.reserve(relays.size());
  for (std::size_t i = 0; i < relays.size(); ++i) {
    Slot* slot = &slots[i];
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
    if (!slot.outcome) continue;
    result.relay_statuses.push_back(std::move(slot.outcome->status));
    rows_per_relay.push_back(std::move(slot.outcome->rows));
  }
  result.servers = merge_server_entries(std::move(rows_per_relay));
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

std::vector<ServerEntry> merge_server_entries(std::vector<std::vector<ServerEntry>> rows_per_relay) {
  std::size_t rows_in_all = 0;
  for (const auto& rows : rows_per_relay) rows_in_all += rows.size();
  std::vector<ServerEntry> kept;
  kept.reserve(rows_in_all);
  KeptIndex index(rows_in_all);
  for (auto& rows : rows_per_relay) {
    for (auto& row : rows) {
      const KeptIndex::Keys keys(row);
      const std::size_t match = index.first_match(keys);
      if (match == KeptIndex::kNone) {
        index.add(keys, kept.size());
        kept.push_back(std::move(row));
      } else if (replaces(row, kept[match])) {
        index.remove(KeptIndex::Keys(kept[match]), match);
        index.add(keys, match);
        kept[match] = std::move(row);
      }
    }
  }
  return kept;
}

std::weak_ordering compare_server_entries(const ServerEntry& a, const ServerEntry& b) {
  if (a.dedicated != b.dedicated) return a.dedicated ? std::weak_ordering::less : std::weak_ordering::greater;
  if (a.players != b.players) return a.players > b.players ? std::weak_ordering::less : std::weak_ordering::greater;
  if (auto c = ping_key(a) <=> ping_key(b); c != 0) return c;
  // Byte order: std::string compares as unsigned char.
  const int c = a.name.compare(b.name);
  if (c != 0) return c < 0 ? std::weak_ordering::less : std::weak_ordering::greater;
  return std::weak_ordering::equivalent;
}

void sort_server_entries(std::vector<ServerEntry>& entries) {
  // A row is a few hundred bytes: sort their places, then move each row
  // once into its place.
  std::vector<std::size_t> order(entries.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return compare_server_entries(entries[a], entries[b]) < 0;
  });
  std::vector<ServerEntry> sorted;
  sorted.reserve(entries.size());
  for (std::size_t i : order) sorted.push_back(std::move(entries[i]));
  entries = std::move(sorted);
}

}  // namespace tovrik::launcher
