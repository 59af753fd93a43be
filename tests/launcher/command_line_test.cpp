// The launcher reads one option, `--capture-demo <path>`; everything else on
// its command line is ignored without a message.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/app/command_line.h"

namespace tovrik::launcher {
namespace {

// The arguments are views of string literals, which last for the whole run, so the table can hold
// them without owning any text.
struct Case {
  const char* what;
  std::vector<std::string_view> args;  // the first is the program path
  std::optional<std::string> capture_path;
};

TEST(LauncherCommandLine, OnlyTheExactOptionWithAFollowingArgumentSwitchesOnCapture) {
  // The search starts after the program path and compares whole arguments. Whatever follows the
  // first match is taken as the path, even "--verbose" or an empty string, and a match with
  // nothing after it gives no path.
  const std::vector<Case> cases = {
      {"no arguments", {"launcher"}, std::nullopt},
      {"option with its path", {"launcher", "--capture-demo", "out.png"}, "out.png"},
      {"option last", {"launcher", "--capture-demo"}, std::nullopt},
      {"path that looks like an option", {"launcher", "--capture-demo", "--verbose"}, "--verbose"},
      {"first occurrence counts", {"launcher", "--capture-demo", "a.png", "--capture-demo", "b.png"}, "a.png"},
      {"path attached with =", {"launcher", "--capture-demo=out.png"}, std::nullopt},
      {"other letter case", {"launcher", "--Capture-Demo", "out.png"}, std::nullopt},
      {"single hyphen", {"launcher", "-capture-demo", "out.png"}, std::nullopt},
      {"other arguments around it", {"launcher", "-x", "--capture-demo", "shot.png", "y"}, "shot.png"},
      {"unknown arguments only", {"launcher", "--help", "-v"}, std::nullopt},
      {"program path named like the option", {"--capture-demo", "out.png"}, std::nullopt},
      {"empty path", {"launcher", "--capture-demo", ""}, ""},
  };
  for (const auto& c : cases) {
    // Comparing optionals keeps an absent path apart from an empty one: the last row expects "",
    // which is not equal to nullopt.
    EXPECT_EQ(capture_path_from_args(c.args), c.capture_path) << c.what;
  }
}

}  // namespace
}  // namespace tovrik::launcher
