/*
 * Collects the screen rectangles of the widgets drawn in a frame and writes them as text to the
 * file an environment variable names; when it is unset or empty, nothing is recorded or written.
 * Each frame clears the shared text first, then the record calls append to it, then the end call
 * writes it out.
 */
#include "launcher/ui/widget_map.h"

#include <imgui.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace tovrik::launcher::ui {
namespace {

std::string g_path;
std::string g_lines;
std::string g_written;  // the records of the frame last written

void write_rect(std::string_view key, ImVec2 min, ImVec2 max) {
  char rect[96];
  // Rounded outwards to whole pixels: x from 10.4 to 20.2 gives 10 and 21.
  std::snprintf(rect, sizeof rect, "\t%d %d %d %d\n", int(std::floor(min.x)), int(std::floor(min.y)),
                int(std::ceil(max.x)), int(std::ceil(max.y)));
  // Tab and newline delimit the records, so a key must not contain them.
  for (char ch : key) g_lines += (ch == '\t' || ch == '\n') ? ' ' : ch;
  g_lines += rect;
}

}  // namespace

void widget_map_init() {
  const char* path = std::getenv("TOVRIK_LAUNCHER_WIDGET_MAP");
  g_path = path ? path : "";
}

void record_widget(std::string_view key) {
  // Reads the toolkit's last item, so call it directly after drawing the widget.
  if (g_path.empty() || !ImGui::IsItemVisible()) return;
  write_rect(key, ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
}

void record_rect(std::string_view key, ImVec2 min, ImVec2 max) {
  if (g_path.empty() || !ImGui::IsRectVisible(min, max)) return;
  write_rect(key, min, max);
}

void widget_map_begin_frame() { g_lines.clear(); }

// Compares the records alone; the header's frame number and size don't count.
bool widget_map_changed() { return !g_path.empty() && g_lines != g_written; }

void widget_map_end_frame(unsigned long frame, int width, int height) {
  if (g_path.empty()) return;
  // Written beside the target and then renamed, so a reader doesn't meet a half-written map.
  std::string temp = g_path + ".tmp";
  std::FILE* out = std::fopen(temp.c_str(), "wb");
  if (!out) return;
  std::fprintf(out, "frame %lu %d %d\n", frame, width, height);
  std::fwrite(g_lines.data(), 1, g_lines.size(), out);
  bool ok = std::fclose(out) == 0;
  if (ok) std::rename(temp.c_str(), g_path.c_str());
  g_written = g_lines;
}

}  // namespace tovrik::launcher::ui
