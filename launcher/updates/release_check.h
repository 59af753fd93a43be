// The release check: the latest published release of the launcher, asked for
// with curl on the thread "tovrik-launcher-updater" and compared with the
// built-in version. The UI thread keeps the state; the worker only answers.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/channel.h"
#include "proto/error.h"

namespace tovrik::launcher {

// The state of the release check. The worker only ever sends UpToDate,
// Available or Failed; NotChecked and Checking are the UI thread's.
struct UpdateCheckState {
  enum class Kind : std::uint8_t { NotChecked = 0, Checking = 1, UpToDate = 2, Available = 3, Failed = 4 };
  Kind kind = Kind::NotChecked;
  std::string text;  // the tag (UpToDate, Available) or the message (Failed)

  static UpdateCheckState checking() { return {Kind::Checking, {}}; }
  static UpdateCheckState up_to_date(std::string tag) { return {Kind::UpToDate, std::move(tag)}; }
  static UpdateCheckState available(std::string tag) { return {Kind::Available, std::move(tag)}; }
  static UpdateCheckState failed(std::string message) { return {Kind::Failed, std::move(message)}; }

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

// The longest a check may take: curl's own "--max-time" does not hold when
// it hangs before that clock starts, or when something it started keeps its
// output open.
inline constexpr std::chrono::milliseconds kReleaseCheckLimit{30000};

// Runs one check: starts curl, reads both of its output pipes until it
// exits, and reaps it. A curl still running after `limit` is killed with
// everything it started, and the check fails with the time-out as its
// status. `cancelled`, when given, is asked about every 50 ms while curl
// runs; once it says true, curl is killed and reaped at once and the check
// ends with a Failed state that nobody needs.
UpdateCheckState run_release_check(const std::function<bool()>& cancelled = {},
                                   std::chrono::milliseconds limit = kReleaseCheckLimit);

// The body of the thread "tovrik-launcher-updater": one check per request, in arrival order, each answered
// on `replies` (an answer nobody takes is dropped). Ends once every request
// sender is gone, also in the middle of a check, which then ends curl.
void update_worker(Receiver<UpdateRequest> requests, Sender<UpdateCheckState> replies);

}  // namespace tovrik::launcher
