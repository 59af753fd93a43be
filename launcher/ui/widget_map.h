// Test instrumentation, off unless TOVRIK_LAUNCHER_WIDGET_MAP names a file:
// after each frame shown that file is replaced with the first line
// "frame <n> <width> <height>" and one line per recorded widget,
// "<key>\t<x0> <y0> <x1> <y1>" in window pixels, so UI tests can find what
// to click. Not a player feature.
#pragma once

#include <imgui.h>

#include <string_view>

namespace tovrik::launcher::ui {

// Reads the environment once; before the first frame.
void widget_map_init();
// Records the last drawn item under `key` (when it is visible).
void record_widget(std::string_view key);
// Records a rectangle in screen points (something painted, not an item).
void record_rect(std::string_view key, ImVec2 min, ImVec2 max);
// Forgets the previous frame's records.
void widget_map_begin_frame();
// True when this frame's records differ from those last written (never
// while the map is off).
bool widget_map_changed();
// Writes this frame's records.
void widget_map_end_frame(unsigned long frame, int width, int height);

}  // namespace tovrik::launcher::ui
