/*
 * Passes the text to GLFW with the window whose context is current.
 */
#include "launcher/ui/clipboard.h"

#include <GLFW/glfw3.h>

namespace tovrik::launcher::ui {

void copy_to_clipboard(const std::string& text) {
  glfwSetClipboardString(glfwGetCurrentContext(), text.c_str());
}

}  // namespace tovrik::launcher::ui
