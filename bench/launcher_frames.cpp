// Frame benchmark of the launcher window.
//
// Part one draws the window's own code without a window (the toolkit with
// the launcher's fonts and theme, a 1280x800 display) on the Servers tab
// with 100, 1,000, 10,000, 50,000 and 100,000 rows: the time of the master
// worker's merge and sort of such a reply (the median of three), and the
// whole frame's work (every step of the frame update up to finished draw
// lists), median and p99, once with every row visible and once with a
// search, each with its ratio to the 100-row case, and the process's
// resident memory.
//
// Part two runs the real launcher on a virtual display: the time from its
// start to its first drawn frame, and its CPU use and frames shown over
// 10 s while idle, while a hosted server prints 100 lines a second into the
// Host tab, and on the Servers tab while that server goes on printing. The
// launcher asks its built-in relays too, so this part runs only in the
// loopback-only namespace that scripts/run-bench.sh makes.
//
//   launcher_frames [--frames N]       frames timed per case (default 1000)
//   launcher_frames --console-lines R  the hosted stand-in: prints R lines a
//                                      second until "stop" or the end of input
#include <malloc.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <imgui.h>
#include <nlohmann/json.hpp>

#include "bench/launcher/headless_frames.h"
#include "bench/launcher/sample_rows.h"
#include "bench/launcher/window_probe.h"
#include "bench/load/proc_stats.h"
#include "launcher/app/app.h"
#include "launcher/model/host_config.h"
#include "launcher/servers/master_client.h"
#include "launcher/servers/server_filter.h"
#include "platform/process.h"
#include "proto/text.h"
#include "tests/support/e2e/host_folder.h"
#include "tests/support/e2e/launcher_window.h"
#include "tests/support/e2e/server_process.h"
#include "tests/support/unit/fake_relay.h"
#include "tests/support/unit/paths.h"
#include "tests/support/unit/server_listing.h"

namespace {

using namespace tovrik;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using nlohmann::json;

constexpr float kWindowWidth = 1280, kWindowHeight = 800;  // the window's size when it opens

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Spread {
  double median = 0, p99 = 0;
};

Spread spread_of(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  auto at = [&](double q) {
    const auto rank = static_cast<std::size_t>(std::ceil(q * static_cast<double>(samples.size())));
    return samples[std::clamp<std::size_t>(rank, 1, samples.size()) - 1];
  };
  return {at(0.5), at(0.99)};
}

// ---- part one: the Servers tab's frame work, without a window ----

struct TabCase {
  const char* name;
  std::string search;
};

std::string ratio(double value, double base) {
  if (base <= 0) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.1fx", value / base);
  return text;
}

void time_servers_tab(bench::HeadlessFrames& frames, launcher::LauncherApp& app, int frame_count) {
  std::printf("Servers tab, frame work without a window (%d frames per case, %gx%g; CPU time of the "
              "drawing thread, and the wall clock's p99; ratios to the 100-row case of this run):\n",
              frame_count, double(kWindowWidth), double(kWindowHeight));
  std::printf("| rows | case | visible | merge+sort ms (per reply) | ratio | frame median / p99 ms | p99 ratio | "
              "frame p99 wall ms | vertices | resident MB |\n|---|---|---|---|---|---|---|---|---|---|\n");
  double base_merge = 0;
  double base_p99[2] = {0, 0};
  for (std::size_t count : {100u, 1000u, 10000u, 50000u, 100000u}) {
    // The median of three merges of the same reply: one merge is short
    // enough for a single measurement to carry the machine's noise.
    std::vector<double> merge_runs;
    std::vector<launcher::ServerEntry> merged;
    for (int run = 0; run < 3; ++run) {
      auto per_relay = bench::sample_rows_per_relay(count);
      // The previous run's list is let go of before the clock starts: its
      // freeing is no part of a merge.
      merged.clear();
      merged.shrink_to_fit();
      const double sort_start = bench::thread_cpu_ms();
      merged = launcher::merge_server_entries(std::move(per_relay));
      launcher::sort_server_entries(merged);
      merge_runs.push_back(bench::thread_cpu_ms() - sort_start);
    }
    std::sort(merge_runs.begin(), merge_runs.end());
    const double merge_ms = merge_runs[1];
    // The replies of the first two runs are gone: their pages go back to the
    // system, so the resident figure is that of one list, as in the launcher.
    ::malloc_trim(0);
    if (count == 100) base_merge = merge_ms;
    bench::replace_server_list(app, std::move(merged));
    app.servers_view.selected_server_id.reset();

    int which = 0;
    for (const TabCase& c : {TabCase{"all rows", ""}, TabCase{"search \"drift\"", "drift"}}) {
      app.servers_view.search_text = c.search;
      const std::string query = text::ascii_lower(text::trim(app.servers_view.search_text));
      const std::size_t visible_count =
          launcher::filter_server_entries(app.model.server_list, app.servers_view.server_filter, query).size();
      std::vector<double> frame_ms, wall_ms;
      int vertices = 0;
      for (int i = 0; i < 30; ++i) frames.run_frame(app);  // settle: storage grown, selection made
      for (int i = 0; i < frame_count; ++i) {
        const bench::FrameWork work = frames.run_frame(app);
        frame_ms.push_back(work.cpu_ms);
        wall_ms.push_back(work.wall_ms);
        vertices = std::max(vertices, work.vertices);
      }
      const Spread frame = spread_of(frame_ms), wall = spread_of(wall_ms);
      if (count == 100) base_p99[which] = frame.p99;
      std::printf("| %zu | %s | %zu | %.1f | %s | %.3f / %.3f | %s | %.3f | %d | %.0f |\n", count, c.name,
                  visible_count, merge_ms, ratio(merge_ms, base_merge).c_str(), frame.median, frame.p99,
                  ratio(frame.p99, base_p99[which]).c_str(), wall.p99, vertices, bench::resident_mb());
      std::fflush(stdout);
      ++which;
    }
  }
  app.servers_view.search_text.clear();
}

// The Host tab with a full console log (800 lines), as while a hosted server
// keeps printing; the server itself is not running here.
void time_host_tab(bench::HeadlessFrames& frames, launcher::LauncherApp& app, int frame_count) {
  app.window.current_tab = launcher::LauncherTab::Host;
  for (unsigned long n = 1; n <= launcher::ConsoleLog::kMaxLines; ++n) {
    app.workers.hosted_server.console->push_console_line(
        "[server] tick " + std::to_string(n) + ": 0 players online, world 12:00, autosave in 42s");
  }
  for (int i = 0; i < 30; ++i) frames.run_frame(app);
  std::vector<double> frame_ms, wall_ms;
  int vertices = 0;
  for (int i = 0; i < frame_count; ++i) {
    const bench::FrameWork work = frames.run_frame(app);
    frame_ms.push_back(work.cpu_ms);
    wall_ms.push_back(work.wall_ms);
    vertices = std::max(vertices, work.vertices);
  }
  const Spread frame = spread_of(frame_ms), wall = spread_of(wall_ms);
  std::printf("\nHost tab with 800 console lines, frame work without a window: median %.3f ms, p99 %.3f ms "
              "(wall clock p99 %.3f ms), %d vertices\n", frame.median, frame.p99, wall.p99, vertices);
  app.workers.hosted_server.console->clear();
  app.window.current_tab = launcher::LauncherTab::Servers;
}

// ---- part two: the real launcher on a virtual display ----

tvrl::ServerListing relay_listing(std::uint64_t id, const char* name, std::uint16_t players, const char* tags) {
  return testing::server_listing({.id = id, .name = name, .flags = tvrl::kListingDedicated | tvrl::kListingLuaResources,
                                  .players = players, .max_players = 32, .region = tvrl::kRegionEuCentral,
                                  .tags = tags, .addr = "127.0.0.1:" + std::to_string(27030 + id)});
}

testing::RelayScript relay_script(std::vector<tvrl::ServerListing> listings) {
  testing::RelayScript script;
  script.pong = testing::RelayScript::PongWay::AtOnce;
  script.pages.push_back({0, 1, std::move(listings)});
  return script;
}

json base_profile(const std::vector<std::string>& relays) {
  return json{{"display_name", "Bench Player"},
              {"player_uid", "0123456789abcdef0123456789abcdef"},
              {"custom_relays", relays},
              {"auto_check_updates", false}};
}

// The launcher's widget map frame number (0 without one).
unsigned long frame_number(testing::LauncherWindow& window) {
  auto map = window.widget_map();
  return map ? map->frame : 0;
}

void report_cpu(const char* what, testing::LauncherWindow& window, std::chrono::seconds span) {
  const auto frames_before = frame_number(window);
  const auto share = bench::cpu_share_over(window.pid(), span);
  const auto frames = frame_number(window) - frames_before;
  if (!share) {
    std::printf("  %s: the launcher's CPU could not be read\n", what);
    return;
  }
  std::printf("  %s: %.2f %% of a core over %lld s (%.2f %% in the software rasteriser's threads), "
              "%lu frames drawn\n",
              what, share->total * 100, static_cast<long long>(span.count()), share->rasteriser * 100, frames);
}

void time_window(const std::string& self) {
  std::printf("\nThe launcher on a virtual display (1920x1080, Mesa's software renderer):\n");
  testing::FakeRelay first(relay_script({relay_listing(1, "Coastal Metro Roleplay", 24, "roleplay, economy"),
                                         relay_listing(2, "Midnight Drift Park", 18, "drift, racing")}));
  testing::FakeRelay second(relay_script({relay_listing(3, "Crew Night Sandbox", 6, "sandbox")}));
  const json profile = base_profile({first.address(), second.address()});

  auto display = bench::VirtualDisplay::start();
  if (!display) {
    std::printf("  no virtual display: %s\n", display.error().chain().c_str());
    return;
  }
  std::vector<double> first_frames;
  for (int run = 0; run < 5; ++run) {
    const fs::path home = testing::make_temp_dir("tovrik-bench-start");
    fs::create_directories(home / "config/tovrik-online");
    testing::write_file(home / "config/tovrik-online/tovrik_online_profile.json", profile.dump(2));
    auto took = bench::time_to_first_frame(*display, testing::launcher_binary(), home);
    std::error_code ec;
    fs::remove_all(home, ec);
    if (!took) {
      std::printf("  first frame: %s\n", took.error().chain().c_str());
      return;
    }
    first_frames.push_back(took->count());
  }
  std::sort(first_frames.begin(), first_frames.end());
  std::printf("  start to first drawn frame: median %.0f ms, slowest %.0f ms (5 starts)\n", first_frames[2],
              first_frames.back());

  {
    testing::LauncherWindowOptions options;
    options.profile_json = profile.dump(2);
    testing::LauncherWindow window(options);
    window.wait_for_widget("row:ded:0000000000000003", 10s);
    if (!window.wait_until_still(1500ms, 20s)) std::printf("  (the idle window kept drawing)\n");
    report_cpu("idle, nothing changing", window, 10s);
  }

  {
    testing::HostFolder folder;
    const auto host = launcher::host_config_to_json(
        folder.stand_in_config("console-lines", "exec '" + self + "' --console-lines 100"));
    if (!host) {
      std::printf("  host settings: %s\n", host.error().chain().c_str());
      return;
    }
    json hosting = profile;
    hosting["host_config"] = json::parse(host->dump());
    testing::LauncherWindowOptions options;
    options.profile_json = hosting.dump(2);
    testing::LauncherWindow window(options);
    bool started = window.click("Host") && window.wait_for_widget("Start Server", 10s) &&
                   window.click("Start Server") && window.wait_for_widget("Stop Server", 10s);
    if (!started) {
      std::printf("  hosted server: the Host tab did not start it\n");
      return;
    }
    std::this_thread::sleep_for(9s);  // the log fills up to its 800 lines
    report_cpu("Host tab, hosted server printing 100 lines a second", window, 10s);
    if (!window.click("Servers") || !window.wait_for_widget("search", 10s)) {
      std::printf("  hosted server: the Servers tab did not open\n");
      return;
    }
    std::this_thread::sleep_for(2s);
    report_cpu("Servers tab, the same server printing on", window, 10s);
  }
}

// ---- the hosted stand-in ----

int print_console_lines(int per_second) {
  const auto interval = std::chrono::nanoseconds(1'000'000'000 / std::max(per_second, 1));
  auto due = Clock::now();
  std::string input;
  for (unsigned long n = 1;; ++n) {
    std::printf("[server] tick %lu: 0 players online, world 12:00, autosave in %lus\n", n, 60 - n / 100 % 60);
    std::fflush(stdout);
    due += interval;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(due - Clock::now()).count();
      if (left <= 0) break;
      pollfd p{0, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
      char chunk[256];
      const ssize_t got = ::read(0, chunk, sizeof chunk);
      if (got <= 0) return 0;
      input.append(chunk, static_cast<std::size_t>(got));
      if (input.find("stop") != std::string::npos) return 0;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  int frame_count = 1000;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    const int value = std::atoi(argv[i + 1]);
    if (arg == "--console-lines") return print_console_lines(value);
    if (arg == "--frames" && value >= 10 && value <= 100000) {
      frame_count = value;
    } else {
      std::fprintf(stderr, "usage: launcher_frames [--frames N (10-100000)]\n");
      return 2;
    }
  }
  if (argc % 2 == 0) {
    std::fprintf(stderr, "usage: launcher_frames [--frames N (10-100000)]\n");
    return 2;
  }

  // The profile and key file stay in a temporary folder.
  const fs::path home = testing::make_temp_dir("tovrik-bench-frames");
  ::unsetenv("APPDATA");
  ::setenv("HOME", (home / "home").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  {
    const auto fonts_start = Clock::now();
    auto frames = bench::HeadlessFrames::create(kWindowWidth, kWindowHeight);
    const double fonts_ms = ms_since(fonts_start);
    if (!frames) {
      std::fprintf(stderr, "launcher_frames: %s\n", frames.error().chain().c_str());
      return 1;
    }
    // Built as capture mode builds it, so that nothing is sent, then made an
    // ordinary window that shows the rows it is given.
    launcher::LauncherApp app((home / "unused.png").string());
    app.capture.capture_path.reset();
    app.model.relay_statuses = {{"US-West", 38, true}, {"EU-Central", 92, true}, {"SA-East", 141, true},
                                {"Custom 1", 12, true}};
    const ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    std::printf("Toolkit context with the launcher's fonts baked (a part of every start): %.0f ms, atlas %dx%d\n\n",
                fonts_ms, atlas.TexWidth, atlas.TexHeight);
    time_servers_tab(*frames, app, frame_count);
    time_host_tab(*frames, app, frame_count);
  }
  std::error_code ec;
  fs::remove_all(home, ec);

  const char* loopback = std::getenv("TOVRIK_LOOPBACK_ONLY");
  if (!loopback || std::string(loopback) != "1") {
    std::printf("\n(the window part needs the loopback-only namespace of scripts/run-bench.sh: skipped)\n");
    return 0;
  }
  auto self = platform::current_executable_path();
  if (!self) {
    std::fprintf(stderr, "launcher_frames: %s\n", self.error().chain().c_str());
    return 1;
  }
  time_window(*self);
  return 0;
}
