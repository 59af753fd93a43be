/*
 * Sends log lines to standard output and keeps the latest in a bounded history, cutting long ones
 * first.
 */
#include "server/log.h"

#include <cstdio>
#include <mutex>

#include "proto/text.h"

namespace tovrik {
namespace {

void write_line(std::FILE* stream, std::string_view line) {
  // Joins the text and its line end so that one fwrite carries the whole line.
  std::string out;
  out.reserve(line.size() + 1);
  out.append(line);
  out += '\n';
  std::fwrite(out.data(), 1, out.size(), stream);
  std::fflush(stream);
}

}  // namespace

void write_out_line(std::string_view line) { write_line(stdout, line); }
void write_err_line(std::string_view line) { write_line(stderr, line); }

void cut_log_line(std::string& line) {
  if (line.size() <= kMaxLogLineBytes) return;
  line.resize(text::cut_at_boundary(line, kMaxLogLineBytes).size());
  line += kLogLineCutMarker;
}

std::string_view log_line_part(std::string_view part) { return text::cut_at_boundary(part, kMaxLogLinePartBytes); }

void push_history(ServerState& state, std::string line) {
  // Cuts here as well, since callers can add to the history without printing.
  cut_log_line(line);
  while (state.history.size() >= kHistoryLines) state.history.pop_front();
  state.history.push_back(std::move(line));
}

void log_line(const ServerStateHandle& state, std::string line) {
  cut_log_line(line);
  write_out_line(line);
  // Taken only after printing, so a slow reader of the pipe does not make this call hold the mutex
  // while it waits.
  std::lock_guard<std::mutex> lock(state->mutex);
  push_history(state->state, std::move(line));
}

void log_line_locked(ServerState& state, std::string line) {
  cut_log_line(line);
  write_out_line(line);
  push_history(state, std::move(line));
}

}  // namespace tovrik
