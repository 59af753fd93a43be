// Errors as values: a chain of short lower-case context messages, outermost
// first when shown, with an optional numeric code (an SQLite extended result
// code, an errno) so callers can tell one kind of failure from another.
#pragma once

#include <cassert>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace tovrik {

// Concatenates its arguments with operator<< into one text.
template <class... Args>
std::string cat(const Args&... args) {
  std::ostringstream out;
  (out << ... << args);
  return out.str();
}

class Error {
 public:
  explicit Error(std::string message, std::optional<int> code = std::nullopt)
      : code_(code) {
    messages_.push_back(std::move(message));
  }

  // Wraps the error in one more context message (the new outermost one).
  Error& context(std::string message) & {
    messages_.push_back(std::move(message));
    return *this;
  }
  Error&& context(std::string message) && {
    messages_.push_back(std::move(message));
    return std::move(*this);
  }

  // The outermost message alone.
  const std::string& display() const { return messages_.back(); }

  // Every message, outermost first, joined with ": ".
  std::string chain() const {
    std::string out;
    for (auto it = messages_.rbegin(); it != messages_.rend(); ++it) {
      if (!out.empty()) out += ": ";
      out += *it;
    }
    return out;
  }

  // The innermost (root cause) message.
  const std::string& root() const { return messages_.front(); }
  // The root cause alone: its message and the code, without the contexts
  // above it (for a caller whose own context says the same).
  Error root_cause() const { return Error(messages_.front(), code_); }

  std::optional<int> code() const { return code_; }
  const std::vector<std::string>& messages_innermost_first() const { return messages_; }

 private:
  std::vector<std::string> messages_;  // innermost first
  std::optional<int> code_;
};

// A value or an error.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { assert(ok()); return std::get<0>(v_); }
  const T& value() const& { assert(ok()); return std::get<0>(v_); }
  T&& value() && { assert(ok()); return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  Error& error() & { assert(!ok()); return std::get<1>(v_); }
  const Error& error() const& { assert(!ok()); return std::get<1>(v_); }
  Error&& error() && { assert(!ok()); return std::get<1>(std::move(v_)); }

  // Adds a context message when this holds an error.
  Result&& context(std::string message) && {
    if (!ok()) std::get<1>(v_).context(std::move(message));
    return std::move(*this);
  }

 private:
  std::variant<T, Error> v_;
};

// Success without a value, or an error.
template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)) {}

  bool ok() const { return !error_.has_value(); }
  explicit operator bool() const { return ok(); }

  Error& error() & { assert(!ok()); return *error_; }
  const Error& error() const& { assert(!ok()); return *error_; }
  Error&& error() && { assert(!ok()); return std::move(*error_); }

  Result&& context(std::string message) && {
    if (error_) error_->context(std::move(message));
    return std::move(*this);
  }

 private:
  std::optional<Error> error_;
};

using Status = Result<void>;

}  // namespace tovrik
