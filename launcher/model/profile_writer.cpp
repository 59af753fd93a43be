#include "launcher/model/profile_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <nlohmann/json.hpp>

#include "launcher/model/host_config.h"
#include "launcher/model/identity.h"
#include "launcher/model/install_mode.h"
#include "launcher/model/profile_reader.h"
#include "launcher/model/profile_records.h"
#include "platform/fs.h"

namespace tovrik::launcher {

namespace {

using Json = nlohmann::ordered_json;

constexpr unsigned kMaxKeptCopies = 1000;

Error os_error(int err, std::string what) { return Error(std::strerror(err), err).context(std::move(what)); }

// The folder part of a path, empty for a bare file name.
std::string folder_part(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return {};
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// "{path}.bad", then "{path}.bad.2", "{path}.bad.3", ...
std::string kept_copy_name(const std::string& path, unsigned attempt) {
  return attempt <= 1 ? cat(path, ".bad") : cat(path, ".bad.", attempt);
}

// True when `path` is a regular file that loading would set aside.
bool holds_unloadable_file(const std::string& path) {
  struct stat st{};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  auto bytes = platform::read_file(path, kMaxProfileFileBytes);
  return !bytes || !parse_profile(*bytes);
}

// Copies the file under a name of its own that nothing else holds. A hard
// link shares the file's bytes and cannot overwrite; where links are not
// supported the bytes are copied into a newly created file.
Status keep_unloadable_file(const std::string& path) {
  for (unsigned attempt = 1; attempt <= kMaxKeptCopies; ++attempt) {
    const std::string name = kept_copy_name(path, attempt);
    if (::link(path.c_str(), name.c_str()) == 0) return {};
    const int err = errno;
    if (err == EEXIST) continue;
    if (err != EPERM && err != EOPNOTSUPP && err != EMLINK && err != EXDEV) {
      return os_error(err, cat("keeping unreadable profile as ", name));
    }
    auto bytes = platform::read_file(path, std::size_t{1} << 30);
    if (!bytes) return std::move(bytes).error().context(cat("keeping unreadable profile as ", name));
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return os_error(errno, cat("keeping unreadable profile as ", name));
    }
    std::string_view rest = *bytes;
    Status st;
    while (!rest.empty() && st) {
      const ssize_t n = ::write(fd, rest.data(), rest.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) st = os_error(errno, cat("keeping unreadable profile as ", name));
      else rest.remove_prefix(static_cast<std::size_t>(n));
    }
    if (st && ::fsync(fd) != 0) st = os_error(errno, cat("keeping unreadable profile as ", name));
    if (::close(fd) != 0 && st) st = os_error(errno, cat("keeping unreadable profile as ", name));
    if (!st) ::unlink(name.c_str());
    return st;
  }
  return Error(cat("too many kept copies of ", path));
}

}  // namespace

Result<std::string> render_profile_json(const LauncherProfile& p) {
  auto host = host_config_to_json(p.host_config);
  if (!host) return std::move(host).error();

  Json j = Json::object();
  j["display_name"] = p.display_name;
  j["player_uid"] = p.player_uid;
  j["favorite_servers"] = Json::array();
  for (const auto& f : p.favorite_servers) j["favorite_servers"].push_back(favorite_server_to_json(f));
  j["friends"] = Json::array();
  for (const auto& f : p.friends) j["friends"].push_back(friend_entry_to_json(f));
  j["characters"] = Json::array();
  for (const auto& c : p.characters) j["characters"].push_back(character_preset_to_json(c));
  j["selected_character_id"] = p.selected_character_id ? Json(*p.selected_character_id) : Json(nullptr);
  j["runner_exe_path"] = p.runner_exe_path;
  j["runner_launch_args"] = p.runner_launch_args;
  j["install_mode"] = std::string(install_mode_json_name(p.install_mode));
  j["custom_relays"] = Json::array();
  for (const auto& r : p.custom_relays) j["custom_relays"].push_back(r);
  j["host_config"] = std::move(*host);
  j["auto_check_updates"] = p.auto_check_updates;
  // Invalid UTF-8 (which no reader produces) becomes U+FFFD rather than an
  // error, so the file is always UTF-8.
  return j.dump(2, ' ', false, nlohmann::detail::error_handler_t::replace);
}

Status write_profile_file(const std::string& path, const LauncherProfile& profile) {
  const std::string folder = folder_part(path);
  if (!folder.empty()) {
    if (auto st = platform::create_folders(folder, 0700); !st) return st;
  }
  auto text = render_profile_json(profile);
  if (!text) return std::move(text).error();
  if (holds_unloadable_file(path)) {
    if (auto st = keep_unloadable_file(path); !st) return st;
  }
  return platform::write_file_atomic(path, *text, 0600);
}

Status save_profile_file(const std::string& path, LauncherProfile& profile) {
  profile.display_name = sanitize_display_name(profile.display_name);
  return write_profile_file(path, profile);
}

}  // namespace tovrik::launcher
