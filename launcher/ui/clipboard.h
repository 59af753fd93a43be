// The system clipboard, written through the window layer. On X11 the
// launcher owns the copied text: it stays pasteable while the launcher runs.
#pragma once

#include <string>

namespace tovrik::launcher::ui {

// Puts `text` on the clipboard. A failure is not detected.
void copy_to_clipboard(const std::string& text);

}  // namespace tovrik::launcher::ui
