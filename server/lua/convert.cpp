/*
 * Converts between Lua values and JSON in both directions. Writing recurses over the live table
 * with raw reads, counting values and bytes as it goes; a failure unwinds as false with its
 * message kept in the writer. Reading lets the parser's events fill a flat node list and one text
 * pool, without Lua, and then replays the list onto the Lua stack. An array metatable, one per Lua
 * state and found through the registry, lets an empty array come back as [] instead of {}.
 */
#include "server/lua/convert.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <utility>

#include <lua5.4/lua.hpp>
#include <nlohmann/json.hpp>

#include "proto/text.h"

namespace tovrik::lua {
namespace {

// Registry slot of the array metatable (its address is the key).
const char kArrayMarkerKey = 0;

// dump throws on text that is not UTF-8, and lua_to_json catches only bad_alloc, so callers
// validate the bytes first.
std::string json_string(std::string_view bytes) {
  return nlohmann::json(std::string(bytes)).dump();
}

std::string json_float(double value) {
  if (!std::isfinite(value)) return "null";
  return nlohmann::json(value).dump();
}

// Walks a Lua value and writes it as JSON. Only Lua API calls that cannot raise
// are used: type checks, raw reads of existing values, lua_next over a table
// that nobody changes meanwhile, and lua_checkstack (which reports failure).
class JsonWriter {
 public:
  explicit JsonWriter(lua_State* L) : L_(L) {}

  bool write(int index, std::string& out, int depth) {
    // A table counts as one value besides its entries: {1, 2} visits three.
    if (++values_ > kJsonWriteMaxValues) return fail("value too large to convert to JSON");
    switch (lua_type(L_, index)) {
      case LUA_TBOOLEAN:
        return append(out, lua_toboolean(L_, index) ? "true" : "false");
      case LUA_TNUMBER:
        // Lua's two number subtypes stay distinct: 3 is written as 3, but 3.0 as 3.0.
        if (lua_isinteger(L_, index)) return append(out, std::to_string(lua_tointeger(L_, index)));
        return append(out, json_float(lua_tonumber(L_, index)));
      case LUA_TSTRING: {
        std::size_t len = 0;
        const char* s = lua_tolstring(L_, index, &len);
        std::string_view bytes(s, len);
        if (!text::is_valid_utf8(bytes)) return fail("string is not valid UTF-8, cannot convert to JSON");
        // Its JSON form is at least as long: refuse before escaping it.
        if (bytes_ + bytes.size() > kJsonWriteMaxBytes) return fail("value too large to convert to JSON");
        return append(out, json_string(bytes));
      }
      case LUA_TLIGHTUSERDATA:
        if (lua_touserdata(L_, index) == nullptr) return append(out, "null");
        return fail("cannot convert light userdata to JSON");
      case LUA_TTABLE:
        return write_table(index, out, depth + 1);
      default:
        return fail(cat("cannot convert ", lua_typename(L_, lua_type(L_, index)), " to JSON"));
    }
  }

  std::string take_error() { return std::move(error_); }
  std::size_t values_visited() const { return values_; }
  std::size_t bytes_written() const { return bytes_; }

 private:
  bool fail(std::string message) {
    error_ = std::move(message);
    return false;
  }

  // Counts the piece before adding it, so no text grows past the limit. The count spans the whole
  // conversion, including member texts not yet joined to their object.
  bool append(std::string& out, std::string_view piece) {
    bytes_ += piece.size();
    if (bytes_ > kJsonWriteMaxBytes) return fail("value too large to convert to JSON");
    out.append(piece);
    return true;
  }

  // Compares the metatable by identity with the registry's marker. If no marker was ever created
  // the registry gives nil, which equals no table.
  bool is_marked_array(int index) {
    if (!lua_getmetatable(L_, index)) return false;
    lua_rawgetp(L_, LUA_REGISTRYINDEX, &kArrayMarkerKey);
    const bool marked = lua_rawequal(L_, -1, -2);
    lua_pop(L_, 2);
    return marked;
  }

  bool write_table(int index, std::string& out, int depth) {
    if (depth > kJsonWriteMaxDepth) {
      return fail(cat("value nested deeper than ", kJsonWriteMaxDepth, " levels, cannot convert to JSON"));
    }
    const void* self = lua_topointer(L_, index);
    // path_ holds only the tables now being written, from the outermost inward. A table used twice
    // side by side is therefore written twice, while one found inside itself is refused.
    if (std::find(path_.begin(), path_.end(), self) != path_.end()) {
      return fail("cannot convert a table that contains itself to JSON");
    }
    // A level holds at most a key and a value while its child is written, and the child reserves
    // its own slots.
    if (!lua_checkstack(L_, 4)) return fail("value nested too deeply to convert to JSON");
    path_.push_back(self);
    // A positive raw length selects the array form, which covers entries 1 up to the first nil and
    // no other keys. At length zero the metatable decides: a marked table gives [] and a plain one
    // {}.
    const bool ok = (lua_rawlen(L_, index) > 0 || is_marked_array(index)) ? write_array(index, out, depth)
                                                                          : write_object(index, out, depth);
    path_.pop_back();
    return ok;
  }

  bool write_array(int index, std::string& out, int depth) {
    if (!append(out, "[")) return false;
    for (lua_Integer i = 1;; ++i) {
      if (lua_rawgeti(L_, index, i) == LUA_TNIL) {
        lua_pop(L_, 1);
        break;
      }
      if (i > 1 && !append(out, ",")) return false;
      // The index must be absolute, because writing a nested table pushes more values. On failure
      // the entry stays on the stack; lua_to_json resets the top.
      if (!write(lua_gettop(L_), out, depth)) return false;
      lua_pop(L_, 1);
    }
    return append(out, "]");
  }

  bool write_object(int index, std::string& out, int depth) {
    // Members are written into their own texts first so they can be put in
    // name order; the names are the table's own strings, alive with it.
    std::vector<std::pair<std::string_view, std::string>> members;
    lua_pushnil(L_);
    while (lua_next(L_, index) != 0) {
      // This check must come before lua_tolstring, which would turn a number key into a string in
      // place and confuse the next lua_next.
      if (lua_type(L_, -2) != LUA_TSTRING) {
        return fail(cat("table key of type ", lua_typename(L_, lua_type(L_, -2)),
                        " cannot be converted to JSON (keys must be strings)"));
      }
      std::size_t len = 0;
      const char* k = lua_tolstring(L_, -2, &len);
      std::string_view name(k, len);
      if (!text::is_valid_utf8(name)) return fail("table key is not valid UTF-8, cannot convert to JSON");
      std::string value;
      if (!write(lua_gettop(L_), value, depth)) return false;
      members.emplace_back(name, std::move(value));
      lua_pop(L_, 1);
    }
    std::sort(members.begin(), members.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    if (!append(out, "{")) return false;
    bool first = true;
    for (auto& [name, value] : members) {
      if (!first && !append(out, ",")) return false;
      first = false;
      if (!append(out, json_string(name)) || !append(out, ":")) return false;
      // Without this the value would count twice. For {"a":1} the count is 1 once the value is
      // written, 6 after the colon, 5 here, 6 when the value is joined and 7 at the closing brace,
      // the length of the text.
      bytes_ -= value.size();  // counted when it was written
      if (!append(out, value)) return false;
    }
    return append(out, "}");
  }

  lua_State* L_;
  std::vector<const void*> path_;
  std::size_t values_ = 0;
  std::size_t bytes_ = 0;
  std::string error_;
};

// Pushes the state's shared array metatable, creating it in the registry on
// first use. May raise a Lua memory error.
void push_array_marker(lua_State* L) {
  if (lua_rawgetp(L, LUA_REGISTRYINDEX, &kArrayMarkerKey) == LUA_TTABLE) return;
  lua_pop(L, 1);
  lua_newtable(L);
  // One reference goes into the registry and the other stays on the stack as the result.
  lua_pushvalue(L, -1);
  lua_rawsetp(L, LUA_REGISTRYINDEX, &kArrayMarkerKey);
}

}  // namespace

// Builds a JsonValue from the parser's events; refuses nesting beyond the limit.
class JsonValueBuilder {
 public:
  using json = nlohmann::json;
  explicit JsonValueBuilder(JsonValue& out) : out_(out) {}

  bool null() { return add({JsonValue::Kind::Null}); }
  bool boolean(bool v) { return add({v ? JsonValue::Kind::True : JsonValue::Kind::False}); }
  bool number_integer(json::number_integer_t v) {
    JsonValue::Node n{JsonValue::Kind::Integer};
    n.integer = v;
    return add(n);
  }
  bool number_unsigned(json::number_unsigned_t v) {
    // 9223372036854775807 is still an integer; 9223372036854775808 goes on as a float and may lose
    // precision in larger neighbours.
    if (v <= static_cast<json::number_unsigned_t>(std::numeric_limits<std::int64_t>::max())) {
      return number_integer(static_cast<std::int64_t>(v));
    }
    return number_float(static_cast<double>(v), {});
  }
  bool number_float(json::number_float_t v, const json::string_t&) {
    JsonValue::Node n{JsonValue::Kind::Float};
    n.number = v;
    return add(n);
  }
  bool string(json::string_t& v) { return add(text_node(JsonValue::Kind::String, v)); }
  bool binary(json::binary_t&) { return false; }
  bool key(json::string_t& v) {
    // The parser reports keys only inside an object, so open_ is not empty here. Counting at the
    // key leaves count_in_parent with arrays alone.
    ++out_.nodes_[open_.back()].size;
    out_.nodes_.push_back(text_node(JsonValue::Kind::Key, v));
    return true;
  }
  bool start_object(std::size_t) { return open(JsonValue::Kind::Object); }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(JsonValue::Kind::Array); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

 private:
  JsonValue::Node text_node(JsonValue::Kind kind, const std::string& v) {
    JsonValue::Node n{kind};
    // An offset stays valid when the pool grows and moves; a pointer would not.
    n.offset = out_.pool_.size();
    n.size = v.size();
    out_.pool_ += v;
    return n;
  }

  // Counts a new value in its enclosing array (object members count at their key).
  void count_in_parent() {
    if (!open_.empty() && out_.nodes_[open_.back()].kind == JsonValue::Kind::Array) {
      ++out_.nodes_[open_.back()].size;
    }
  }

  bool add(const JsonValue::Node& node) {
    count_in_parent();
    out_.nodes_.push_back(node);
    return true;
  }

  bool open(JsonValue::Kind kind) {
    // With 127 containers open the next one is refused, and returning false makes the parser stop.
    if (static_cast<int>(open_.size()) >= kJsonReadMaxDepth) return false;
    // Must run before the new container is put on open_, or an array would count itself as its own
    // entry.
    count_in_parent();
    open_.push_back(out_.nodes_.size());
    out_.nodes_.push_back({kind});
    out_.depth_ = std::max(out_.depth_, static_cast<int>(open_.size()));
    return true;
  }

  bool close() {
    open_.pop_back();
    // The End node is what tells push_json that the container is complete and can be stored in its
    // parent.
    out_.nodes_.push_back({JsonValue::Kind::End});
    return true;
  }

  JsonValue& out_;
  // Indexes into nodes_ of the containers still open, innermost last; indexes because nodes_ may
  // reallocate.
  std::vector<std::size_t> open_;
};

void push_json_null(lua_State* L) { lua_pushlightuserdata(L, nullptr); }

Result<std::string> lua_to_json(lua_State* L, int index, JsonWork* work) {
  // A relative index would point elsewhere once the walk pushes values.
  index = lua_absindex(L, index);
  const int top = lua_gettop(L);
  if (lua_isnoneornil(L, index)) return Error("cannot convert nil to JSON");
  try {
    JsonWriter writer(L);
    std::string out;
    const bool ok = writer.write(index, out, 0);
    // Failed walks return with keys and values still pushed, so the top is restored on every path,
    // the out-of-memory one included.
    lua_settop(L, top);
    if (work != nullptr) *work = JsonWork{writer.values_visited(), writer.bytes_written()};
    if (!ok) return Error(writer.take_error());
    return out;
  } catch (const std::bad_alloc&) {
    lua_settop(L, top);
    return Error("out of memory converting value to JSON");
  }
}

std::optional<JsonValue> parse_json(std::string_view text) {
  // The parser would skip a byte-order mark; it is not white space.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") return std::nullopt;
  JsonValue value;
  JsonValueBuilder builder(value);
  // The parser also fails on anything but white space after the value, and the builder's
  // parse_error returns false where a throwing handler would raise an exception.
  if (!nlohmann::json::sax_parse(text.begin(), text.end(), &builder)) return std::nullopt;
  return value;
}

// Replays the nodes in document order, keeping each open container on the Lua stack until its End.
// For [5,{"a":1}] the 5 is stored at 1; the object then takes its member, and its End stores it at
// 2.
void push_json(lua_State* L, const JsonValue& value) {
  struct Open {
    bool array;
    lua_Integer next;
  };
  // Trivially destructible on purpose: Lua errors may unwind through here.
  Open open[kJsonReadMaxDepth];
  int depth = 0;
  // An object nested as a member takes two slots, its key and its table; the extra four cover the
  // innermost key and value and the array metatable. At depth 127 this asks for 258.
  luaL_checkstack(L, 2 * value.depth() + 4, "JSON value too deep");
  for (const JsonValue::Node& node : value.nodes()) {
    switch (node.kind) {
      case JsonValue::Kind::Null: push_json_null(L); break;
      case JsonValue::Kind::False: lua_pushboolean(L, 0); break;
      case JsonValue::Kind::True: lua_pushboolean(L, 1); break;
      case JsonValue::Kind::Integer: lua_pushinteger(L, node.integer); break;
      case JsonValue::Kind::Float: lua_pushnumber(L, node.number); break;
      case JsonValue::Kind::String: {
        const std::string_view s = value.text(node);
        lua_pushlstring(L, s.data(), s.size());
        break;
      }
      case JsonValue::Kind::Key: {
        const std::string_view s = value.text(node);
        lua_pushlstring(L, s.data(), s.size());
        continue;  // the member's value follows
      }
      case JsonValue::Kind::Array:
        // The entry count sizes the table in advance, clamped because Lua takes an int.
        lua_createtable(L, static_cast<int>(std::min<std::size_t>(node.size, INT32_MAX)), 0);
        push_array_marker(L);
        lua_setmetatable(L, -2);
        open[depth++] = {true, 0};
        continue;
      case JsonValue::Kind::Object:
        lua_createtable(L, 0, static_cast<int>(std::min<std::size_t>(node.size, INT32_MAX)));
        open[depth++] = {false, 0};
        continue;
      case JsonValue::Kind::End:
        // The closed container is now on top and is stored below just like a scalar.
        --depth;
        break;
    }
    // A finished value is on top: store it in its container.
    if (depth == 0) continue;
    Open& parent = open[depth - 1];
    if (parent.array) {
      // JSON null is a light userdata, not nil, so it fills its slot: in [null,1] the 1 still
      // lands at 2.
      lua_rawseti(L, -2, ++parent.next);
    } else {
      // The key was left just under the value. A repeated name overwrites the earlier member, so
      // the last one wins.
      lua_rawset(L, -3);
    }
  }
}

}  // namespace tovrik::lua
