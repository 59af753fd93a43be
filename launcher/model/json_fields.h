// Records as JSON, through one field table per record that serves both
// directions: each row names a key and says how its value is read and how it
// is written, and the table's order is the order of the keys in the file.
//
// Reading is strict. The parser (the JSON library's event interface, RFC
// 8259 syntax, nothing after the value but white space) hands every token to
// the frame that reads the value it belongs to: an object frame matches
// member keys against its record's field table (byte for byte; a field's key
// may appear once; other keys are skipped with their values, however often
// and however deep), list frames read arrays, and scalar readers check each
// value's kind and range. Nothing is taken on trust: the first fault ends
// the read with an error.
//
// Writing makes an object with every key of the table, in the table's order.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "proto/error.h"

namespace tovrik::launcher::json_fields {

// The written form: an object keeps its keys in the order they were added.
using Json = nlohmann::ordered_json;

// One scalar value as the parser reports it.
struct Scalar {
  enum class Kind { Null, Boolean, Negative, Unsigned, OtherNumber, String };
  Kind kind = Kind::Null;
  bool boolean = false;
  std::uint64_t number = 0;     // Unsigned: its value
  std::string* text = nullptr;  // String: its unescaped text (readers may move it)

  // What the value is, for error messages ("null", "a string", ...).
  std::string describe() const;
};

// Reads one value (an object or array and what is inside it).
class Frame {
 public:
  virtual ~Frame() = default;
  // A member key inside this frame's object.
  virtual Status key(std::string& name);
  // A scalar value inside this frame's object or array.
  virtual Status scalar(Scalar& value) = 0;
  // An object or array starts inside this frame: the frame that reads it,
  // or null when this frame follows the nesting itself.
  virtual Result<std::unique_ptr<Frame>> open(bool is_object) = 0;
  // The innermost open object or array of this frame ends; true when the
  // frame's own value has ended and the frame leaves.
  virtual Result<bool> close() = 0;
};

// "an object" or "an array".
std::string describe_nested(bool is_object);
// "invalid type: {found}, expected {expected}".
Error invalid_type(std::string_view found, std::string_view expected);

// Scalar readers: each accepts only its JSON kind.
Status take_text(std::string& field, Scalar& value);
Status take_bool(bool& field, const Scalar& value);
Status take_optional_text(std::optional<std::string>& field, Scalar& value);  // string or null
// A non-negative integer without sign, fraction or exponent, at most `max`.
Status take_unsigned(std::uint64_t& field, const Scalar& value, std::uint64_t max);

// The record type of a member pointer: RecordOf<&FriendEntry::notes> is
// FriendEntry.
template <class T>
struct MemberClass;
template <class C, class T>
struct MemberClass<T C::*> {
  using type = C;
};
template <auto Member>
using RecordOf = typename MemberClass<decltype(Member)>::type;

// Scalar readers for one member of a record, for field tables:
// `text_member<&Record::field>` and `bool_member<&Record::field>`.
template <auto Member>
Status text_member(RecordOf<Member>& record, Scalar& value) {
  return take_text(record.*Member, value);
}
template <auto Member>
Status bool_member(RecordOf<Member>& record, Scalar& value) {
  return take_bool(record.*Member, value);
}

// Writes one member as the JSON value of its C++ type (a text as a string,
// a number as an integer, a list of texts as an array of strings).
template <auto Member>
Status write_member(const RecordOf<Member>& record, Json& out, std::string*) {
  out = record.*Member;
  return {};
}

// Skips one object or array, however deep, without keeping anything.
class SkipFrame final : public Frame {
 public:
  Status key(std::string&) override { return {}; }
  Status scalar(Scalar&) override { return {}; }
  Result<std::unique_ptr<Frame>> open(bool) override;
  Result<bool> close() override;

 private:
  std::size_t depth_ = 1;
};

// Reads an array whose elements are all strings into `list` (replacing it).
class StringListFrame final : public Frame {
 public:
  explicit StringListFrame(std::vector<std::string>& list) : list_(list) { list_.clear(); }
  Status scalar(Scalar& value) override;
  Result<std::unique_ptr<Frame>> open(bool is_object) override;
  Result<bool> close() override { return true; }

 private:
  std::vector<std::string>& list_;
};

// Reads an array of strings into a list member (see StringListFrame).
template <auto Member>
Result<std::unique_ptr<Frame>> open_string_list(RecordOf<Member>& record, bool is_object) {
  if (is_object) return invalid_type(describe_nested(true), "an array of strings");
  return std::unique_ptr<Frame>(std::make_unique<StringListFrame>(record.*Member));
}

// One field of record R: how an object frame reads it, and how it is written.
template <class R>
struct FieldRule {
  std::string_view key;
  std::string_view expected;                                     // for type errors
  Status (*scalar)(R&, Scalar&) = nullptr;                       // null: no scalar form
  Result<std::unique_ptr<Frame>> (*open)(R&, bool is_object) = nullptr;  // null: no nested form
  bool required = false;                                         // else kept as in the start value
  // The field's value; `notice` (may be null) takes what the player should
  // be told about the write.
  Status (*write)(const R&, Json& out, std::string* notice) = nullptr;
};

// Rows for the common kinds of field.
template <auto Member>
constexpr FieldRule<RecordOf<Member>> text_field(std::string_view key, bool required = false) {
  return {key, "a string", text_member<Member>, nullptr, required, write_member<Member>};
}
template <auto Member>
constexpr FieldRule<RecordOf<Member>> bool_field(std::string_view key, bool required = false) {
  return {key, "a boolean", bool_member<Member>, nullptr, required, write_member<Member>};
}
template <auto Member>
constexpr FieldRule<RecordOf<Member>> string_list_field(std::string_view key) {
  return {key, "an array of strings", nullptr, open_string_list<Member>, false, write_member<Member>};
}
// A member that is itself an object or array, read by `Open` and written by
// `Write`, which take the member alone.
template <auto Member, auto Open, auto Write>
constexpr FieldRule<RecordOf<Member>> nested_field(std::string_view key, std::string_view expected) {
  using R = RecordOf<Member>;
  return {key, expected, nullptr, [](R& record, bool is_object) { return Open(record.*Member, is_object); },
          false, [](const R& record, Json& out, std::string* notice) { return Write(record.*Member, out, notice); }};
}

// The record as a JSON object: every row of `rules` in order.
template <class R>
Result<Json> write_object(const R& record, std::span<const FieldRule<std::type_identity_t<R>>> rules,
                          std::string* notice = nullptr) {
  Json out = Json::object();
  for (const FieldRule<R>& rule : rules) {
    Json& value = out[std::string(rule.key)];
    if (auto st = rule.write(record, value, notice); !st) return std::move(st).error();
  }
  return out;
}

// Reads a JSON object into a record that starts as `start` (the values of
// keys that do not occur); on the closing brace checks the required keys and
// hands the record to `done`.
template <class R>
class ObjectFrame final : public Frame {
 public:
  ObjectFrame(R start, std::span<const FieldRule<R>> rules, std::function<void(R&&)> done)
      : record_(std::move(start)), rules_(rules), seen_(rules.size(), false), done_(std::move(done)) {}

  Status key(std::string& name) override {
    pending_ = kSkip;
    for (std::size_t i = 0; i < rules_.size(); ++i) {
      if (rules_[i].key != name) continue;
      if (seen_[i]) return Error(cat("duplicate field `", name, "`"));
      seen_[i] = true;
      pending_ = i;
      break;
    }
    return {};
  }

  Status scalar(Scalar& value) override {
    const std::size_t field = std::exchange(pending_, kSkip);
    if (field == kSkip) return {};
    const FieldRule<R>& rule = rules_[field];
    Status st = rule.scalar ? rule.scalar(record_, value)
                            : Status(invalid_type(value.describe(), rule.expected));
    return std::move(st).context(cat("field `", rule.key, "`"));
  }

  Result<std::unique_ptr<Frame>> open(bool is_object) override {
    const std::size_t field = std::exchange(pending_, kSkip);
    if (field == kSkip) return std::unique_ptr<Frame>(std::make_unique<SkipFrame>());
    const FieldRule<R>& rule = rules_[field];
    if (!rule.open) {
      return Error(invalid_type(describe_nested(is_object), rule.expected))
          .context(cat("field `", rule.key, "`"));
    }
    return rule.open(record_, is_object).context(cat("field `", rule.key, "`"));
  }

  Result<bool> close() override {
    for (std::size_t i = 0; i < rules_.size(); ++i) {
      if (rules_[i].required && !seen_[i]) return Error(cat("missing field `", rules_[i].key, "`"));
    }
    done_(std::move(record_));
    return true;
  }

 private:
  static constexpr std::size_t kSkip = static_cast<std::size_t>(-1);
  R record_;
  std::span<const FieldRule<R>> rules_;
  std::vector<bool> seen_;
  std::size_t pending_ = kSkip;
  std::function<void(R&&)> done_;
};

// Reads an array of objects of record R into `list` (replacing it); each
// element starts as R{} and is read by `rules`. `expected` names the
// element in errors and must outlive the frame (a literal).
template <class R>
class RecordListFrame final : public Frame {
 public:
  RecordListFrame(std::vector<R>& list, std::span<const FieldRule<R>> rules, std::string_view expected)
      : list_(list), rules_(rules), expected_(expected) {
    list_.clear();
  }
  Status scalar(Scalar& value) override { return invalid_type(value.describe(), expected_); }
  Result<std::unique_ptr<Frame>> open(bool is_object) override {
    if (!is_object) return invalid_type(describe_nested(false), expected_);
    return std::unique_ptr<Frame>(std::make_unique<ObjectFrame<R>>(
        R{}, rules_, [this](R&& r) { list_.push_back(std::move(r)); }));
  }
  Result<bool> close() override { return true; }

 private:
  std::vector<R>& list_;
  std::span<const FieldRule<R>> rules_;
  std::string_view expected_;
};

// The list of records as a JSON array of objects, each by write_object.
template <class R>
Status write_records(const std::vector<R>& list, std::span<const FieldRule<std::type_identity_t<R>>> rules,
                     Json& out, std::string* notice) {
  out = Json::array();
  for (const R& record : list) {
    auto object = write_object(record, rules, notice);
    if (!object) return std::move(object).error();
    out.push_back(std::move(*object));
  }
  return {};
}

// Parses `text` as exactly one JSON value whose top level must be an object,
// read by the frame `make_frame` returns; a byte-order mark, any other
// top-level value, or anything but white space after the value is an error.
// `expected` names the object in the error ("struct LauncherProfile").
Status parse_object(std::string_view text, std::string_view expected,
                    const std::function<std::unique_ptr<Frame>()>& make_frame);

}  // namespace tovrik::launcher::json_fields
