// What the Host tab's buttons and command line do to the launcher state:
// start and stop the hosted server, write server.toml, send a console line.
// Each tells the player the outcome through the status message.
#pragma once

#include <string_view>

#include "launcher/app/app.h"
#include "proto/error.h"

namespace tovrik::launcher {

// Why Start Server refuses while a saved host password cannot be opened.
inline constexpr std::string_view kUnopenedPasswordRefusal =
    "The saved host password could not be opened. Type it again, or clear it to host without a password.";

// Saves the profile quietly, then starts a server from a copy of the live
// host settings (later edits do not reach it). Refused while the saved host
// password cannot be opened and the host has neither typed nor cleared it.
Status start_hosted_server(LauncherApp& app);

// "Start Server": starts it and says so, or shows why not.
void host_start_server(LauncherApp& app);
// "Stop Server": stops it (waiting up to 1.5 s, then killing it); the log
// tells which of the two it was.
void host_stop_server(LauncherApp& app);
// "Write server.toml": writes the file for the live settings and saves the
// profile quietly, or shows the system's reason.
void host_write_server_toml(LauncherApp& app);
// The command line: takes the typed text out of the field and sends it.
void host_submit_command(LauncherApp& app);
// The console's quick command buttons ("status", "players", "reload"): sent
// as typed; a failure is not shown.
void host_quick_command(LauncherApp& app, std::string_view command);
// The console's "Clear": empties the log (a running server goes on writing).
void clear_host_console(LauncherApp& app);
// A hosted server that ended on its own (its port taken, a bad setting, a
// crash) is an error the player must see: once per exit, the status says so
// with the exit status, replacing a "Dedicated server started." of a server
// that ended straight away.
void report_hosted_server_exit(LauncherApp& app);

}  // namespace tovrik::launcher
