// The server's log: every line goes to standard output at once (the launcher
// reads it through a pipe) and into the shared state's history of the last
// kHistoryLines lines. Every line is cut to kMaxLogLineBytes first.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>

#include "proto/error.h"
#include "server/net/limits.h"
#include "server/state.h"

namespace tovrik {

inline constexpr std::size_t kHistoryLines = 256;

// What a cut log line ends with.
inline constexpr std::string_view kLogLineCutMarker = " [line cut at 4096 bytes]";
static_assert(kMaxLogLineBytes == 4096, "the marker names the bound");

// Writes one line and its line end to standard output (or error) and flushes
// it at once. A failed write (a closed pipe) is ignored.
void write_out_line(std::string_view line);
void write_err_line(std::string_view line);

// Cuts the line to kMaxLogLineBytes and appends the marker, when it is longer.
void cut_log_line(std::string& line);

// A part of a log line, cut early (to kMaxLogLinePartBytes) so that building
// the line never copies more than a log line can hold; the line built from it
// still gets its marker.
std::string_view log_line_part(std::string_view part);

// Appends a line (cut as a log line) to the history, dropping the oldest when
// kHistoryLines are held. The caller holds the lock.
void push_history(ServerState& state, std::string line);

// Prints the line (cut as a log line) on standard output (one write), then
// adds it to the history under the lock. The caller must not hold the lock.
void log_line(const ServerStateHandle& state, std::string line);
// The same for a caller that holds the lock.
void log_line_locked(ServerState& state, std::string line);

// A text part of a log line cut early (log_line_part); other parts as they are.
template <class Part>
decltype(auto) bounded_log_part(const Part& part) {
  if constexpr (std::is_convertible_v<const Part&, std::string_view>) {
    return log_line_part(std::string_view(part));
  } else {
    return (part);
  }
}

// log_line for code that must not throw (code running inside the Lua state):
// builds the line from its parts, copying no more of a text than a log line
// holds, and never lets an exception out (a line that cannot be built is
// lost).
template <class... Parts>
void log_line_noexcept(const ServerStateHandle& state, const Parts&... parts) noexcept {
  try {
    log_line(state, cat(bounded_log_part(parts)...));
  } catch (...) {
  }
}

}  // namespace tovrik
