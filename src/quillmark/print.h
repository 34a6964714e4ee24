/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#pragma once

#include <quillmark/process/process.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "quillmark/output.h"

namespace quillmark {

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
