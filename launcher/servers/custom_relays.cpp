#include "launcher/servers/custom_relays.h"

#include "launcher/servers/builtin_relays.h"
#include "proto/text.h"

namespace tovrik::launcher {

bool add_custom_relay(std::vector<std::string>& relays, std::string_view typed) {
  std::string_view relay = text::trim(typed);
  if (relay.empty()) return false;
  relays.emplace_back(relay);
  return true;
}

std::string builtin_relays_line() {
  std::string line = "Built-in relays: ";
  for (std::size_t i = 0; i < kBuiltinRelays.size(); ++i) {
    if (i > 0) line += " \xC2\xB7 ";  // middle dot
    line += kBuiltinRelays[i].name;
    line += " (";
    line += kBuiltinRelays[i].address;
    line += ")";
  }
  return line;
}

}  // namespace tovrik::launcher
