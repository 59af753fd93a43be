/*
 * Builds the whole line first so that one fwrite hands it over, then flushes.
 */
#include "launcher/app/warning_log.h"

#include <cstdio>
#include <string>

namespace tovrik::launcher {

void log_warning(std::string_view text) {
  std::string line = "warning: ";
  line.append(text);
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace tovrik::launcher
