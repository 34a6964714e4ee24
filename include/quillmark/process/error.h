/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace quillmark::process {

/// An error as a value: its full text, which names what failed and why
/// ("context: cause" for an error wrapped under a context).
struct Error {
  std::string message;
  /// The system's error number behind it, for a caller that acts on the
  /// cause (waits for a descriptor, tries another way); 0 when none.
  int errnum = 0;
};

/// An error with the given text.
Error makeError(std::string message);

/// Wraps `cause` under `context`; the text is "context: cause".
Error wrapError(std::string_view context, const Error& cause);

/// An error for a failed system call on a path: "op path: reason", where the
/// reason is the system's text for `errnum`, starting in lower case.
Error systemError(std::string_view op, std::string_view path, int errnum);

/// The system's text for `errnum`, its first letter in lower case.
std::string errnoText(int errnum);

/// A value or an error, never both.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::move(value)) {}
  Result(Error error) : v_(std::move(error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  const Error& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, Error> v_;
};

}  // namespace quillmark::process
