// The release check: the latest published release of the launcher, asked for
// with curl on the thread "tovrik-launcher-updater" and compared with the
// built-in version. The UI thread keeps the state; the worker only answers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/channel.h"
#include "proto/error.h"

namespace tovrik::launcher {

enum class UpdateCheckKind : std::uint8_t {
  NotChecked = 0,
  Checking = 1,
  UpToDate = 2,   // text: the latest release's tag
  Available = 3,  // text: the latest release's tag
  Failed = 4,     // text: the message
};

// The state of the release check. The worker only ever sends UpToDate,
// Available or Failed; NotChecked and Checking are the UI thread's.
struct UpdateCheckState {
  UpdateCheckKind kind = UpdateCheckKind::NotChecked;
  std::string text;

  static UpdateCheckState not_checked() { return {UpdateCheckKind::NotChecked, {}}; }
  static UpdateCheckState checking() { return {UpdateCheckKind::Checking, {}}; }
  static UpdateCheckState up_to_date(std::string tag) { return {UpdateCheckKind::UpToDate, std::move(tag)}; }
  static UpdateCheckState available(std::string tag) { return {UpdateCheckKind::Available, std::move(tag)}; }
  static UpdateCheckState failed(std::string message) { return {UpdateCheckKind::Failed, std::move(message)}; }

  bool operator==(const UpdateCheckState&) const = default;
};

// A request for one check; it carries nothing.
struct UpdateRequest {};

// Where the releases are published: the service's REST API host and web
// host, and the account that owns the repository "tovrik-dx12".
inline constexpr std::string_view kReleaseApiHost = "https://api.github.com";
inline constexpr std::string_view kReleaseWebHost = "https://github.com";
inline constexpr std::string_view kReleaseOwner = "tovrik-online";

// The REST endpoint of the latest release, and its web page.
std::string latest_release_api_url();
std::string latest_release_page_url();

// The most of curl's standard output a check keeps; a longer answer is
// taken as unreadable.
inline constexpr std::size_t kMaxReleaseResponseBytes = 4 * 1024 * 1024;

// A release version; compared major first.
struct ReleaseVersion {
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  std::uint32_t patch = 0;
  auto operator<=>(const ReleaseVersion&) const = default;
};

// "v4.3.1", "4.4", "V5", "4.3.1-beta" ... : white space trimmed, every leading
// v or V dropped, cut at the first '-' or '+', then up to three dot-separated
// decimal numbers. The major number is required; a missing or unreadable
// minor or patch counts as 0; further parts are ignored.
std::optional<ReleaseVersion> parse_release_version(std::string_view text);

// Available when the tag names a version above the built-in one, else
// UpToDate (a tag that is no version included), with the tag as given.
UpdateCheckState compare_release_tag(std::string tag);

// The state for the standard output of a curl that exited with code 0.
// `too_long` marks an answer that went past kMaxReleaseResponseBytes (`body`
// then holds only its start).
UpdateCheckState evaluate_release_response(std::string_view body, bool too_long);

// The whole argument vector the check runs (curl by name first).
std::vector<std::string> curl_command_line();

// Runs one check: starts curl, reads both of its output pipes while it runs
// and waits for it. `cancelled`, when given, is asked about every 50 ms while
// curl runs; once it says true, curl is killed and reaped at once and the
// check ends with a Failed state that nobody needs.
UpdateCheckState run_release_check(const std::function<bool()>& cancelled = {});

// The worker's body: one check per request, in arrival order, each answered
// on `replies` (an answer nobody takes is dropped). Ends once every request
// sender is gone, also in the middle of a check, which then ends curl.
void update_worker(Receiver<UpdateRequest> requests, Sender<UpdateCheckState> replies);

// Starts update_worker on a new thread named "tovrik-launcher-updater". Join
// it only after dropping the request senders: it then ends within about
// 50 ms, also while curl runs.
Result<std::thread> start_update_worker(Receiver<UpdateRequest> requests,
                                        Sender<UpdateCheckState> replies);

}  // namespace tovrik::launcher
