// The form the Host tab uses the texts the player typed in (settings, console
// lines): trimmed, and valid UTF-8 whatever the profile held.
#pragma once

#include <string>
#include <string_view>

#include "proto/text.h"

namespace tovrik::launcher {

// `text` trimmed, each byte that is not UTF-8 replaced with U+FFFD.
inline std::string cleaned_text(std::string_view text) { return text::cut_text_lossy(text, std::string_view::npos); }

}  // namespace tovrik::launcher
