/*
 * Caches which list entries are visible and where a given id stands among them, so frames without
 * a change skip both searches.
 */
#include "launcher/servers/visible_servers.h"

namespace tovrik::launcher {

void VisibleServers::update(const std::vector<ServerEntry>& list, std::uint64_t list_version, ServerFilter filter,
                            std::string_view query) {
  if (valid_ && list_version == list_version_ && filter == filter_ && query == query_) return;
  valid_ = true;
  list_version_ = list_version;
  filter_ = filter;
  query_.assign(query);
  rows_.clear();
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (passes_server_search(list[i], filter, query)) rows_.push_back(i);
  }
  // The remembered place counts rows just replaced, so it must be dropped here.
  found_valid_ = false;
  ++computed_;
}

// A miss is remembered too. `list` must be the one last given to update, since the rows index into
// it.
std::optional<std::size_t> VisibleServers::find(const std::vector<ServerEntry>& list, const std::string& id) const {
  if (found_valid_ && found_id_ == id) return found_;
  found_.reset();
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    if (list[rows_[i]].id == id) {
      found_ = i;
      break;
    }
  }
  found_id_ = id;
  found_valid_ = true;
  return found_;
}

}  // namespace tovrik::launcher
