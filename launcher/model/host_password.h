// The host password is kept in the profile file only in a protected form:
// sealed with libsodium's secretbox (XSalsa20-Poly1305) under a random
// 32-byte key that lives in a per-user key file, never next to the profile:
// $XDG_DATA_HOME/tovrik-online/host-password.key, else
// $HOME/.local/share/tovrik-online/host-password.key. The key file is made
// on the first save that needs it (mode 0600, its folder 0700) and never
// replaced while it works; one that cannot be used (damaged, a folder, a
// dangling link) is set aside as "{key}.bad" and a new key made. The stored
// text is "protected-v1:" followed by the base64 of the nonce and the sealed
// bytes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "proto/error.h"

namespace tovrik::launcher {

inline constexpr std::string_view kProtectedPasswordPrefix = "protected-v1:";

// Where the key file lives; an error when neither variable is usable.
Result<std::string> host_password_key_path();

// The text to store for `plain`: the empty text for an empty password,
// otherwise the protected form (creating the key file when it is missing, or
// replacing one that cannot be used: `key_notice`, when given, then receives
// what the player must be told). Fails when no key can be read or made;
// never returns the plain text.
Result<std::string> protect_host_password(std::string_view plain, std::string* key_notice = nullptr);

// The password a stored text stands for: a text without the prefix is a
// plain password (written by hand or before protection) and comes back as
// it is; a protected text that cannot be opened (key file missing, replaced
// or another user's, text damaged) gives the empty password. Reads the key
// file, never creates it.
std::string reveal_host_password(std::string_view stored);

// The same, but none when a protected text cannot be opened.
std::optional<std::string> open_host_password(std::string_view stored);

}  // namespace tovrik::launcher
