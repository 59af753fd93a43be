/*
 * Makes a friend record from form text, refusing a blank name before any field is filled.
 */
#include "launcher/lists/friend_list.h"

#include "launcher/model/identity.h"
#include "proto/text.h"

namespace tovrik::launcher {

std::optional<FriendEntry> friend_from_form(std::string_view name, std::string_view identifier,
                                            std::string_view notes) {
  // The raw name is tested here, not the sanitized one.
  if (text::trim(name).empty()) return std::nullopt;
  FriendEntry entry;
  entry.display_name = sanitize_display_name(name);
  entry.player_uid = std::string(text::trim(identifier));
  entry.notes = std::string(text::trim(notes));
  return entry;
}

}  // namespace tovrik::launcher
