/*
 * Decides which server entries a filter chip and a search text let through, and counts the entries
 * for each chip. passes_server_search joins the two tests and runs the cheap chip test first, so
 * the text search is skipped for entries the chip already rejects. The search folds only the
 * entry's text, so the caller must pass the query in lower case.
 */
#include "launcher/servers/server_filter.h"

#include <algorithm>
#include <cstring>

namespace tovrik::launcher {
namespace {

char lower_ascii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// True when `query` (already lower-cased) occurs in `text` with the ASCII
// letters of `text` taken in lower case; other bytes must match exactly.
// Works on the bytes in place, candidates found with memchr: the whole list
// is searched whenever the list, the chip or the query changes.
bool contains_folded(std::string_view text, std::string_view query) {
  if (query.empty()) return true;
  if (query.size() > text.size()) return false;
  const char first = query.front();
  const bool letter = first >= 'a' && first <= 'z';
  const char first_upper = letter ? static_cast<char>(first - 'a' + 'A') : first;
  const char* at = text.data();
  // Bounding the start this way keeps every hit[i] below inside the text, because i stays under
  // the query's length.
  const char* const last = text.data() + (text.size() - query.size());  // last possible start
  while (at <= last) {
    const std::size_t span = static_cast<std::size_t>(last - at) + 1;
    const char* hit = static_cast<const char*>(std::memchr(at, first, span));
    if (letter) {
      // The upper-case search covers only the bytes before the lower-case hit, so the earlier of
      // the two wins. For "ab" in "xAab", 'a' is found at 2, then 'A' at 1; that start fails on
      // its second byte, and the search goes on from 2 and matches.
      const std::size_t upper_span = hit ? static_cast<std::size_t>(hit - at) : span;
      if (const void* upper = std::memchr(at, first_upper, upper_span)) hit = static_cast<const char*>(upper);
    }
    if (hit == nullptr) return false;
    std::size_t i = 1;
    while (i < query.size() && lower_ascii(hit[i]) == query[i]) ++i;
    if (i == query.size()) return true;
    at = hit + 1;
  }
  return false;
}

bool matches_query(const ServerEntry& entry, std::string_view query) {
  if (query.empty()) return true;
  for (const std::string* field : {&entry.name, &entry.description, &entry.region, &entry.address, &entry.room_code})
    if (contains_folded(*field, query)) return true;
  return std::any_of(entry.tags.begin(), entry.tags.end(),
                     [&](const std::string& tag) { return contains_folded(tag, query); });
}

}  // namespace

bool passes_server_filter(const ServerEntry& entry, ServerFilter filter) {
  switch (filter) {
    case ServerFilter::All: return true;
    // A maximum of 0 is treated as 1, so an empty server that reports 0 of 0 has space, while 1 of
    // 0 does not.
    case ServerFilter::HasSpace: return entry.players < std::max<std::uint16_t>(entry.max_players, 1);
    case ServerFilter::NoPassword: return !entry.password_required;
    case ServerFilter::Dedicated: return entry.dedicated;
  }
  return true;
}

bool passes_server_search(const ServerEntry& entry, ServerFilter filter, std::string_view query) {
  return passes_server_filter(entry, filter) && matches_query(entry, query);
}

// The pointers refer into `entries` and are good only while that vector is neither changed nor
// destroyed.
std::vector<const ServerEntry*> filter_server_entries(const std::vector<ServerEntry>& entries,
                                                      ServerFilter filter, std::string_view query) {
  std::vector<const ServerEntry*> out;
  for (const auto& entry : entries) {
    if (passes_server_search(entry, filter, query)) out.push_back(&entry);
  }
  return out;
}

ServerFilterCounts count_server_entries(const std::vector<ServerEntry>& entries) {
  ServerFilterCounts counts;
  for (const auto& entry : entries) {
    ++counts.all;
    // The chips overlap, so one entry can raise several counts and they need not add up to `all`.
    if (passes_server_filter(entry, ServerFilter::HasSpace)) ++counts.has_space;
    if (passes_server_filter(entry, ServerFilter::NoPassword)) ++counts.no_password;
    if (passes_server_filter(entry, ServerFilter::Dedicated)) ++counts.dedicated;
    counts.players += entry.players;
  }
  return counts;
}

}  // namespace tovrik::launcher
