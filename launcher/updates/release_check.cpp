/*
 * Asks GitHub for the latest release by running curl as a child process and decides whether its
 * tag is newer than the running version. update_worker takes a request, run_release_check runs
 * curl and collects its output, evaluate_release_response pulls the tag out of the JSON, and
 * compare_release_tag gives the verdict. Failures along the way become a failed state with a text
 * to show. The check blocks its caller until curl ends, the limit passes or it is cancelled, so
 * the worker needs a thread of its own.
 */
#include "launcher/updates/release_check.h"

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <nlohmann/json.hpp>

#include "platform/process.h"
#include "proto/text.h"
#include "proto/version.h"

namespace tovrik::launcher {

namespace {

constexpr const char* kUnreadableResponse = "Could not read latest release tag from GitHub response.";

// A decimal number of at most 32 bits, digits only.
std::optional<std::uint32_t> parse_u32(std::string_view part) {
  if (part.empty()) return std::nullopt;
  for (char c : part) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uint32_t value = 0;
  auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
  // Overflow is reported through `ec`: 4294967295 is accepted, 4294967296 is not.
  if (ec != std::errc() || end != part.data() + part.size()) return std::nullopt;
  return value;
}

// Reads only what the check needs from the answer: whether it is one JSON
// value, whether that is an object, and its own (top-level) "tag_name" when
// that is a string. Nothing is built, so a deeply nested answer costs no
// memory beyond the depth counter.
class TagFinder : public nlohmann::json_sax<nlohmann::json> {
 public:
  bool is_object = false;
  std::optional<std::string> tag;

  bool null() override { return value(); }
  bool boolean(bool) override { return value(); }
  bool number_integer(number_integer_t) override { return value(); }
  bool number_unsigned(number_unsigned_t) override { return value(); }
  bool number_float(number_float_t, const string_t&) override { return value(); }
  bool string(string_t& s) override {
    // Depth 1 is directly inside the outermost object, so a "tag_name" in a nested object such as
    // {"author": {"tag_name": "x"}} is passed over.
    if (depth_ == 1 && key_is_tag_) {
      tag = s;
      key_is_tag_ = false;
      return true;
    }
    return value();
  }
  bool binary(binary_t&) override { return value(); }
  bool start_object(std::size_t) override {
    if (depth_ == 0) is_object = true;
    // Runs before the depth rises, because the object is itself the value of the key before it:
    // for {"tag_name": {}} this has to happen at depth 1 to clear the tag. start_array keeps the
    // same order.
    value();
    ++depth_;
    return true;
  }
  bool key(string_t& k) override {
    key_is_tag_ = depth_ == 1 && k == "tag_name";
    return true;
  }
  bool end_object() override {
    --depth_;
    return true;
  }
  bool start_array(std::size_t) override {
    value();
    ++depth_;
    return true;
  }
  bool end_array() override {
    --depth_;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    // Stops the parser, and sax_parse then returns false instead of throwing.
    return false;
  }

 private:
  // A later "tag_name" replaces an earlier one, so one that is not a string
  // leaves no tag.
  bool value() {
    // After "tag_name": "v1", a second "tag_name": null arrives here and removes "v1".
    if (depth_ == 1 && key_is_tag_) {
      tag.reset();
      key_is_tag_ = false;
    }
    return true;
  }

  // Number of objects and arrays now open; 0 before the outermost value starts.
  std::size_t depth_ = 0;
  bool key_is_tag_ = false;
};

std::string describe_fault(const text::Utf8Fault& fault) {
  if (fault.incomplete) return cat("incomplete byte sequence at offset ", fault.offset);
  return cat("invalid byte sequence of length ", fault.length, " at offset ", fault.offset);
}

// "exit code: 22" as the hosted server's status reads; a signal that ended
// curl as "signal: 9".
std::string describe_curl_status(const platform::ExitStatus& status) {
  if (!status.code && status.signal) return cat("signal: ", *status.signal);
  return platform::exit_status_text(status);
}

UpdateCheckState unavailable(int err) {
  return UpdateCheckState::failed(cat("Update check unavailable (", std::strerror(err), ")."));
}

}  // namespace

std::string latest_release_api_url() {
  return cat(kReleaseApiHost, "/repos/", kReleaseOwner, "/tovrik-dx12/releases/latest");
}

std::string latest_release_page_url() {
  return cat(kReleaseWebHost, "/", kReleaseOwner, "/tovrik-dx12/releases/latest");
}

// Reads up to three numbers after any leading v's: " v1.4.2-beta " gives 1.4.2 and "v2" gives
// 2.0.0. Only the first must be a number; a later part that is not one counts as 0, so "1.x.3"
// gives 1.0.3. A fourth part is ignored.
std::optional<ReleaseVersion> parse_release_version(std::string_view input) {
  std::string_view rest = text::trim(input);
  while (!rest.empty() && (rest.front() == 'v' || rest.front() == 'V')) rest.remove_prefix(1);
  // Pre-release and build suffixes take no part in the comparison: "1.4.0-rc1" equals "1.4.0".
  // Without either sign find_first_of returns npos and the text stays whole.
  rest = rest.substr(0, rest.find_first_of("-+"));

  std::uint32_t numbers[3] = {0, 0, 0};
  for (int i = 0; i < 3; ++i) {
    const std::size_t dot = rest.find('.');
    const std::string_view part = rest.substr(0, dot);
    const auto number = parse_u32(part);
    if (i == 0 && !number) return std::nullopt;
    numbers[i] = number.value_or(0);
    if (dot == std::string_view::npos) break;
    rest.remove_prefix(dot + 1);
  }
  return ReleaseVersion{numbers[0], numbers[1], numbers[2]};
}

UpdateCheckState compare_release_tag(std::string tag) {
  const auto current = parse_release_version(kVersion);
  const auto latest = parse_release_version(tag);
  // Only a strictly newer tag counts as an update. When either version cannot be read, the answer
  // is up to date, still carrying the tag.
  if (current && latest && *latest > *current) return UpdateCheckState::available(std::move(tag));
  return UpdateCheckState::up_to_date(std::move(tag));
}

UpdateCheckState evaluate_release_response(std::string_view body, bool too_long) {
  // Checked first, since a body cut off at the limit may end inside a character and would then be
  // reported as invalid UTF-8.
  if (too_long) return UpdateCheckState::failed(kUnreadableResponse);
  if (auto fault = text::find_invalid_utf8(body)) {
    return UpdateCheckState::failed("Invalid UTF-8 response: " + describe_fault(*fault));
  }
  TagFinder finder;
  // Strict parsing also rejects text after the JSON value.
  const bool parsed = nlohmann::json::sax_parse(body, &finder, nlohmann::json::input_format_t::json,
                                                /*strict=*/true);
  if (!parsed || !finder.is_object || !finder.tag) return UpdateCheckState::failed(kUnreadableResponse);
  const std::string_view tag = text::trim(*finder.tag);
  // A tag of nothing but white space is treated like a missing one.
  if (tag.empty()) return UpdateCheckState::failed(kUnreadableResponse);
  return compare_release_tag(std::string(tag));
}

// Arguments go to curl directly, without a shell. --fail turns an HTTP error such as 404 into a
// non-zero exit, so an error page is not parsed as a release; -L follows redirects, and -sS hides
// the progress meter but keeps error messages. curl gives up by itself after 8 seconds, apart from
// the caller's limit.
std::vector<std::string> curl_command_line() {
  return {"curl",
          "-sSL",
          "--fail",
          "--max-time",
          "8",
          "-H",
          "Accept: application/vnd.github+json",
          "-H",
          "User-Agent: tovrik-online-launcher",
          latest_release_api_url()};
}

UpdateCheckState run_release_check(const std::function<bool()>& cancelled, std::chrono::milliseconds limit) {
  platform::SpawnOptions options;
  options.argv = curl_command_line();
  options.pipe_stdout = true;
  options.pipe_stderr = true;
  // Its own group, so that ending the check ends everything it started.
  options.new_process_group = true;
  auto child = platform::spawn_process(options);
  // A start failure without a system error code is reported as ENOENT.
  if (!child) return unavailable(child.error().code().value_or(ENOENT));

  const platform::CollectedOutput got =
      platform::collect_output(*child, kMaxReleaseResponseBytes, limit, cancelled);
  using End = platform::CollectedOutput::End;
  // How the collecting ended is looked at before the exit status, because after a cancel or
  // timeout that status says nothing about GitHub's answer.
  if (got.end == End::Cancelled) return UpdateCheckState::failed("Update check cancelled.");
  if (got.end == End::TimedOut) {
    // Whole seconds, rounded down: a limit of 2500 ms reads as 2 s.
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(limit).count();
    return UpdateCheckState::failed(
        cat("GitHub release check failed (HTTP/curl status timed out after ", secs, " s)."));
  }
  // Neither an exit code nor a signal means that how curl ended is unknown, so this is told apart
  // from a failure curl reported.
  if (!got.status.code && !got.status.signal) return unavailable(ECHILD);
  if (!got.status.success()) {
    return UpdateCheckState::failed(
        cat("GitHub release check failed (HTTP/curl status ", describe_curl_status(got.status), ")."));
  }
  return evaluate_release_response(got.out, got.out_too_long);
}

void update_worker(Receiver<UpdateRequest> requests, Sender<UpdateCheckState> replies) {
  for (;;) {
    auto request = requests.recv();
    if (!request) return;
    // Closing the request channel is also the cancel signal, so shutdown need not wait for the
    // full limit. The check after it keeps a result that arrives during shutdown from being sent.
    UpdateCheckState state = run_release_check([&] { return requests.is_closed(); });
    if (requests.is_closed()) return;
    replies.send(std::move(state));  // dropped when nobody takes it any more
  }
}

}  // namespace tovrik::launcher
