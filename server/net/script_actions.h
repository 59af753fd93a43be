// Carrying out what scripts asked for. Lua code never touches the network: an
// API call queues a ScriptAction in the shared state, and whoever called into
// Lua (the tick, a datagram's events or command, a join, a session end) runs
// apply_script_actions afterwards.
#pragma once

namespace tovrik {

struct UdpServer;

// Takes the whole script-action queue and carries the actions out in queue
// order. A kick or ban ends the session, whose playerLeave handlers may queue
// more: those are carried out at once, before the rest of this queue.
void apply_script_actions(UdpServer& server);

}  // namespace tovrik
