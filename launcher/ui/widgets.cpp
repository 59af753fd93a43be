/*
 * Builds the launcher's controls on ImGui in two layers: a toolkit item (an invisible button, a
 * dummy or a group) reserves the space and takes the input, and the look is then painted over that
 * item's rectangle through the window's draw list. Hover tests, outlines and widget-map records
 * read ImGui's last item, so they have to follow the item they describe before another is
 * submitted. Text that has to fit a width passes through ellipsize, which measures with the same
 * theme font that later draws it. Cards share a stack: begin_card pushes, end_card pops, and
 * width_left reads the innermost one, so begins and ends have to pair up.
 */
#include "launcher/ui/widgets.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "launcher/ui/widget_map.h"
#include "proto/error.h"
#include "proto/text.h"

namespace tovrik::launcher::ui {
namespace {

constexpr std::string_view kEllipsis = "\u2026";
constexpr float kTooltipWrapWidth = 420;

// What end_card needs to know from begin_card. The splitter keeps content and background in
// separate channels, because the background can be sized only once the content is done.
struct Card {
  CardLook look;
  float min_width = 0;
  ImVec2 origin;
  ImDrawListSplitter splitter;
};
// Open cards, innermost last. Holding them by pointer keeps each splitter at one address while the
// vector grows for nested cards.
std::vector<std::unique_ptr<Card>> g_cards;

}  // namespace

// Cuts at the first "##": "Join##row3" gives "Join", "##row3" gives an empty text, and a label
// without the marker comes back whole. The result points into the caller's text.
std::string_view visible_label(std::string_view label) {
  auto cut = label.find("##");
  return cut == std::string_view::npos ? label : label.substr(0, cut);
}

void add_space(float points) { ImGui::SetCursorPosY(ImGui::GetCursorPosY() + points); }

// Measures at the loaded font's own FontSize and not at `size`, as paint_text does when drawing,
// so measured and painted extents agree. Nothing wraps here; only line breaks in the text start a
// new line.
ImVec2 text_size(std::string_view text, float size, FontFace face) {
  ImFont* font = theme_font(face, size);
  return font->CalcTextSizeA(font->FontSize, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
}

// Keeps whole characters while their advances fit beside the ellipsis. With a width of 100, an
// ellipsis of 10 and characters of 20, the budget is 90: four characters use 80, a fifth would
// need 100, so four are kept and the result is 90 wide.
FittedText ellipsize(std::string_view text, float width, float size, FontFace face) {
  note_glyphs(text);
  ImFont* font = theme_font(face, size);
  if (text_size(text, size, face).x <= width) return {std::string(text), false};
  // Negative when the width is below the ellipsis's own. The loop then stops at the first
  // character and the lone ellipsis is returned, wider than `width`; callers that must stay inside
  // a frame have to clip.
  const float budget = width - text_size(kEllipsis, size, face).x;
  float used = 0;
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  const char* cut = begin;
  // Advance by the toolkit's own decoding, so the cut matches what it draws.
  while (cut < end) {
    unsigned int c = 0;
    const int n = ImTextCharFromUtf8(&c, cut, end);
    // A decode that consumes nothing would otherwise loop forever.
    if (n <= 0) break;
    // A code point beyond the toolkit's range is measured as the replacement character; narrowing
    // it to ImWchar could give the width of an unrelated glyph.
    const float advance = font->GetCharAdvance(static_cast<ImWchar>(c <= IM_UNICODE_CODEPOINT_MAX ? c : 0xFFFD));
    if (used + advance > budget) break;
    used += advance;
    cut += n;
  }
  std::string out(begin, cut);
  while (!out.empty() && out.back() == ' ') out.pop_back();
  out += kEllipsis;
  return {std::move(out), true};
}

ImVec2 draw_cut_text_at(ImVec2 at, float width, std::string_view text, float size, ImU32 colour, FontFace face) {
  const FittedText fitted = ellipsize(text, width, size, face);
  const ImVec2 extent = text_size(fitted.shown, size, face);
  paint_text(at, fitted.shown, size, colour, face);
  const ImVec2 max(at.x + extent.x, at.y + extent.y);
  // Painted text is no item, so hovering is tested by hand. The window test comes first because
  // the rectangle test alone would also answer when another window lies on top.
  if (fitted.cut && ImGui::IsWindowHovered() && ImGui::IsMouseHoveringRect(at, max)) {
    draw_tooltip(text);
  }
  record_rect(text, at, max);
  return extent;
}

void draw_cut_label(std::string_view text, float width, float size, ImU32 colour, FontFace face) {
  const FittedText fitted = ellipsize(text, width, size, face);
  ImGui::PushFont(theme_font(face, size));
  ImGui::PushStyleColor(ImGuiCol_Text, colour);
  ImGui::TextUnformatted(fitted.shown.data(), fitted.shown.data() + fitted.shown.size());
  ImGui::PopStyleColor();
  ImGui::PopFont();
  // The tooltip is a window of its own; once it ends, this window's last item is the label again,
  // so the record below still gets the label's rectangle.
  if (fitted.cut && ImGui::IsItemHovered()) draw_tooltip(text);
  record_widget(text);
}

void draw_tooltip(std::string_view text) {
  const std::string_view shown = text::cut_at_boundary(text, kTooltipTextLimit);
  note_glyphs(shown);
  // ImGui paints a window's background and border when the window begins, so the colours must be
  // in place before BeginTooltip and can be dropped straight after it.
  ImGui::PushStyleColor(ImGuiCol_PopupBg, state_colours::WINDOW_FILL);
  ImGui::PushStyleColor(ImGuiCol_Border, state_colours::WINDOW_STROKE);
  ImGui::BeginTooltip();
  ImGui::PopStyleColor(2);
  ImGui::PushTextWrapPos(kTooltipWrapWidth);
  ImGui::TextUnformatted(shown.data(), shown.data() + shown.size());
  ImGui::PopTextWrapPos();
  // ImGui sizes a tooltip from the content it had in the previous frame, so after a change of text
  // the recorded rectangle follows one frame later.
  const ImVec2 at = ImGui::GetWindowPos();
  const ImVec2 size = ImGui::GetWindowSize();
  record_rect(cat("tooltip: ", shown), at, ImVec2(at.x + size.x, at.y + size.y));
  ImGui::EndTooltip();
}

void outline_item_state() {
  // Pressed wins over hovered: a control held while the pointer slides off it keeps the pressed
  // outline.
  const bool active = ImGui::IsItemActive();
  if (!active && !ImGui::IsItemHovered()) return;
  const ImVec2 min = ImGui::GetItemRectMin();
  const ImVec2 max = ImGui::GetItemRectMax();
  ImGui::GetWindowDrawList()->AddRect(ImVec2(min.x - 1, min.y - 1), ImVec2(max.x + 1, max.y + 1),
                                      active ? state_colours::ACTIVE_STROKE : state_colours::HOVERED_STROKE,
                                      ImGui::GetStyle().FrameRounding + 1, 0, 1.0f);
}

void draw_label(std::string_view text, float size, ImU32 colour, FontFace face) {
  note_glyphs(text);
  ImGui::PushFont(theme_font(face, size));
  ImGui::PushStyleColor(ImGuiCol_Text, colour);
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopStyleColor();
  ImGui::PopFont();
}

void paint_text(ImVec2 at, std::string_view text, float size, ImU32 colour, FontFace face) {
  note_glyphs(text);
  ImFont* font = theme_font(face, size);
  ImGui::GetWindowDrawList()->AddText(font, font->FontSize, at, colour, text.data(), text.data() + text.size());
}

// The invisible button comes first, so the colours painted afterwards show this frame's state. The
// whole label, suffix included, forms the ID, while only `shown` or the visible part is drawn.
Response draw_framed_button(std::string_view label, ImVec2 size, const ButtonLook& look,
                            std::optional<std::string_view> shown) {
  // ImGui wants a null-terminated ID, which a string_view does not promise.
  std::string id(label);
  Response response;
  response.clicked = ImGui::InvisibleButton(id.c_str(), size);
  response.hovered = ImGui::IsItemHovered();
  response.active = ImGui::IsItemActive();

  ImVec2 min = ImGui::GetItemRectMin();
  ImVec2 max = ImGui::GetItemRectMax();
  // The global style's widget states: a pressed control and one under the
  // pointer take the state's fill, outline and text, and grow by one point.
  ImU32 fill = look.fill;
  ImU32 stroke = look.stroke;
  ImU32 text_colour = look.text;
  if (response.active) {
    fill = state_colours::ACTIVE_FILL;
    stroke = state_colours::ACTIVE_STROKE;
    text_colour = state_colours::ACTIVE_TEXT;
  } else if (response.hovered) {
    fill = state_colours::HOVERED_FILL;
    stroke = state_colours::HOVERED_STROKE;
    text_colour = state_colours::HOVERED_TEXT;
  }
  if (response.hovered || response.active) {
    // Only the painting grows. A 100 x 30 button at (10, 10) is painted from (9, 9) to (111, 41),
    // while its hit area and the layout around it stay put.
    min = ImVec2(min.x - 1, min.y - 1);
    max = ImVec2(max.x + 1, max.y + 1);
  }
  ImDrawList* draw = ImGui::GetWindowDrawList();
  draw->AddRectFilled(min, max, fill, look.rounding);
  draw->AddRect(min, max, stroke, look.rounding, 0, 1.0f);

  // Taken from the requested size, not the grown rectangle, so the text is not cut differently
  // when the pointer enters. A width of 120 with a padding of 8 leaves 104.
  const float room = std::max(0.0f, size.x - 2 * ImGui::GetStyle().FramePadding.x);
  const std::string text = ellipsize(shown ? *shown : visible_label(label), room, look.font_size).shown;
  ImVec2 extent = text_size(text, look.font_size);
  // The rectangle grows equally on both sides, so its centre, and with it the text, does not shift
  // on hover. Rounding down puts the text on whole points.
  ImVec2 at(std::floor((min.x + max.x - extent.x) * 0.5f), std::floor((min.y + max.y - extent.y) * 0.5f));
  // Holds back text taller than the button or an ellipsis wider than the room. The `true`
  // intersects with the clip already in force, so a button half scrolled out of its window stays
  // clipped there too.
  draw->PushClipRect(min, max, true);
  paint_text(at, text, look.font_size, text_colour);
  draw->PopClipRect();

  // The suffix stays in the recorded key, which keeps equal captions in different rows apart.
  record_widget(shown ? *shown : label);
  return response;
}

// The 14 is the 7-point padding on both sides in draw_badge. Change the two together, since
// badges_that_fit plans rows with this width.
float badge_width(std::string_view text) { return text_size(text, 11.0f).x + 14; }

void draw_badge(std::string_view whole, ImU32 text_colour, ImU32 fill, ImU32 stroke, float max_width) {
  // With the default FLT_MAX, taking off 14 changes nothing and the text stays whole; a limit of
  // 60 leaves 46 for it.
  const FittedText fitted = ellipsize(whole, std::max(0.0f, max_width - 14), 11.0f);
  ImVec2 extent = text_size(fitted.shown, 11.0f);
  ImVec2 size(extent.x + 14, extent.y + 5);
  ImGui::Dummy(size);
  ImVec2 min = ImGui::GetItemRectMin();
  ImVec2 max = ImGui::GetItemRectMax();
  // Half the height makes the ends round: a pill 16 high gets a radius of 8.
  float rounding = std::clamp(std::round(size.y / 2), 0.0f, 255.0f);
  ImDrawList* draw = ImGui::GetWindowDrawList();
  draw->AddRectFilled(min, max, fill, rounding);
  draw->AddRect(min, max, stroke, rounding, 0, 1.0f);
  paint_text(ImVec2(min.x + 7, min.y + 2.5f), fitted.shown, 11.0f, text_colour);
  if (fitted.cut && ImGui::IsItemHovered()) draw_tooltip(whole);
  record_widget(whole);
}

std::string more_badge_text(int count) {
  std::string text = "+";
  text += std::to_string(count);
  return text;
}

// Takes pills from the front while each still leaves room for the "+N" pill. For widths 40, 40,
// 40, a gap of 4, a width of 100 and a "+N" pill of 26, the total of 128 is too wide. The first
// needs 40 + 30 = 70 and stays; the second needs 84 + 30 = 114 and stops the loop, so the result
// is 1 and the caller shows "+2". It can be 0.
int badges_that_fit(std::span<const float> widths, float width, float gap) {
  const int n = static_cast<int>(widths.size());
  float total = 0;
  for (int i = 0; i < n; ++i) total += widths[static_cast<std::size_t>(i)] + (i > 0 ? gap : 0);
  if (total <= width) return n;
  float used = 0;
  int shown = 0;
  for (; shown < n; ++shown) {
    const float next = used + (shown > 0 ? gap : 0) + widths[static_cast<std::size_t>(shown)];
    // The count is what would be left out if this pill were shown, as its digits decide how wide
    // the "+N" pill is.
    const float more = gap + badge_width(more_badge_text(n - shown - 1));
    if (next + more > width) break;
    used = next;
  }
  return shown;
}

void draw_more_badge(int count, std::string_view left_out, ImU32 text_colour, ImU32 fill, ImU32 stroke) {
  draw_badge(more_badge_text(count), text_colour, fill, stroke);
  // The badge is drawn without a width limit, so it is not cut and opens no tooltip of its own;
  // this one stands alone.
  if (ImGui::IsItemHovered()) draw_tooltip(left_out);
}

Response draw_primary_button(std::string_view label, float width, float height) {
  ButtonLook look{13.0f, palette::ON_ACCENT, palette::ACCENT, palette::ACCENT_STROKE, 6};
  return draw_framed_button(label, ImVec2(width, height), look);
}

Response draw_primary_button_text(std::string_view text, std::string_view id, float width, float height) {
  ButtonLook look{13.0f, palette::ON_ACCENT, palette::ACCENT, palette::ACCENT_STROKE, 6};
  return draw_framed_button(id, ImVec2(width, height), look, text);
}

Response draw_secondary_button(std::string_view label, float width, float height) {
  ButtonLook look{12.5f, palette::TEXT_BRIGHT, palette::BUTTON_FILL, palette::BUTTON_STROKE, 6};
  return draw_framed_button(label, ImVec2(width, height), look);
}

Response draw_small_button(std::string_view label) {
  std::string id(label);
  Response response;
  // Pressed (held since an earlier frame): the active state's text colour.
  const bool held = ImGui::GetActiveID() != 0 && ImGui::GetActiveID() == ImGui::GetID(id.c_str());
  if (held) ImGui::PushStyleColor(ImGuiCol_Text, state_colours::ACTIVE_TEXT);
  response.clicked = ImGui::SmallButton(id.c_str());
  if (held) ImGui::PopStyleColor();
  response.hovered = ImGui::IsItemHovered();
  response.active = ImGui::IsItemActive();
  outline_item_state();
  record_widget(label);
  return response;
}

void push_control_fills() {
  ImGui::PushStyleColor(ImGuiCol_FrameBg, rgb(0x1b222c));
  ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, state_colours::HOVERED_FILL);
  ImGui::PushStyleColor(ImGuiCol_FrameBgActive, state_colours::ACTIVE_FILL);
}

// The count must match the pushes in push_control_fills; a mismatch would upset the style stack
// for whatever is drawn next.
void pop_control_fills() { ImGui::PopStyleColor(3); }

bool draw_checkbox(const char* label, bool& value) {
  push_control_fills();
  const bool changed = ImGui::Checkbox(label, &value);
  pop_control_fills();
  outline_item_state();
  record_widget(label);
  return changed;
}

Response draw_filter_chip(std::string_view label, bool active) {
  const ImVec2 padding = ImGui::GetStyle().FramePadding;
  // Measured at 12 points, the font size both looks below use. If one changes alone, the label is
  // cut or sits in too wide a chip.
  ImVec2 extent = text_size(visible_label(label), 12.0f);
  ImVec2 size(extent.x + 2 * padding.x, extent.y + 2 * padding.y);
  ButtonLook look = active ? ButtonLook{12.0f, palette::ACCENT, palette::ACCENT_FILL, palette::ACCENT, 14}
                           : ButtonLook{12.0f, palette::TEXT_MUTED, palette::CARD_FILL, palette::BORDER, 14};
  return draw_framed_button(label, size, look);
}

void draw_player_count_bar(std::uint16_t players, std::uint16_t max_players, float bar_width) {
  // The group turns label and bar into one item, so the record at the end covers both.
  ImGui::BeginGroup();
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 3));
  bool full = max_players > 0 && players >= max_players;
  std::string label = std::to_string(players) + " / " + std::to_string(max_players);
  draw_label(label, 12.0f, full ? palette::WARNING : palette::TEXT_BRIGHT);

  ImGui::Dummy(ImVec2(bar_width, 5));
  ImVec2 min = ImGui::GetItemRectMin();
  ImVec2 max = ImGui::GetItemRectMax();
  ImDrawList* draw = ImGui::GetWindowDrawList();
  draw->AddRectFilled(min, max, palette::TRACK_FILL, 3);
  // A maximum of 0 gives an empty bar instead of a division by zero, and more players than the
  // maximum still fill it only once.
  float ratio = max_players == 0 ? 0.0f : std::min(1.0f, float(players) / float(max_players));
  if (ratio > 0) {
    float track = max.x - min.x;
    // Few players stay visible: 1 of 200 on a 100-point track would be 0.5 wide and is drawn 4
    // wide, though not beyond the track. The bar warns from 95 percent, the label only when full:
    // 61 of 64 (0.953) colours just the bar.
    float width = std::min(track, std::max(ratio * track, 4.0f));
    draw->AddRectFilled(min, ImVec2(min.x + width, max.y), ratio >= 0.95f ? palette::WARNING : palette::ACCENT, 3);
  }
  // Popped before the group ends, so the tight spacing of 3 applies inside the cell and the normal
  // spacing follows it.
  ImGui::PopStyleVar();
  ImGui::EndGroup();
  record_widget(label);
}

void draw_empty_state(std::string_view title, std::string_view subtitle) {
  ImVec2 size(std::max(width_left(), 200.0f), 140);
  ImGui::Dummy(size);
  ImVec2 min = ImGui::GetItemRectMin();
  ImVec2 centre(min.x + size.x / 2, min.y + size.y / 2);
  // `dy` moves a line's middle from the area's centre: in the 140-point height the title sits
  // around 58 and the subtitle around 82.
  auto centred = [&](std::string_view text, float font_size, ImU32 colour, float dy) {
    ImVec2 extent = text_size(text, font_size);
    paint_text(ImVec2(std::floor(centre.x - extent.x / 2), std::floor(centre.y + dy - extent.y / 2)), text,
               font_size, colour);
  };
  centred(title, 15.0f, palette::TEXT_MUTED, -12);
  centred(subtitle, 12.5f, palette::TEXT_DIM, 12);
  record_widget(title);
}

void draw_status_dot(ImU32 dot, std::string_view text) {
  ImVec2 extent = text_size(text, 12.0f);
  float height = std::max(9.0f, extent.y);
  // A 9-point box for the dot and a gap of 5 add up to the 14 at which the text starts below.
  ImGui::Dummy(ImVec2(9 + 5 + extent.x, height));
  ImVec2 min = ImGui::GetItemRectMin();
  ImDrawList* draw = ImGui::GetWindowDrawList();
  draw->AddCircleFilled(ImVec2(min.x + 4.5f, min.y + height / 2), 3.6f, dot, 16);
  paint_text(ImVec2(min.x + 14, std::floor(min.y + (height - extent.y) / 2)), text, 12.0f, palette::TEXT_MUTED);
  record_widget(text);
}

float width_left() {
  // Inside a card the width there is ends at the card's right margin.
  float available = ImGui::GetContentRegionAvail().x;
  // A group does not narrow ImGui's content region, so the right margin has to come off here: 400
  // available in a card with the default margins leaves 386.
  if (!g_cards.empty()) available -= g_cards.back()->look.margin.z;
  return available;
}

void begin_card(const CardLook& look, float min_width) {
  auto card = std::make_unique<Card>();
  card->look = look;
  card->min_width = min_width;
  card->origin = ImGui::GetCursorScreenPos();
  ImDrawList* draw = ImGui::GetWindowDrawList();
  // Content goes to channel 1 and channel 0 stays free for the background. Until end_card merges
  // them the window's draw list is split, so the card must be ended in the window it began in.
  card->splitter.Split(draw, 2);
  card->splitter.SetCurrentChannel(draw, 1);
  ImGui::SetCursorScreenPos(ImVec2(card->origin.x + look.margin.x, card->origin.y + look.margin.y));
  ImGui::BeginGroup();
  // An empty item stretches the group to the minimum: 300 with margins of 14 on each side needs
  // 272 inside.
  if (min_width > 0) ImGui::Dummy(ImVec2(std::max(0.0f, min_width - look.margin.x - look.margin.z), 0));
  g_cards.push_back(std::move(card));
}

void end_card() {
  // An end without a begin stops here, as the lines below would take from an empty stack.
  IM_ASSERT(!g_cards.empty());
  std::unique_ptr<Card> card = std::move(g_cards.back());
  g_cards.pop_back();
  ImGui::EndGroup();
  // The group just ended is the last item, so this is the content's corner; the right and bottom
  // margins are added to it. Content ending at (114, 64) gives a card ending at (128, 78).
  ImVec2 inner_max = ImGui::GetItemRectMax();
  const CardLook& look = card->look;
  ImVec2 max(inner_max.x + look.margin.z, inner_max.y + look.margin.w);
  max.x = std::max(max.x, card->origin.x + card->min_width);

  ImDrawList* draw = ImGui::GetWindowDrawList();
  // Merging puts channel 0 before channel 1, so the fill painted last still lies under the
  // content.
  card->splitter.SetCurrentChannel(draw, 0);
  draw->AddRectFilled(card->origin, max, look.fill, look.rounding);
  if (look.stroke_width > 0) draw->AddRect(card->origin, max, look.stroke, look.rounding, 0, look.stroke_width);
  card->splitter.Merge(draw);

  // The group moved the cursor past the content only. Going back to the origin and placing an item
  // of the card's full size makes the layout count the margins, and leaves the whole card as the
  // last item for the caller.
  ImGui::SetCursorScreenPos(card->origin);
  ImGui::Dummy(ImVec2(max.x - card->origin.x, max.y - card->origin.y));
}

}  // namespace tovrik::launcher::ui
