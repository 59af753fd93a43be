// What the last drawn frame put on the screen, kept so that a frame whose
// draw lists come out the same (every vertex, index, clip rectangle and
// texture) need not be rendered and shown again.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <vector>

namespace tovrik::launcher::ui {

class DrawnFrame {
 public:
  // True when `data`, with `context` (what else decides the pixels: the
  // framebuffer's size, the font atlas's generation), draws exactly what the
  // remembered frame drew. Nothing is remembered at first.
  bool same_as(const ImDrawData& data, std::uint64_t context);
  // Remembers `data` as the frame on the screen (the one last given to
  // same_as, without encoding it again).
  void remember();

 private:
  void encode(const ImDrawData& data, std::uint64_t context);

  std::vector<unsigned char> shown_;
  std::vector<unsigned char> next_;
  bool any_shown_ = false;
};

}  // namespace tovrik::launcher::ui
