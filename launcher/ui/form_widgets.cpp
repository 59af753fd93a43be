/*
 * Wraps the toolkit's text input so that it edits a std::string under a byte limit, and lays out
 * rows of unequal items. draw_text_field adds an ID, a width, an outline and a widget-map entry to
 * input_text_bounded. A CentredRow takes its top from the cursor when it is built, then needs next
 * or next_at before each item and end after the last one.
 */
#include "launcher/ui/form_widgets.h"

#include <imgui_internal.h>

#include <algorithm>

#include "launcher/ui/theme.h"
#include "launcher/ui/widget_map.h"
#include "launcher/ui/widgets.h"

namespace tovrik::launcher::ui {

bool input_text_bounded(const char* id, const char* hint, std::string& value, std::size_t max_bytes,
                        ImGuiInputTextFlags flags, const ImVec2* multiline_size, ImGuiInputTextCallback callback,
                        void* callback_data) {
  // A password is drawn as masking characters, so its own glyphs are not needed.
  if (!(flags & ImGuiInputTextFlags_Password)) note_glyphs(value);
  // A buffer of fixed room: the toolkit refuses an edit that does not fit.
  const std::size_t room = std::max(max_bytes, value.size()) + 1;
  std::string buffer(room, '\0');
  // copy adds no terminator; the zeros the buffer was filled with end the text. A 40-byte value
  // under a limit of 32 gets room for 41.
  value.copy(buffer.data(), value.size());
  bool result;
  if (multiline_size != nullptr) {
    result = ImGui::InputTextMultiline(id, buffer.data(), room, *multiline_size, flags, callback, callback_data);
  } else if (hint != nullptr) {
    result = ImGui::InputTextWithHint(id, hint, buffer.data(), room, flags, callback, callback_data);
  } else {
    result = ImGui::InputText(id, buffer.data(), room, flags, callback, callback_data);
  }
  // The result cannot decide this: with EnterReturnsTrue it is true only on Enter, and the typing
  // before it would be lost. c_str() drops the unused room after the text.
  if (ImGui::IsItemEdited()) value.assign(buffer.c_str());
  return result;
}

bool draw_text_field(std::string_view key, std::string_view hint, std::string& value, float width,
                     ImGuiInputTextFlags flags, std::size_t max_bytes, ImGuiInputTextCallback callback,
                     void* callback_data) {
  std::string id = "##" + std::string(key);
  std::string hint_text(hint);
  ImGui::SetNextItemWidth(width);
  bool result = input_text_bounded(id.c_str(), hint_text.empty() ? nullptr : hint_text.c_str(), value, max_bytes,
                                   flags, nullptr, callback, callback_data);
  outline_item_state();
  record_widget(key);
  return result;
}

CentredRow::CentredRow(float height) : top_(ImGui::GetCursorPosY()), height_(height) {}

namespace {

// The toolkit lines up text and small buttons on the baseline of the
// tallest framed item before them in a line; here the row places them.
void place_at(float y) {
  ImGui::SetCursorPosY(y);
  ImGui::GetCurrentWindow()->DC.CurrLineTextBaseOffset = 0;
}

}  // namespace

void CentredRow::next(float item_height, float gap) {
  if (!first_) ImGui::SameLine(0, gap);
  first_ = false;
  // An item 16 high in a row 26 high starts 5 below the row's top.
  place_at(top_ + (height_ - item_height) * 0.5f);
}

void CentredRow::next_at(float x, float item_height) {
  if (!first_) ImGui::SameLine();
  first_ = false;
  // Taking the larger x keeps a long item on the left from being drawn over.
  ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), x));
  place_at(top_ + (height_ - item_height) * 0.5f);
}

void CentredRow::end() {
  if (first_) return;
  // Set directly: moving the cursor must not make the enclosing group taller.
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  // top_ is in window coordinates, but the fields set below are in screen coordinates, so the
  // window's position is added and its scroll taken off.
  const float bottom = window->Pos.y - window->Scroll.y + top_ + height_;
  window->DC.CursorMaxPos.y = std::max(window->DC.CursorMaxPos.y, bottom);
  window->DC.CursorPos.y = bottom + ImGui::GetStyle().ItemSpacing.y;
}

float line_height(float size, bool monospace) {
  return text_size("Ag", size, monospace ? FontFace::Mono : FontFace::Sans).y;
}

float small_button_width(std::string_view label) {
  return text_size(visible_label(label), kBodyTextSize).x + 2 * ImGui::GetStyle().FramePadding.x;
}

void draw_row_separator(float left, float right) {
  // With an item spacing of 8 this is -5, which takes back all but 3 of the gap the toolkit
  // leaves.
  const float to_gap = 3 - ImGui::GetStyle().ItemSpacing.y;  // 3 points above and below
  add_space(to_gap);
  ImGui::SetCursorPosX(left);
  // Reserves the line's place in the layout and gives its screen position, which the draw list
  // needs.
  ImGui::Dummy(ImVec2(std::max(1.0f, right - left), 1));
  ImVec2 min = ImGui::GetItemRectMin();
  ImGui::GetWindowDrawList()->AddLine(ImVec2(min.x, min.y), ImVec2(min.x + (right - left), min.y),
                                      ImGui::GetColorU32(ImGuiCol_Separator));
  add_space(to_gap);
}

}  // namespace tovrik::launcher::ui
