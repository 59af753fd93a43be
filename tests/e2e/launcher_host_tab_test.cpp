// The Host tab in the real launcher window: "Write server.toml", Start with
// the real tovrik-server, its console in the tab, a command typed into the
// command line and answered, Stop; and a server still running when the
// window closes is stopped with it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "launcher/app/host_server_actions.h"
#include "launcher/host/hosted_server.h"
#include "launcher/model/field_bounds.h"
#include "launcher/model/host_password.h"
#include "platform/udp.h"
#include "tests/support/e2e/host_folder.h"
#include "tests/support/e2e/launcher_window.h"
#include "tests/support/unit/paths.h"
#include "tests/support/unit/temp_home.h"

namespace tovrik::testing {
namespace {

namespace fs = std::filesystem;

// A profile with these host settings (`stored_password`, when given, as the
// password's stored form).
std::string profile_with(const launcher::HostServerConfig& config,
                         std::optional<std::string> stored_password = std::nullopt) {
  std::string text = hosting_profile_json(config, "Host Tester");
  if (!stored_password) return text;
  auto profile = nlohmann::ordered_json::parse(text);
  profile["host_config"]["password"] = *stored_password;
  return profile.dump(2);
}

// A profile whose host settings start the real server in `folder`.
std::string profile_for(const HostFolder& folder) { return profile_with(folder.server_config()); }

constexpr std::string_view kLinePrefix = "host_console_line ";

// The first console line on screen that starts with `prefix`.
std::optional<std::string> console_line(LauncherWindow& window, std::string_view prefix,
                                        std::chrono::milliseconds timeout = 10s) {
  auto key = window.wait_for_key_prefix(std::string(kLinePrefix) + std::string(prefix), timeout);
  if (!key) return std::nullopt;
  return key->substr(kLinePrefix.size());
}

bool shows(LauncherWindow& window, std::string_view key) { return window.wait_for_widget(key, 10s).has_value(); }

// Closes the window as its close box would; the launcher exits with 0.
void expect_clean_close(LauncherWindow& window) {
  window.close();
  auto status = window.wait_exit();
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, exited_with(0)) << describe(*status);
}

TEST(HostTab, StartCommandAndStopTheRealServer) {
  if (!loopback_only()) GTEST_SKIP() << "the launcher queries the built-in relays: needs the loopback-only namespace";
  HostingLauncher hosting(profile_for);
  auto& [folder, window] = hosting;

  ASSERT_TRUE(window.click_settled("Host"));
  ASSERT_TRUE(shows(window, "Start Server"));
  EXPECT_TRUE(shows(window, "STOPPED"));
  EXPECT_FALSE(window.widget_map()->has("status")) << "quick commands only while running";

  const fs::path toml = folder.dir() / "conf/server.toml";
  ASSERT_TRUE(window.click_settled("Write server.toml"));
  ASSERT_TRUE(shows(window, "status: Wrote " + toml.string()));
  struct stat st {};
  ASSERT_EQ(::stat(toml.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_TRUE(processes_working_in(folder.dir()).empty());

  ASSERT_TRUE(window.click_settled("Start Server"));
  ASSERT_TRUE(shows(window, "Stop Server"));
  EXPECT_TRUE(shows(window, "status: Dedicated server started."));
  EXPECT_TRUE(window.wait_for_key_prefix("RUNNING  "));
  EXPECT_TRUE(console_line(window, "[launcher] Started " + (folder.dir() / "tovrik-server").string()));
  ASSERT_TRUE(console_line(window, "[tovrik-server] v")) << "no banner";
  const auto servers = processes_working_in(folder.dir());
  ASSERT_EQ(servers.size(), 1u);

  ASSERT_TRUE(window.click_settled("host_console_input"));
  window.type_text("status");
  window.press_key("Return");
  EXPECT_TRUE(console_line(window, "> status"));
  ASSERT_TRUE(console_line(window, "[status] 'Host Test' addr=127.0.0.1:")) << "no status reply";
  // The field keeps the focus after Enter: the next command is typed at once.
  window.type_text("players");
  window.press_key("Return");
  EXPECT_TRUE(console_line(window, "> players"));
  EXPECT_TRUE(console_line(window, "[players] "));

  window.save_screenshot_if_asked("host-tab-running.png");
  // Read with the map of the frame shown: a line arriving in between grows
  // the box, and its old bottom corner is then the input field's outline.
  auto view = window.still_screenshot();
  ASSERT_TRUE(view);
  auto log = view->second.find("host_console_scroll");
  ASSERT_TRUE(log);
  EXPECT_EQ(view->first.rgb_at(log->x0 + 4, log->y1 - 4), 0x0b0f15u) << "console fill";

  ASSERT_TRUE(window.click_settled("Stop Server"));
  ASSERT_TRUE(shows(window, "Start Server"));
  EXPECT_TRUE(shows(window, "status: Dedicated server stopped."));
  EXPECT_TRUE(shows(window, "STOPPED"));
  EXPECT_TRUE(console_line(window, "[launcher] Dedicated server stopped cleanly."));
  EXPECT_FALSE(process_exists(servers.front()));

  expect_clean_close(window);
}

// A server that cannot bind its port exits at once: the status says so as
// an Error with its exit status (not "Dedicated server started."), the tab
// shows it stopped, and the console keeps the server's reason and the exit.
TEST(HostTab, AServerThatEndsOnItsOwnIsAnError) {
  if (!loopback_only()) GTEST_SKIP() << "the launcher queries the built-in relays: needs the loopback-only namespace";
  auto taken = platform::UdpSocket::bind(*platform::SocketAddr::parse("127.0.0.1:0"));
  ASSERT_TRUE(taken.ok());
  HostFolder folder;
  launcher::HostServerConfig config = folder.server_config();
  config.bind_addr = taken->local_addr()->to_string();
  LauncherWindow window({.profile_json = profile_with(config)});

  ASSERT_TRUE(window.click_settled("Host"));
  ASSERT_TRUE(window.click_settled("Start Server"));
  auto exit_line = console_line(window, "[launcher] Server exited with status: ");
  ASSERT_TRUE(exit_line);
  const std::string status = exit_line->substr(std::string("[launcher] Server exited with status: ").size());
  EXPECT_NE(status, "exit code: 0");
  EXPECT_TRUE(shows(window, "status: Dedicated server exited with status: " + status));
  EXPECT_TRUE(shows(window, "Start Server"));
  EXPECT_TRUE(shows(window, "STOPPED"));
  window.move_pointer(5, 5);  // more frames: the error is what stays
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(window.widget_map()->has("status: Dedicated server started."));
  EXPECT_TRUE(window.widget_map()->has("status: Dedicated server exited with status: " + status));
  EXPECT_TRUE(window.wait_for_key_prefix(std::string(kLinePrefix) + "[stderr] "));

  window.close();
  EXPECT_TRUE(window.wait_exit());
}

TEST(HostTab, ClosingTheWindowStopsARunningServer) {
  if (!loopback_only()) GTEST_SKIP() << "the launcher queries the built-in relays: needs the loopback-only namespace";
  HostingLauncher hosting(profile_for);
  auto& [folder, window] = hosting;

  ASSERT_TRUE(window.click_settled("+ Host Server"));
  const std::string written_by_test = read_file(window.profile_path());
  ASSERT_TRUE(window.click_settled("Start Server"));
  ASSERT_TRUE(console_line(window, "[tovrik-server] v")) << "no banner";
  // Start saved the profile first (the launcher writes every key).
  const std::string saved = read_file(window.profile_path());
  EXPECT_NE(saved, written_by_test);
  EXPECT_NE(saved.find("\"favorite_servers\""), std::string::npos);
  const auto servers = processes_working_in(folder.dir());
  ASSERT_EQ(servers.size(), 1u);

  expect_clean_close(window);
  EXPECT_FALSE(process_exists(servers.front()));
  EXPECT_TRUE(processes_working_in(folder.dir()).empty());
}

// A server line far longer than a draw list holds is drawn cut, with its
// mark, and the window goes on.
TEST(HostTab, AHugeOutputLineIsShownCut) {
  if (!loopback_only()) GTEST_SKIP() << "the launcher queries the built-in relays: needs the loopback-only namespace";
  HostingLauncher hosting([](const HostFolder& folder) {
    return profile_with(
        folder.stand_in_config("chatty", "head -c 16500 /dev/zero | tr '\\0' a; echo; echo done; read line"));
  });
  LauncherWindow& window = hosting.window;
  ASSERT_TRUE(window.click_settled("+ Host Server"));
  ASSERT_TRUE(window.click_settled("Start Server"));
  ASSERT_TRUE(console_line(window, "done"));
  EXPECT_TRUE(console_line(window, std::string(4096, 'a') + std::string(launcher::kConsoleCutMark)));
  window.move_pointer(300, 300);  // a few more frames with the line on screen
  ASSERT_TRUE(window.click_settled("Stop Server"));
  expect_clean_close(window);
}

// A text field takes no more than its bound: a paste past it is refused (so
// no profile the launcher could not read back comes of it), one that fits
// goes in.
TEST(HostTab, APastePastTheFieldsBoundIsRefused) {
  if (!loopback_only()) GTEST_SKIP() << "the launcher queries the built-in relays: needs the loopback-only namespace";
  HostingLauncher hosting(profile_for);
  auto& [folder, window] = hosting;
  ASSERT_TRUE(window.click_settled("+ Host Server"));
  ASSERT_TRUE(window.click_settled("Description"));
  auto description = [&] {
    auto json = nlohmann::json::parse(read_file(window.profile_path()), nullptr, false);
    if (!json.is_object() || !json.contains("host_config")) return std::string();
    return json["host_config"].value("description", std::string());
  };
  ASSERT_TRUE(window.set_clipboard_text(std::string(launcher::kMaxNoteFieldBytes + 1, 'x')));
  window.press_key("ctrl+v");
  ASSERT_TRUE(window.set_clipboard_text(" Pasted"));
  window.press_key("ctrl+v");
  ASSERT_TRUE(window.wait_for([&] { return description().find("Pasted") != std::string::npos; }, 10s))
      << description().size() << " bytes";
  EXPECT_EQ(description().find("xxxx"), std::string::npos);
  EXPECT_LE(description().size(), launcher::kMaxNoteFieldBytes);
  expect_clean_close(window);
}

// A saved password that cannot be opened (its key lost or replaced) is not
// an open server: the tab says so beside the field, and Start Server refuses
// until the host types a password or clears the field.
TEST(HostTab, ASavedPasswordThatCannotBeOpenedStopsTheStart) {
  if (!loopback_only()) GTEST_SKIP() << "the launcher queries the built-in relays: needs the loopback-only namespace";
  HostFolder folder;
  std::string sealed;
  {
    TempHome elsewhere;  // sealed under a key the launcher never sees
    auto protected_text = launcher::protect_host_password("secret");
    ASSERT_TRUE(protected_text);
    sealed = *protected_text;
  }
  LauncherWindowOptions options;
  options.profile_json = profile_with(folder.server_config(), sealed);
  LauncherWindow window(options);

  constexpr const char* kNote = "The saved password could not be opened: type it again, or clear it.";
  ASSERT_TRUE(window.click_settled("+ Host Server"));
  ASSERT_TRUE(shows(window, kNote));
  ASSERT_TRUE(window.click_settled("Start Server"));
  EXPECT_TRUE(shows(window, "status: " + std::string(launcher::kUnopenedPasswordRefusal)));
  window.save_screenshot_if_asked("host-tab-unopened-password.png");
  EXPECT_TRUE(processes_working_in(folder.dir()).empty());

  ASSERT_TRUE(window.click_settled("Password (opt)"));
  window.type_text("fresh");
  ASSERT_TRUE(window.wait_for([&] {
    auto map = window.widget_map();
    return map && !map->has(kNote);
  }));
  ASSERT_TRUE(window.click_settled("Start Server"));
  ASSERT_TRUE(shows(window, "Stop Server"));
  EXPECT_NE(read_file(folder.dir() / "conf/server.toml").find("password = \"fresh\""), std::string::npos);
  expect_clean_close(window);
}

// A launcher asked to end by a signal stops its server as closing the window
// does; one killed outright, which runs nothing more, leaves the server its
// parent-death signal (SIGTERM: the server still ends cleanly).
TEST(HostTab, ALauncherEndedBySignalLeavesNoServerBehind) {
  if (!loopback_only()) GTEST_SKIP() << "the launcher queries the built-in relays: needs the loopback-only namespace";
  for (int sig : {SIGTERM, SIGHUP, SIGKILL}) {
    SCOPED_TRACE(sig);
    HostingLauncher hosting(profile_for);
    auto& [folder, window] = hosting;
    ASSERT_TRUE(window.click_settled("+ Host Server"));
    ASSERT_TRUE(window.click_settled("Start Server"));
    ASSERT_TRUE(console_line(window, "[tovrik-server] v")) << "no banner";
    const auto servers = processes_working_in(folder.dir());
    ASSERT_EQ(servers.size(), 1u);

    ASSERT_TRUE(window.send_signal(sig));
    auto status = window.wait_exit();
    ASSERT_TRUE(status);
    if (sig != SIGKILL) {
      EXPECT_EQ(*status, exited_with(0)) << describe(*status);
    }
    EXPECT_TRUE(wait_until_ended(servers.front())) << "the hosted server outlived the launcher";
  }
}

}  // namespace
}  // namespace tovrik::testing
