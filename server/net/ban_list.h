// The bans a join request is checked against before any database work: every
// banned IP address and player UID with its reason, read from the database
// when the worker starts and kept up to date by every ban and unban of the
// run (also by a ban the database did not take, which holds in memory until
// the server stops). A join whose address has proved itself is checked
// against the database as well, so a ban written there by another program is
// seen too.
#pragma once

#include <string>
#include <unordered_map>

namespace tovrik {

struct UdpServer;

struct BanList {
  std::unordered_map<std::string, std::string> ips;   // IP text -> trimmed reason
  std::unordered_map<std::string, std::string> uids;  // player UID -> trimmed reason
};

// Reads the stored bans into the server's list. A part that cannot be read
// is reported with a "[db]" line and starts empty.
void load_ban_list(UdpServer& server);

}  // namespace tovrik
