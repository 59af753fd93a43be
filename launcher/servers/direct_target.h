// What the player types into the direct-connect box: an address (with or
// without a port) or a peer-hosted lobby's room code, turned into a server
// entry that joins like any row of the list.
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "launcher/servers/server_list.h"

namespace tovrik::launcher {

// The dedicated server's default port, added to an address typed without one.
inline constexpr std::string_view kDefaultServerPort = "27025";

struct DirectTarget {
  struct Room {
    std::string code;  // display form "ABC-DEF"
    std::string password;
  };
  struct Address {
    std::string address;  // always with a port
    std::string password;
  };
  struct Rejected {
    std::string message;
  };
  std::variant<Room, Address, Rejected> value;
};

// Reads the typed target and password. Blank input is the only rejection.
DirectTarget parse_direct_target(std::string_view target_text, std::string_view password_text);

// The synthetic server entry for a Room or Address target and the password to
// join with. Must not be given a Rejected target.
struct DirectJoin {
  ServerEntry entry;
  std::string password;
};
DirectJoin direct_join_entry(DirectTarget target);

}  // namespace tovrik::launcher
