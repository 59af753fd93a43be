// A table of per-address records with a fixed number of places, for records
// that anybody on the network can make the server create (one per source
// address it has heard from). A new address takes the place of one of the
// oldest records once that record may be forgotten; when none of those may,
// the new address gets no record. Both cost a few steps, never a walk over
// the whole table, so a flood of new addresses costs the same per datagram
// whether the table is full or not.
#pragma once

#include <cstddef>
#include <deque>
#include <unordered_map>

namespace tovrik {

template <class Key, class Value, class Hash = std::hash<Key>>
class BoundedAddressTable {
 public:
  explicit BoundedAddressTable(std::size_t places) : places_(places) {}

  // The record of `key`, or nullptr.
  Value* find(const Key& key) {
    auto it = records_.find(key);
    return it == records_.end() ? nullptr : &it->second;
  }

  // The record of `key`, made (value-initialised) when there is none. In a
  // full table the oldest records are looked at, a few at most:
  // `forgettable(const Value&)` says whether one may go; one that may not
  // goes to the back of the line. nullptr when no place could be had.
  template <class Forgettable>
  Value* find_or_add(const Key& key, Forgettable&& forgettable) {
    if (Value* found = find(key)) return found;
    if (records_.size() >= places_) {
      bool freed = false;
      for (int looked = 0; looked < kOldestLookedAt && !order_.empty() && !freed; ++looked) {
        Key oldest = std::move(order_.front());
        order_.pop_front();
        auto it = records_.find(oldest);
        if (forgettable(static_cast<const Value&>(it->second))) {
          records_.erase(it);
          freed = true;
        } else {
          order_.push_back(std::move(oldest));
        }
      }
      if (!freed) return nullptr;
    }
    order_.push_back(key);
    return &records_.try_emplace(key).first->second;
  }

  std::size_t size() const { return records_.size(); }

 private:
  static constexpr int kOldestLookedAt = 4;

  std::size_t places_;
  std::unordered_map<Key, Value, Hash> records_;
  std::deque<Key> order_;  // every key of records_ once, oldest first
};

}  // namespace tovrik
