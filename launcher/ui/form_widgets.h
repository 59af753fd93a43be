// Pieces the form-like tabs share: a single-line text field recorded in the
// widget map, and a row whose items of different heights sit on one
// centre line.
#pragma once

#include <imgui.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "launcher/model/field_bounds.h"

namespace tovrik::launcher::ui {

// A text field bound to `value` that takes at most `max_bytes` (a longer
// value already there is shown whole, but cannot grow): typing or pasting
// past the bound does nothing. Single-line with `hint` (none when null), or
// multi-line of `multiline_size` when that is given. `value` changes only on
// an edit. `callback` (with its flags among `flags`) runs as the toolkit's
// input callback. Returns the toolkit's result.
bool input_text_bounded(const char* id, const char* hint, std::string& value, std::size_t max_bytes,
                        ImGuiInputTextFlags flags = 0, const ImVec2* multiline_size = nullptr,
                        ImGuiInputTextCallback callback = nullptr, void* callback_data = nullptr);

// A single-line text field `width` wide bound to `value`, with a grey hint
// while empty (none when `hint` is empty), taking at most `max_bytes`. `key`
// is its ID and its name in the widget map. Returns the toolkit's result:
// true on an edit, or with ImGuiInputTextFlags_EnterReturnsTrue when Enter
// was pressed in it. `callback` (with its flags among `flags`) runs as the
// toolkit's input callback. The outline follows the pointer and the focus.
bool draw_text_field(std::string_view key, std::string_view hint, std::string& value, float width,
                     ImGuiInputTextFlags flags = 0, std::size_t max_bytes = kMaxShortFieldBytes,
                     ImGuiInputTextCallback callback = nullptr, void* callback_data = nullptr);

// A horizontal row `height` high: each item is placed after the previous
// one and moved down so that its middle is the row's middle. end() puts the
// cursor under the row, as if it were one item `height` high.
class CentredRow {
 public:
  explicit CentredRow(float height);
  // Places the cursor for an item `item_height` high, `gap` after the
  // previous item (the style's item spacing when negative).
  void next(float item_height, float gap = -1);
  // Places the cursor for an item whose left edge is at window x `x`, or
  // just after the previous item when that reaches further.
  void next_at(float x, float item_height);
  void end();

 private:
  float top_;
  float height_;
  bool first_ = true;
};

// The height of one line of text at a size of a face.
float line_height(float size, bool monospace = false);

// The width of a small row-action button with this label.
float small_button_width(std::string_view label);

// A thin line from window x `left` to `right`, 3 points below the item
// above it and 3 points above the next.
void draw_row_separator(float left, float right);

}  // namespace tovrik::launcher::ui
