/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#include <quillmark/process/error.h>

#include <cstring>

#include "process/ascii.h"

namespace quillmark::process {

// Builds the error values the engine passes around: a readable message, plus the errno where a
// system call failed, so that callers can still branch on the number.
Error makeError(std::string message) { return Error{std::move(message)}; }

Error wrapError(std::string_view context, const Error& cause) {
  std::string text;
  text.reserve(context.size() + 2 + cause.message.size());
  text.append(context).append(": ").append(cause.message);
  // The cause's errnum is kept, so a test such as openWaiting's for EMFILE still works on a
  // wrapped error.
  return Error{std::move(text), cause.errnum};
}

std::string errnoText(int errnum) {
  char buf[256];
  // GNU strerror_r may return a static string instead of filling buf.
  std::string text = ::strerror_r(errnum, buf, sizeof buf);
  if (!text.empty()) {
    text[0] = lowerAscii(text[0]);
  }
  return text;
}

// For "open", "a.txt" and ENOENT the message reads "open a.txt: no such file or directory".
Error systemError(std::string_view op, std::string_view path, int errnum) {
  std::string text;
  text.append(op).append(" ").append(path).append(": ").append(
      errnoText(errnum));
  return Error{std::move(text), errnum};
}

}  // namespace quillmark::process
