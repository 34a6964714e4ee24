/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#pragma once

// Where the front end's results go: a string for tests, a file descriptor
// written through a buffer, and the writeback of a long output into a file.

#include <cstddef>
#include <cstdint>
#include <memory>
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

class WritebackBehind;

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

  int fd() const { return fd_; }
  /// Tells `behind` (or, with null, nobody) of every write from now on.
  void tell(WritebackBehind* behind) { behind_ = behind; }

 private:
  void writeAll(std::string_view bytes);

  int fd_;
  std::string buffer_;
  WritebackBehind* behind_ = nullptr;
};

/// While it lives, has the file system write back to disk what an output
/// into a regular file has written, a few MiB at a time on a thread of its
/// own, while the output goes on writing. Where the output replaces an old
/// file through truncation (`quillmark -v ... > report`), ext4 and xfs
/// write the whole file back when it is closed, to keep the new content
/// from being lost in a crash; done behind the writer, that costs next to
/// nothing at the close. Anything else than a regular file is left alone,
/// and so is a short output: the thread starts after the first few MiB.
class WritebackBehind {
 public:
  static constexpr std::size_t kStepBytes = 8 * 1024 * 1024;

  explicit WritebackBehind(FdOutput& out);
  ~WritebackBehind();
  WritebackBehind(const WritebackBehind&) = delete;
  WritebackBehind& operator=(const WritebackBehind&) = delete;

  /// `bytes` more were written through the output.
  void wrote(std::size_t bytes);

 private:
  struct Thread;

  FdOutput& out_;
  bool regular_ = false;
  std::int64_t start_ = 0;   // the file offset where the output began
  std::int64_t written_ = 0;
  std::int64_t told_ = 0;    // what the thread was last asked to write back
  std::unique_ptr<Thread> thread_;
};

/// The process's standard output, buffered.
FdOutput& standardOutput();

}  // namespace quillmark
