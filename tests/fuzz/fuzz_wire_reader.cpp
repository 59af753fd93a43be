// Reads every field type from arbitrary bytes: no read may look past the end.
#include <cstddef>
#include <cstdint>

#include "proto/text.h"
#include "proto/wire.h"

// Treats the input as a small program: one byte selects the next read, and all reads advance the
// same reader until the input is used up.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tovrik;
  wire::WireReader r(wire::ByteView(data, size));
  while (r.remaining() > 0) {
    auto sel = r.read_u8();
    if (!sel) break;
    switch (*sel % 6) {
      case 0: (void)r.read_u64(); break;
      case 1: (void)r.read_vec3(); break;
      case 2: {
        auto n = r.read_u8();
        // Without a length byte there is no string to read, and the checks below are skipped.
        auto s = n ? r.read_fixed_str(*n) : std::nullopt;
        if (s && !text::is_valid_utf8(*s)) __builtin_trap();
        if (s && text::trim(*s) != *s) __builtin_trap();
        break;
      }
      case 3: (void)r.read_room_code(); break;
      case 4: {
        auto s = r.read_fixed_str(r.remaining() / 2);
        if (s) {
          // Seven bytes can fall inside a multi-byte character, so the cut text must still be
          // valid UTF-8.
          auto cut = text::cut_text(*s, 7);
          if (cut.size() > 7 || !text::is_valid_utf8(cut)) __builtin_trap();
        }
        break;
      }
      default: (void)r.read_f32(); break;
    }
  }
  return 0;
}
