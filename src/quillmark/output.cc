/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#include "quillmark/output.h"

#include <unistd.h>

#include <cerrno>

namespace quillmark {

void FdOutput::write(std::string_view bytes) {
  if (buffer_.size() + bytes.size() > kBufferSize) {
    flush();
  }
  if (bytes.size() >= kBufferSize) {
    writeAll(bytes);
  } else {
    buffer_ += bytes;
  }
}

void FdOutput::flush() {
  writeAll(buffer_);
  buffer_.clear();
}

void FdOutput::writeAll(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return;  // the rest is dropped; output failures do not end the run
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

FdOutput& standardOutput() {
  static FdOutput out(STDOUT_FILENO);
  return out;
}

}  // namespace quillmark
