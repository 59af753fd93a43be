// The rows the Servers tab shows: the places in the server list of the
// entries that pass the filter chip and the search, in list order. The list
// is replaced only when a master reply is taken at the start of a frame, so
// the places stay good for the whole frame; they are worked out again only
// when the list, the chip or the search changes, not in every frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/servers/server_filter.h"
#include "launcher/servers/server_list.h"

namespace tovrik::launcher {

class VisibleServers {
 public:
  // Brings the rows up to date: `list_version` names the list (it changes
  // whenever the list is replaced), `query` is the trimmed, ASCII lower-cased
  // search text.
  void update(const std::vector<ServerEntry>& list, std::uint64_t list_version, ServerFilter filter,
              std::string_view query);

  // Places in the list, in list order.
  const std::vector<std::size_t>& rows() const { return rows_; }
  bool empty() const { return rows_.empty(); }

  // The first visible row (its place among the rows) whose entry has `id`.
  std::optional<std::size_t> find(const std::vector<ServerEntry>& list, const std::string& id) const;

  // How often the rows were worked out (once per change of list, chip or search).
  std::uint64_t computed() const { return computed_; }

 private:
  bool valid_ = false;
  std::uint64_t list_version_ = 0;
  ServerFilter filter_ = ServerFilter::All;
  std::string query_;
  std::vector<std::size_t> rows_;
  std::uint64_t computed_ = 0;
  // The last answer of find, kept while the rows stay the same.
  mutable std::string found_id_;
  mutable std::optional<std::size_t> found_;
  mutable bool found_valid_ = false;
};

}  // namespace tovrik::launcher
