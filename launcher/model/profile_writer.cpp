#include "launcher/model/profile_writer.h"

#include "launcher/model/identity.h"
#include "launcher/model/profile_json.h"
#include "launcher/model/profile_reader.h"
#include "platform/fs.h"

namespace tovrik::launcher {

namespace {

// True when `path` is a regular file that loading would set aside.
bool holds_unloadable_file(const std::string& path) {
  if (!platform::is_file(path)) return false;
  auto bytes = platform::read_file(path, kMaxProfileFileBytes);
  return !bytes || !parse_profile(*bytes);
}

}  // namespace

Result<std::string> render_profile_json(const LauncherProfile& p, std::string* key_notice) {
  auto j = profile_to_json(p, key_notice);
  if (!j) return std::move(j).error();
  // Invalid UTF-8 (which no reader produces) becomes U+FFFD rather than an
  // error, so the file is always UTF-8.
  return j->dump(2, ' ', false, nlohmann::detail::error_handler_t::replace);
}

Status write_profile_file(const std::string& path, const LauncherProfile& profile, ProfileWriteNotes* notes) {
  // The key file may be replaced while the text is made: that is told even
  // when a later step fails, for no later save finds anything to say.
  ProfileWriteNotes own_notes;
  ProfileWriteNotes& said = notes != nullptr ? *notes : own_notes;
  auto text = render_profile_json(profile, &said.notice);
  if (!text) return std::move(text).error();
  // A file the reader would refuse would cost the player everything at the
  // next start: nothing is written.
  if (text->size() > kMaxProfileFileBytes) {
    return Error(cat("the profile would take ", text->size(), " bytes, more than the ", kMaxProfileFileBytes,
                     " a profile may hold"));
  }

  if (auto st = platform::create_folders_for(path, 0700); !st) return st;
  // A profile kept elsewhere and linked here is written where it lives.
  auto target = platform::final_link_target(path);
  if (!target) return std::move(target).error();
  if (holds_unloadable_file(*target)) {
    if (auto kept = platform::keep_copy(*target); !kept) {
      return std::move(kept).error().context("keeping the unreadable profile");
    }
  }
  platform::AtomicWrite how;
  how.mode = 0600;
  how.warning = &said.warning;
  return platform::write_file_atomic(*target, *text, how);
}

Status save_profile_file(const std::string& path, LauncherProfile& profile, ProfileWriteNotes* notes) {
  profile.display_name = sanitize_display_name(profile.display_name);
  return write_profile_file(path, profile, notes);
}

}  // namespace tovrik::launcher
