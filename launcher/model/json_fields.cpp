/*
 * Reads JSON as a stream of parser events, without building a tree. parse_object starts the
 * library's SAX parser; EventRouter turns each plain value into a Scalar and passes it to the
 * innermost Frame. A frame's open() may return a child, which then receives the events until its
 * close() returns true. The first error makes a callback return false, which stops the parser, and
 * parse_object returns that error.
 */
#include "launcher/model/json_fields.h"

#include <cstdlib>

namespace tovrik::launcher::json_fields {

// Strings are named by kind only, so the text of a field, a password included, does not enter the
// messages built from this.
std::string Scalar::describe() const {
  switch (kind) {
    case Kind::Null: return "null";
    case Kind::Boolean: return boolean ? "boolean `true`" : "boolean `false`";
    case Kind::Negative: return "a negative integer";
    case Kind::Unsigned: return cat("integer `", number, "`");
    case Kind::OtherNumber: return "a number with a fraction or an exponent, or beyond 64 bits";
    case Kind::String: return "a string";
  }
  return "a value";
}

Status Frame::key(std::string&) {
  // Keys come only inside objects, and every object frame overrides this.
  std::abort();
}

std::string describe_nested(bool is_object) { return is_object ? "an object" : "an array"; }

Error invalid_type(std::string_view found, std::string_view expected) {
  return Error(cat("invalid type: ", found, ", expected ", expected));
}

// The kind is tested first because the router sets text only for strings. The text is moved out,
// so the Scalar must not be read for it afterwards.
Status take_text(std::string& field, Scalar& value) {
  if (value.kind != Scalar::Kind::String) return invalid_type(value.describe(), "a string");
  field = std::move(*value.text);
  return {};
}

Status take_bool(bool& field, const Scalar& value) {
  if (value.kind != Scalar::Kind::Boolean) return invalid_type(value.describe(), "a boolean");
  field = value.boolean;
  return {};
}

// An explicit null clears the field, while an empty string is kept as a present, empty value.
Status take_optional_text(std::optional<std::string>& field, Scalar& value) {
  if (value.kind == Scalar::Kind::Null) {
    field.reset();
    return {};
  }
  if (value.kind != Scalar::Kind::String) return invalid_type(value.describe(), "a string or null");
  field = std::move(*value.text);
  return {};
}

// number has a meaning only for the Unsigned kind, so the kind is tested before the bound. With a
// max of 65535, -1 fails as an invalid type and 70000 as an invalid value.
Status take_unsigned(std::uint64_t& field, const Scalar& value, std::uint64_t max) {
  if (value.kind != Scalar::Kind::Unsigned) {
    return invalid_type(value.describe(), cat("an integer from 0 to ", max));
  }
  if (value.number > max) {
    return Error(cat("invalid value: integer `", value.number, "`, expected at most ", max));
  }
  field = value.number;
  return {};
}

// Returning no child keeps this frame in charge of everything nested in the skipped value, so only
// a counter grows with depth.
Result<std::unique_ptr<Frame>> SkipFrame::open(bool) {
  ++depth_;
  return std::unique_ptr<Frame>();
}

// True ends the skipping. depth_ must also count the bracket that began the skipped value, which
// went to the parent's open(); otherwise the first inner close would end it early.
Result<bool> SkipFrame::close() { return --depth_ == 0; }

Status StringListFrame::scalar(Scalar& value) {
  if (value.kind != Scalar::Kind::String) {
    return invalid_type(value.describe(), "a string").context("list element");
  }
  // Elements are appended in the order of the text; empty strings and duplicates are kept.
  list_.push_back(std::move(*value.text));
  return {};
}

Result<std::unique_ptr<Frame>> StringListFrame::open(bool is_object) {
  return Error(invalid_type(describe_nested(is_object), "a string")).context("list element");
}

namespace {

using SaxJson = nlohmann::json;

// The top level: one object, read by the frame the caller makes.
class TopFrame final : public Frame {
 public:
  // Both arguments are held without copying, so they must outlive the frame; parse_object's own
  // parameters do, as the frame lives only during that call.
  TopFrame(std::string_view expected, const std::function<std::unique_ptr<Frame>()>& make)
      : expected_(expected), make_(make) {}
  Status scalar(Scalar& value) override { return invalid_type(value.describe(), expected_); }
  Result<std::unique_ptr<Frame>> open(bool is_object) override {
    // Arrays are refused before make_ is called, so the maker may assume an object.
    if (!is_object) return invalid_type(describe_nested(false), expected_);
    return make_();
  }
  Result<bool> close() override { std::abort(); }  // the top frame never opens a value itself

 private:
  std::string_view expected_;
  const std::function<std::unique_ptr<Frame>()>& make_;
};

// Passes the parser's events to the innermost frame and stops at the first error.
class EventRouter {
 public:
  explicit EventRouter(Frame& top) : top_(top) {}

  bool null() { return scalar(Scalar{}); }
  bool boolean(bool v) {
    Scalar s;
    s.kind = Scalar::Kind::Boolean;
    s.boolean = v;
    return scalar(s);
  }
  bool number_integer(SaxJson::number_integer_t) {
    // The library reports here exactly the integers written with a minus
    // sign (-0 among them); those without one come as unsigned.
    Scalar s;
    s.kind = Scalar::Kind::Negative;
    return scalar(s);
  }
  bool number_unsigned(SaxJson::number_unsigned_t v) {
    Scalar s;
    s.kind = Scalar::Kind::Unsigned;
    s.number = v;
    return scalar(s);
  }
  bool number_float(SaxJson::number_float_t, const SaxJson::string_t&) {
    Scalar s;
    s.kind = Scalar::Kind::OtherNumber;
    return scalar(s);
  }
  bool string(SaxJson::string_t& v) {
    Scalar s;
    s.kind = Scalar::Kind::String;
    // Points at the parser's own string, which is good only during this callback; a frame that
    // wants the text must move or copy it at once.
    s.text = &v;
    return scalar(s);
  }
  bool binary(SaxJson::binary_t&) { return fail(Error("binary value")); }
  bool start_object(std::size_t) { return open(true); }
  bool key(SaxJson::string_t& name) { return check(current().key(name)); }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(false); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    return fail(Error(e.what()));
  }

  std::optional<Error>& error() { return error_; }

 private:
  Frame& current() { return frames_.empty() ? top_ : *frames_.back(); }

  bool fail(Error e) {
    // An error already held is not overwritten, so the caller sees the cause that came first.
    if (!error_) error_ = std::move(e);
    return false;
  }
  bool check(Status st) { return st ? true : fail(std::move(st).error()); }
  // Taken by value because a frame needs a Scalar it can change, and null() passes a temporary.
  bool scalar(Scalar s) { return check(current().scalar(s)); }

  bool open(bool is_object) {
    auto child = current().open(is_object);
    if (!child) return fail(std::move(child).error());
    // A null child: the current frame follows this nesting itself.
    if (*child) frames_.push_back(std::move(*child));
    return true;
  }

  bool close() {
    auto done = current().close();
    if (!done) return fail(std::move(done).error());
    // Popping destroys the frame, so it waits until close() has returned. The stack cannot be
    // empty here, since the top frame's close() aborts.
    if (*done) frames_.pop_back();
    return true;
  }

  Frame& top_;
  // The open frames, innermost last. For {"x":["a"]} with x a string list, the brace pushes the
  // object's frame and the bracket the list's; "a" goes to the list, then each closing mark pops
  // one.
  std::vector<std::unique_ptr<Frame>> frames_;
  std::optional<Error> error_;
};

}  // namespace

Status parse_object(std::string_view text, std::string_view expected,
                    const std::function<std::unique_ptr<Frame>()>& make_frame) {
  // The library would skip a leading byte-order mark; the file format has none.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") return Error("byte-order mark before the JSON value");
  TopFrame top(expected, make_frame);
  EventRouter router(top);
  // Strict parsing makes anything but white space after the closing brace an error.
  const bool ok = SaxJson::sax_parse(text, &router, nlohmann::json::input_format_t::json,
                                  /*strict=*/true, /*ignore_comments=*/false);
  if (!ok) {
    // The router's error names the exact cause; the general message covers a failure that left
    // none.
    if (router.error()) return std::move(*router.error());
    return Error("malformed JSON");
  }
  return {};
}

}  // namespace tovrik::launcher::json_fields
