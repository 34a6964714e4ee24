/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#pragma once

// The engine's public surface: the options of a run, its outcome, and Files,
// which runs once over the disk.

#include <quillmark/process/error.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quillmark::process {

/// The options of one run. Read by the walk and every task; never changed.
struct Options {
  bool Add = false;
  bool Replace = false;
  std::string Path;
  std::string LicensePath;
  std::vector<std::string> Extensions;   // each with its leading "."
  std::vector<std::string> IgnorePaths;  // no empty entry
};

/// The outcome for one counted entry.
enum class Action : int {
  SkippedAdd = 0,
  SkippedReplace = 1,
  LicenseOk = 2,
  LicenseAdded = 3,
  LicenseReplaced = 4,
  OperationError = 5,
};

struct Operation {
  process::Action Action = process::Action::OperationError;
  std::string Path;
};

/// Why one operation failed: the index in Stats::Operations of an
/// OperationError, and the text of the error behind it ("open PATH: ...",
/// "failed opening file: ...", the walk's listing error, "not a regular
/// file", ...).
struct Failure {
  std::size_t Operation = 0;
  std::string Reason;
};

struct Stats {
  std::vector<process::Operation> Operations;  // in order of arrival
  std::int64_t ElapsedMs = 0;
  /// One entry per OperationError in Operations, in the same order; nothing
  /// for the operations that did not fail.
  std::vector<Failure> Failures;
};

/// Runs over the disk: the Stats of the run, or the error of reading the
/// header file ("open PATH: REASON", "read PATH: REASON"), in which case no
/// file is looked at.
Result<Stats> Files(const Options& options);

}  // namespace quillmark::process
