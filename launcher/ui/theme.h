// The launcher's look: the named palette, the faces and sizes of its fonts,
// and the global style installed once before the first frame.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "proto/error.h"

namespace tovrik::launcher::ui {

// An opaque sRGB colour written as 0xRRGGBB, turned into the toolkit's
// packed form (with an optional straight alpha).
constexpr ImU32 rgb(unsigned hex, unsigned alpha = 255) {
  return (ImU32(alpha) << IM_COL32_A_SHIFT) | (ImU32((hex >> 16) & 0xff) << IM_COL32_R_SHIFT) |
         (ImU32((hex >> 8) & 0xff) << IM_COL32_G_SHIFT) | (ImU32(hex & 0xff) << IM_COL32_B_SHIFT);
}
ImVec4 rgb_vec(unsigned hex, unsigned alpha = 255);

namespace palette {
inline constexpr ImU32 ACCENT = rgb(0x24e5dc);
inline constexpr ImU32 ACCENT_FILL = rgb(0x112e32);
inline constexpr ImU32 ACCENT_STROKE = rgb(0x14c8bf);
inline constexpr ImU32 ON_ACCENT = rgb(0x071618);
inline constexpr ImU32 TEXT_BRIGHT = rgb(0xe6edf3);
inline constexpr ImU32 TEXT_MUTED = rgb(0xadb8c6);
inline constexpr ImU32 TEXT_DIM = rgb(0x8b949e);
inline constexpr ImU32 SUCCESS = rgb(0x3fb950);
inline constexpr ImU32 SUCCESS_FILL = rgb(0x132b1e);
inline constexpr ImU32 WARNING = rgb(0xe3b341);
inline constexpr ImU32 WARNING_FILL = rgb(0x332812);
inline constexpr ImU32 DANGER = rgb(0xf85149);
inline constexpr ImU32 CARD_FILL = rgb(0x161b22);
inline constexpr ImU32 BORDER = rgb(0x21262d);
inline constexpr ImU32 BUTTON_FILL = rgb(0x1b222c);
inline constexpr ImU32 BUTTON_STROKE = rgb(0x303844);
inline constexpr ImU32 TRACK_FILL = rgb(0x212833);
inline constexpr ImU32 HEADER_FILL = rgb(0x10151d);
inline constexpr ImU32 PAGE_FILL = rgb(0x0d1117);
inline constexpr ImU32 CONSOLE_FILL = rgb(0x0b0f15);
inline constexpr ImU32 ROW_SELECTED_FILL = rgb(0x132a31);
inline constexpr ImU32 DEDICATED_FILL = rgb(0x112d33);
inline constexpr ImU32 SCRIPT = rgb(0xc297ff);
inline constexpr ImU32 SCRIPT_FILL = rgb(0x251c3a);
// The global style's hyperlink colour (the toolkit has no link widget of
// its own; links are drawn as clickable text in this colour).
inline constexpr ImU32 HYPERLINK = rgb(0x24e5dc);
}  // namespace palette

// The global style's widget states (fill, outline, text colour) and its
// floating windows, for what the launcher draws itself in those states.
// (Most are palette colours under another use.)
namespace state_colours {
inline constexpr ImU32 HOVERED_FILL = rgb(0x222b37);
inline constexpr ImU32 HOVERED_STROKE = palette::ACCENT_STROKE;
inline constexpr ImU32 HOVERED_TEXT = palette::TEXT_BRIGHT;
inline constexpr ImU32 ACTIVE_FILL = palette::ACCENT_FILL;
inline constexpr ImU32 ACTIVE_STROKE = palette::ACCENT;
inline constexpr ImU32 ACTIVE_TEXT = palette::ACCENT;
inline constexpr ImU32 WINDOW_FILL = palette::CARD_FILL;
inline constexpr ImU32 WINDOW_STROKE = rgb(0x3c3c3c);
}  // namespace state_colours

enum class FontFace { Sans, Bold, Mono };

// The body text size: labels without a size of their own.
inline constexpr float kBodyTextSize = 12.5f;

// Bakes every face at every size the launcher uses, from the DejaVu files,
// into an atlas of its own (freed with IM_DELETE); the first font (sans at
// the body size) is the default one. Fails when a font file is missing or
// unreadable. Runs on any thread while no toolkit context exists (the
// toolkit counts its allocations in the current context); the window loop
// then creates its context on this atlas.
Result<ImFontAtlas*> bake_theme_fonts();
// The same into the context's own atlas, on the context's thread.
Status load_theme_fonts(ImGuiIO& io);

// Notes the characters of a text about to be drawn: those the atlas lacks
// are added by the next refresh_theme_fonts.
void note_glyphs(std::string_view text);
// Between frames: when a drawn text held characters the atlas lacks, makes
// the atlas again with them, taken from the DejaVu face or else from an
// installed fallback font (a character no font has stays U+FFFD and is not
// asked for again). True when the atlas was made again: its texture must
// be uploaded anew.
bool refresh_theme_fonts(ImFontAtlas& atlas);
// Counts the atlases made: what a frame drew is not the same after a new one.
std::uint64_t theme_fonts_generation();

// The baked font of that face closest to `size` points.
ImFont* theme_font(FontFace face, float size);

// Installs the launcher's dark style on the context's current style: the
// toolkit's dark colours changed to the launcher's palette, its spacing and
// its corner radii.
void apply_launcher_theme(ImGuiStyle& style);

// The default width of a single-line text field.
inline constexpr float kTextFieldWidth = 240.0f;

}  // namespace tovrik::launcher::ui
