#include "server/toml_nesting.h"

namespace tovrik {
namespace {

// One pass over the text. The recursion into arrays and inline tables is
// bounded by the limit: a level beyond it ends the scan before it is entered.
class NestingScan {
 public:
  NestingScan(std::string_view text, int max_levels) : s_(text), max_(max_levels) {}

  std::optional<TomlPosition> run() {
    int table_levels = 0;
    while (!at_end() && !beyond_) {
      skip_blank();
      if (at_end()) break;
      const char c = s_[i_];
      if (c == '\n' || c == '\r') {
        take();
      } else if (c == '#') {
        skip_to_line_end();
      } else if (c == '[') {
        const std::size_t at = i_;
        take();
        if (peek('[')) take();
        const int parts = key();
        if (!enter(parts, at)) break;
        table_levels = parts;
        skip_to_line_end();
      } else {
        const int parts = key();
        skip_blank();
        if (peek('=')) {
          take();
          skip_blank();
          if (!enter(table_levels + parts, i_)) break;
          value(table_levels + parts);
        }
        // Whatever is left of the line (a comment, or what the reader will refuse).
        skip_to_line_end();
      }
    }
    return beyond_;
  }

 private:
  bool at_end() const { return i_ >= s_.size(); }
  bool peek(char c) const { return i_ < s_.size() && s_[i_] == c; }
  bool peek3(char c) const { return i_ + 2 < s_.size() && s_[i_] == c && s_[i_ + 1] == c && s_[i_ + 2] == c; }

  void take() {
    if (s_[i_] == '\n') {
      ++line_;
      line_start_ = i_ + 1;
    }
    ++i_;
  }

  // False (and the position noted) when `levels` is beyond the limit.
  bool enter(int levels, std::size_t at) {
    if (levels <= max_) return true;
    beyond_ = TomlPosition{line_, at - line_start_ + 1};
    return false;
  }

  void skip_blank() {
    while (peek(' ') || peek('\t')) take();
  }

  void skip_to_line_end() {
    while (!at_end() && s_[i_] != '\n') take();
  }

  // Between the values of an array or inline table: blanks, line ends, comments.
  void skip_space() {
    while (!at_end()) {
      const char c = s_[i_];
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
        take();
      } else if (c == '#') {
        skip_to_line_end();
      } else {
        return;
      }
    }
  }

  // A string of any of the four kinds; an unterminated one ends where the
  // reader will refuse it.
  void skip_string() {
    const char q = s_[i_];
    if (peek3(q)) {
      take(), take(), take();
      while (!at_end()) {
        if (q == '"' && s_[i_] == '\\') {
          take();
          if (!at_end()) take();
        } else if (peek3(q)) {
          take(), take(), take();
          // Up to two quotes may close the text itself.
          for (int extra = 0; extra < 2 && peek(q); ++extra) take();
          return;
        } else {
          take();
        }
      }
      return;
    }
    take();
    while (!at_end() && s_[i_] != '\n') {
      const char c = s_[i_];
      take();
      if (c == q) return;
      if (q == '"' && c == '\\' && !at_end() && s_[i_] != '\n') take();
    }
  }

  static bool ends_bare_key(char c) {
    switch (c) {
      case ' ': case '\t': case '\r': case '\n': case '.': case '=': case '[': case ']':
      case '{': case '}': case '#': case ',': case '"': case '\'':
        return true;
      default:
        return false;
    }
  }

  // A dotted key; the number of its parts.
  int key() {
    int parts = 0;
    for (;;) {
      skip_blank();
      if (peek('"') || peek('\'')) {
        skip_string();
      } else {
        const std::size_t start = i_;
        while (!at_end() && !ends_bare_key(s_[i_])) take();
        if (i_ == start) return parts;
      }
      ++parts;
      skip_blank();
      if (!peek('.')) return parts;
      take();
    }
  }

  // A value that sits `levels` deep (its key's level); an array's elements
  // sit one level deeper.
  void value(int levels) {
    if (at_end()) return;
    const char c = s_[i_];
    if (c == '"' || c == '\'') {
      skip_string();
    } else if (c == '[') {
      if (!enter(levels + 1, i_)) return;
      take();
      container(']', [&] { value(levels + 1); });
    } else if (c == '{') {
      // The table is the key's own level; its keys go deeper.
      take();
      container('}', [&] {
        const int parts = key();
        skip_blank();
        // A key with no name is the reader's to refuse. It adds no level, so
        // going on into its value could recurse without bound.
        if (parts == 0 || !peek('=')) return;
        take();
        skip_blank();
        if (enter(levels + parts, i_)) value(levels + parts);
      });
    } else {
      // A number, boolean or date: up to what ends a value.
      while (!at_end()) {
        const char d = s_[i_];
        if (d == ',' || d == ']' || d == '}' || d == '#' || d == ' ' || d == '\t' || d == '\r' || d == '\n') break;
        take();
      }
    }
  }

  // The entries of an array or inline table, up to `close`.
  template <class Entry>
  void container(char close, Entry entry) {
    for (;;) {
      skip_space();
      if (at_end() || beyond_) return;
      if (peek(close)) {
        take();
        return;
      }
      const std::size_t before = i_;
      entry();
      if (beyond_) return;
      skip_space();
      if (peek(',')) {
        take();
      } else if (peek(close)) {
        take();
        return;
      } else if (i_ == before && !at_end()) {
        take();  // something the reader will refuse; keep going past it
      }
    }
  }

  std::string_view s_;
  int max_;
  std::size_t i_ = 0;
  std::size_t line_ = 1;
  std::size_t line_start_ = 0;
  std::optional<TomlPosition> beyond_;
};

}  // namespace

std::optional<TomlPosition> find_toml_nesting_beyond(std::string_view text, int max_levels) {
  return NestingScan(text, max_levels).run();
}

}  // namespace tovrik
