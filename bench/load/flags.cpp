/*
 * Reads a command line as name and value pairs and hands each value to its flag's setter.
 */
#include "bench/load/flags.h"

#include <cstdlib>

namespace tovrik::bench {

// Setters run as the pairs are read, so a later bad pair returns false with the earlier values
// already set.
bool parse_flags(int argc, char** argv, const std::vector<Flag>& flags) {
  for (int i = 1; i < argc; i += 2) {
    if (i + 1 >= argc) return false;
    const std::string_view name = argv[i];
    const std::string value = argv[i + 1];
    const Flag* flag = nullptr;
    for (const Flag& f : flags)
      if (f.name == name) flag = &f;
    if (flag == nullptr) return false;
    if (flag->set_text) {
      flag->set_text(value);
      continue;
    }
    char* end = nullptr;
    const double v = std::strtod(value.c_str(), &end);
    if (value.empty() || *end != '\0' || v < flag->min || v > flag->max) return false;
    flag->set_number(v);
  }
  return true;
}

// The setters hold a reference to the settings, which must outlive the returned list.
std::vector<Flag> load_flags(LoadSettings& load) {
  return {{"--players", 1, 64, [&load](double v) { load.players = static_cast<int>(v); }},
          {"--rate", 1, 1000, [&load](double v) { load.rate_hz = static_cast<int>(v); }},
          {"--seconds", 1, 600, [&load](double v) { load.seconds = v; }}};
}

}  // namespace tovrik::bench
