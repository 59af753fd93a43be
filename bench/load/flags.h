// The command lines of the benchmarks: "--name value" pairs, each value a
// number within its flag's range (or, for a text flag, any text). Anything
// else is an error, and the program prints its usage.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "bench/load/load_driver.h"

namespace tovrik::bench {

struct Flag {
  std::string_view name;  // with its "--"
  double min = 0;
  double max = 0;
  std::function<void(double)> set_number{};              // a number flag
  std::function<void(const std::string&)> set_text{};  // a text flag (no range)
};

// True when every argument was a known flag with a valid value.
bool parse_flags(int argc, char** argv, const std::vector<Flag>& flags);

// The flags of a load run: --players N (1 to 64), --rate R (1 to 1000
// states a second), --seconds T (1 to 600).
std::vector<Flag> load_flags(LoadSettings& load);

}  // namespace tovrik::bench
