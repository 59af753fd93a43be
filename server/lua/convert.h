// Lua values <-> JSON for the script key/value store and item metadata.
//
// Writing (lua_to_json) walks the Lua value without running Lua code or
// allocating in the Lua state, so it never raises a Lua error: failures come
// back as an Error whose display text is meant for the script. Reading is two
// steps: parse_json turns text into a JsonValue held outside Lua (no Lua state
// needed, safe under the server-state lock), and push_json builds the Lua value
// from it later.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "proto/error.h"

struct lua_State;

namespace tovrik::lua {

// Deepest table nesting lua_to_json writes (the reader accepts 127 levels;
// deeper values are still written and read back as their text).
inline constexpr int kJsonWriteMaxDepth = 256;
// Values (scalars and tables, shared tables counted at every use) one
// conversion may visit, and bytes of JSON text it may produce.
inline constexpr std::size_t kJsonWriteMaxValues = 1'000'000;
inline constexpr std::size_t kJsonWriteMaxBytes = 16u * 1024u * 1024u;
// Deepest array/object nesting parse_json accepts.
inline constexpr int kJsonReadMaxDepth = 127;

// JSON null in Lua: a light userdata holding a null pointer.
void push_json_null(lua_State* L);

// Compact JSON text for the Lua value at `index`: object members in byte order
// of their names, integral floats with a fraction ("3.0"), NaN and infinities
// as null. Errors: nil, functions, threads, userdata other than JSON null,
// strings that are not UTF-8, non-string object keys, a table that contains
// itself, nesting deeper than kJsonWriteMaxDepth, more than kJsonWriteMaxValues
// values or kJsonWriteMaxBytes bytes. Leaves the Lua stack as it found it.
// `work`, when given, gets what the conversion visited and wrote, also when
// it failed.
struct JsonWork {
  std::size_t values = 0;
  std::size_t bytes = 0;
};
Result<std::string> lua_to_json(lua_State* L, int index, JsonWork* work = nullptr);

// One parsed JSON value, stored flat in document order.
class JsonValue {
 public:
  enum class Kind : std::uint8_t { Null, False, True, Integer, Float, String, Key, Array, Object, End };
  struct Node {
    Kind kind;
    std::int64_t integer = 0;
    double number = 0;
    std::size_t offset = 0;  // String, Key: position in the text pool
    std::size_t size = 0;    // String, Key: byte length; Array, Object: entry count
  };

  const std::vector<Node>& nodes() const { return nodes_; }
  std::string_view text(const Node& node) const { return std::string_view(pool_).substr(node.offset, node.size); }
  int depth() const { return depth_; }

 private:
  friend class JsonValueBuilder;
  std::vector<Node> nodes_;
  std::string pool_;
  int depth_ = 0;
};

// Parses text that is exactly one JSON value, optionally surrounded by space,
// tab, line feed or carriage return, with arrays and objects nested at most
// kJsonReadMaxDepth levels. Anything else gives nothing. Never touches Lua.
std::optional<JsonValue> parse_json(std::string_view text);

// Pushes a new Lua value for the parsed JSON: null as JSON null, integers in
// the signed 64-bit range as integers, other numbers as floats, arrays as
// tables carrying the array metatable. May raise Lua errors (memory), so the
// caller runs it where no C++ object with a destructor is alive in between,
// typically inside a protected call.
void push_json(lua_State* L, const JsonValue& value);

}  // namespace tovrik::lua
