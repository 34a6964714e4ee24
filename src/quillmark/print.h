/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#pragma once

#include <quillmark/process/process.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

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

/// Colours one text with one SGR code, or, with colour off, strips any SGR
/// sequence from it.
class Renderer {
 public:
  Renderer(std::string_view code, bool colour) : code_(code), colour_(colour) {}
  std::string operator()(std::string_view text) const;
  /// Writes what operator() gives straight to `out`, without building it.
  void renderTo(std::string_view text, Output& out) const;

  std::string_view code() const { return code_; }
  bool colour() const { return colour_; }

 private:
  std::string code_;
  bool colour_;
};

/// The four renderers and the warning style, all bound to one decision.
struct Palette {
  explicit Palette(bool colour);

  bool colour;
  Renderer okRender;       // green
  Renderer infoRender;     // blue
  Renderer warningRender;  // yellow
  Renderer errorRender;    // red
  Renderer warningStyle;   // bright white on red, for the warning lines
};

/// Whether the terminal described by these environment values shows colour;
/// a null pointer stands for an unset variable.
bool colourFromEnvironment(const char* term, const char* conEmuAnsi,
                           const char* ansicon);

/// The text with every SGR sequence (ESC "[" digits/";"/"?" "m") removed.
std::string stripSgr(std::string_view text);

/// The palette decided from the environment once, before main runs.
const Palette& startupPalette();

/// An output and the palette to colour it with.
struct Console {
  Output& out;
  const Palette& palette;
};

/// Standard output with the start-up palette.
const Console& processConsole();

/// Sorts the operations by outcome and prints the summary line, or with
/// `verbose` the full report, then the warnings.
void printStats(bool verbose, const process::Stats& stats,
                const process::Options& options,
                const Console& console = processConsole());
/// The same, for a run's outcome held compactly.
void printStats(bool verbose, const process::CompactStats& stats,
                const process::Options& options,
                const Console& console = processConsole());

/// One warning line for each count above zero.
void printWarnings(std::int64_t skippedReplaces, std::int64_t skippedAdds,
                   std::int64_t errors,
                   const Console& console = processConsole());

/// Paths of the run's operations; they point into its Stats, which outlive
/// the printing.
using Paths = std::vector<std::string_view>;

/// The report's file section: the paths grouped by outcome.
void printProcessedFiles(const Paths& licensesOk, const Paths& licensesReplaced,
                         const Paths& licensesAdded,
                         const Paths& skippedReplaces, const Paths& skippedAdds,
                         const Paths& errors,
                         const Console& console = processConsole());

/// The report's option section.
void printProcessOptions(const process::Options& options,
                         const Console& console = processConsole());

/// The report's totals section: the number of files per outcome, in the
/// order of printProcessedFiles, then the elapsed time.
void printTotals(std::int64_t licensesOk, std::int64_t licensesReplaced,
                 std::int64_t licensesAdded, std::int64_t skippedReplaces,
                 std::int64_t skippedAdds, std::int64_t errors,
                 std::int64_t elapsedMs,
                 const Console& console = processConsole());

}  // namespace quillmark
