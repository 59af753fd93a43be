/*
 * Flattens a frame's draw data into one run of bytes, so that two frames can be compared with a
 * single memcmp. same_as encodes the new frame into next_ and compares it with shown_; remember
 * then swaps the two buffers, so it must follow a same_as call for the frame that was drawn.
 */
#include "launcher/ui/drawn_frame.h"

#include <cstring>

namespace tovrik::launcher::ui {
namespace {

void put_bytes(std::vector<unsigned char>& out, const void* data, std::size_t size) {
  // An empty toolkit vector can have a null Data, which memcpy must not be given even for zero
  // bytes.
  if (size == 0) return;
  const std::size_t at = out.size();
  out.resize(at + size);
  std::memcpy(out.data() + at, data, size);
}

// Copies the raw bytes, so T must have no padding.
template <typename T>
void put(std::vector<unsigned char>& out, const T& value) {
  put_bytes(out, &value, sizeof value);
}

// A vertex is compared as its bytes: position, texture place and colour, no padding.
static_assert(sizeof(ImDrawVert) == 2 * sizeof(ImVec2) + sizeof(ImU32));

}  // namespace

void DrawnFrame::encode(const ImDrawData& data, std::uint64_t context) {
  next_.clear();
  put(next_, context);
  put(next_, data.DisplayPos.x);
  put(next_, data.DisplayPos.y);
  put(next_, data.DisplaySize.x);
  put(next_, data.DisplaySize.y);
  put(next_, data.FramebufferScale.x);
  put(next_, data.FramebufferScale.y);
  put(next_, data.CmdListsCount);
  for (int n = 0; n < data.CmdListsCount; ++n) {
    const ImDrawList& list = *data.CmdLists[n];
    // Each count goes before its records, so the same bytes split differently between lists do not
    // compare equal.
    put(next_, list.CmdBuffer.Size);
    // Field by field: the command record has padding whose bytes mean nothing.
    for (const ImDrawCmd& cmd : list.CmdBuffer) {
      put(next_, cmd.ClipRect.x);
      put(next_, cmd.ClipRect.y);
      put(next_, cmd.ClipRect.z);
      put(next_, cmd.ClipRect.w);
      put(next_, cmd.TextureId);
      put(next_, cmd.VtxOffset);
      put(next_, cmd.IdxOffset);
      put(next_, cmd.ElemCount);
      put(next_, cmd.UserCallback);
      put(next_, cmd.UserCallbackData);
    }
    put(next_, list.VtxBuffer.Size);
    put_bytes(next_, list.VtxBuffer.Data, sizeof(ImDrawVert) * static_cast<std::size_t>(list.VtxBuffer.Size));
    put(next_, list.IdxBuffer.Size);
    put_bytes(next_, list.IdxBuffer.Data, sizeof(ImDrawIdx) * static_cast<std::size_t>(list.IdxBuffer.Size));
  }
}

bool DrawnFrame::same_as(const ImDrawData& data, std::uint64_t context) {
  encode(data, context);
  // Sizes are compared first, so memcmp cannot read past the shorter buffer.
  return any_shown_ && next_.size() == shown_.size() && std::memcmp(next_.data(), shown_.data(), next_.size()) == 0;
}

void DrawnFrame::remember() {
  // next_ now holds the older frame; encode clears it but keeps its memory for reuse.
  shown_.swap(next_);
  any_shown_ = true;
}

}  // namespace tovrik::launcher::ui
