// The launcher's themed widgets and the card style. Each draws one item at
// the cursor and advances it like any widget; each records itself in the
// widget map under its label. A label may carry an ID suffix after "##"
// (shown without it), which widgets drawn in loops need.
#pragma once

#include <imgui.h>

#include <cfloat>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "launcher/ui/theme.h"

namespace tovrik::launcher::ui {

// What a clickable widget reports; true when it was clicked this frame.
struct Response {
  bool clicked = false;
  bool hovered = false;
  bool active = false;
  explicit operator bool() const { return clicked; }
};

// A pill: 11-point text in `text`, filled and outlined. A pill wider than
// `max_width` has its text cut with an ellipsis (shown whole in a tooltip).
void draw_badge(std::string_view text, ImU32 text_colour, ImU32 fill, ImU32 stroke, float max_width = FLT_MAX);
// The width a pill with this text takes.
float badge_width(std::string_view text);
// How many of a row of pills (their widths in order, `gap` apart) to show
// in `width`: all when all fit, else as many as fit together with a "+N"
// pill after them that counts the rest (see draw_more_badge).
int badges_that_fit(std::span<const float> widths, float width, float gap);
// The "+N" pill for `count` pills left out; its tooltip shows `left_out`.
void draw_more_badge(int count, std::string_view left_out, ImU32 text_colour, ImU32 fill, ImU32 stroke);
std::string more_badge_text(int count);
// The accent button, exactly width x height.
Response draw_primary_button(std::string_view label, float width, float height);
// The accent button showing `text` whole (outside text such as a server name,
// which may itself hold "##"), identified by `id`; recorded under `text`.
Response draw_primary_button_text(std::string_view text, std::string_view id, float width, float height);
// The quiet button, exactly width x height.
Response draw_secondary_button(std::string_view label, float width, float height);
// The toolkit's small framed button for row actions, in the global style.
Response draw_small_button(std::string_view label);
// A filter chip of its natural size; accent colours when active.
Response draw_filter_chip(std::string_view label, bool active);
// "{players} / {max}" over a thin bar, one cell of the server table.
void draw_player_count_bar(std::uint16_t players, std::uint16_t max_players, float bar_width);
// A placeholder for an empty list: a title and a subtitle centred in an
// area of max(available width, 200) x 140.
void draw_empty_state(std::string_view title, std::string_view subtitle);
// A coloured dot before a muted 12-point label.
void draw_status_dot(ImU32 dot, std::string_view text);

// A framed button drawn by the launcher itself (tab buttons, chips, the
// primary and secondary buttons): fill, 1-point stroke, radius and text.
struct ButtonLook {
  float font_size = kBodyTextSize;
  ImU32 text = palette::TEXT_BRIGHT;
  ImU32 fill = palette::BUTTON_FILL;
  ImU32 stroke = palette::BUTTON_STROKE;
  float rounding = 6;
};
// `shown`, when given, is drawn whole instead of the label's visible part.
Response draw_framed_button(std::string_view label, ImVec2 size, const ButtonLook& look,
                            std::optional<std::string_view> shown = std::nullopt);

// Text at a size and colour; external text is drawn unformatted. Within a
// text wrap position it wraps there.
void draw_label(std::string_view text, float size, ImU32 colour, FontFace face = FontFace::Sans);
// One line of text painted with its top-left corner at `at` (screen points)
// into the window's draw list; not an item, the cursor stays.
void paint_text(ImVec2 at, std::string_view text, float size, ImU32 colour, FontFace face = FontFace::Sans);
// The size of a text at a font size, without drawing it.
ImVec2 text_size(std::string_view text, float size, FontFace face = FontFace::Sans);

// `text` as one line of it fits into `width` at a size: whole when it fits,
// else cut at a character and ended with an ellipsis ("\u2026"; just the
// ellipsis when not even one character fits).
struct FittedText {
  std::string shown;
  bool cut = false;  // `shown` is not the whole text
};
FittedText ellipsize(std::string_view text, float width, float size, FontFace face = FontFace::Sans);
// One line of text cut to `width` by ellipsize, painted with its top-left
// corner at `at` (screen points). While the pointer rests on a cut text a
// tooltip shows it whole. Recorded in the widget map under the whole text.
// Returns the painted size.
ImVec2 draw_cut_text_at(ImVec2 at, float width, std::string_view text, float size, ImU32 colour,
                        FontFace face = FontFace::Sans);
// The same as a label at the cursor, which it advances like any item.
void draw_cut_label(std::string_view text, float width, float size, ImU32 colour,
                    FontFace face = FontFace::Sans);
// A tooltip window showing `text` (at most its first kTooltipTextLimit
// bytes), wrapped, in the floating windows' fill and outline.
inline constexpr std::size_t kTooltipTextLimit = 1024;
void draw_tooltip(std::string_view text);

// The hovered and pressed looks of the global style drawn over the last
// item: its 1-point outline in the state's colour, one point outside it.
// For the toolkit's own framed controls (text fields, small buttons,
// check boxes), whose outline does not follow the state by itself.
void outline_item_state();
// Check boxes, radio buttons and sliders drawn between these two take the
// global style's control fills (at rest, hovered, pressed) instead of the
// text fields' dark interior.
void push_control_fills();
void pop_control_fills();
// The toolkit's check box in the control fills, outlined in its state and
// recorded under its label. True when it was clicked (`value` changed).
bool draw_checkbox(const char* label, bool& value);

// A framed group sized to its content (at least `min_width` wide): fill,
// stroke, corner radius and inner margins. Cards may nest.
struct CardLook {
  ImU32 fill = palette::CARD_FILL;
  ImU32 stroke = palette::BORDER;
  float stroke_width = 1;
  float rounding = 8;
  ImVec4 margin = ImVec4(14, 14, 14, 14);  // left, top, right, bottom
};
void begin_card(const CardLook& look = CardLook{}, float min_width = 0);
void end_card();
// The width from the cursor to the right edge there is: the inner edge of
// the card being drawn, else the window's content edge.
float width_left();

// Extra vertical space before the next item, on top of the item spacing.
void add_space(float points);

// The label without its "##" ID suffix.
std::string_view visible_label(std::string_view label);

}  // namespace tovrik::launcher::ui
