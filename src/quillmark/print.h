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

#include "quillmark/colour.h"
#include "quillmark/output.h"

namespace quillmark {

/// An output and the palette to colour it with.
struct Console {
  Output& out;
  const Palette& palette;
};

/// Standard output with the start-up palette.
const Console& processConsole();

/// Groups the operations by outcome and prints the summary line, or with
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

/// The report's option section.
void printProcessOptions(const process::Options& options,
                         const Console& console = processConsole());

/// The report's totals section: the number of files per outcome, in the
/// order of the file section, then the elapsed time.
void printTotals(std::int64_t licensesOk, std::int64_t licensesReplaced,
                 std::int64_t licensesAdded, std::int64_t skippedReplaces,
                 std::int64_t skippedAdds, std::int64_t errors,
                 std::int64_t elapsedMs,
                 const Console& console = processConsole());

}  // namespace quillmark
