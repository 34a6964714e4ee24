/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#pragma once

// Where the front end's results go: a string for tests, or a file descriptor
// written through a buffer.

#include <cstddef>
#include <string>
#include <string_view>

namespace quillmark {

/// Where the front end's results go.
class Output {
 public:
  virtual ~Output() = default;
  /// Writes the bytes; a failure is not reported.
  virtual void write(std::string_view bytes) = 0;
};

/// Collects everything written into a string, for tests.
class StringOutput final : public Output {
 public:
  void write(std::string_view bytes) override { text_ += bytes; }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

/// Writes to a file descriptor through a buffer, so that a long report costs
/// few system calls. Order is kept; failed writes are dropped.
class FdOutput final : public Output {
 public:
  static constexpr std::size_t kBufferSize = 64 * 1024;

  explicit FdOutput(int fd) : fd_(fd) { buffer_.reserve(kBufferSize); }
  ~FdOutput() override { flush(); }
  FdOutput(const FdOutput&) = delete;
  FdOutput& operator=(const FdOutput&) = delete;

  void write(std::string_view bytes) override;
  /// Writes out what the buffer holds.
  void flush();

 private:
  void writeAll(std::string_view bytes);

  int fd_;
  std::string buffer_;
};

/// The process's standard output, buffered.
FdOutput& standardOutput();

}  // namespace quillmark
