#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "process/error.h"
#include "process/iohandler.h"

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

struct Stats {
  std::vector<Operation> Operations;  // in order of arrival
  std::int64_t ElapsedMs = 0;
};

/// What a run gives: no stats and the error of reading the header file, or
/// stats together with the error of the walk, if any.
struct RunResult {
  std::optional<Stats> stats;
  std::optional<Error> error;
};

/// Runs over the disk. The error is set only when the header file cannot be
/// read, and then there are no stats.
RunResult Files(const Options& options);

/// The run, with file access through `io`.
RunResult processFiles(const Options& options, const ioHandle& io);

/// How a run does its work inside; what it reports does not depend on it.
struct RunSettings {
  std::size_t workers = 0;  // worker threads at most; 0: one per usable CPU
  /// Files up to this size are read whole in one go; larger ones are first
  /// scanned through a buffer of this size, and read whole only when they
  /// are to be rewritten.
  std::size_t chunkBytes = 256 * 1024;
};

/// processFiles with the given settings (tests use this to pin the pool's
/// size and the buffer's).
RunResult processFilesWith(const Options& options, const ioHandle& io,
                           const RunSettings& settings);

/// Decides on one file and rewrites it where the options ask for it.
/// `license` is the header text as read, untrimmed.
Action File(const std::string& filePath, std::string_view fileContent,
            std::string_view license, const Options& options,
            const ioHandle& io);

}  // namespace quillmark::process
