/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#pragma once

// The run's internals: the run over any file access, and the decision for one
// file. Not installed.

#include <quillmark/process/process.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "process/iohandler.h"

namespace quillmark::process {

/// The run, with file access through `io`: the Stats, or the error of
/// reading the header file, or the error the walk gave (only an ioHandle
/// other than the disk's gives one), once every task has delivered.
Result<Stats> processFiles(const Options& options, const ioHandle& io);

/// How a run does its work inside; what it reports does not depend on it.
struct RunSettings {
  std::size_t workers = 0;  // worker threads at most; 0: one per usable CPU
  /// Files up to this size are read whole in one go; larger ones are first
  /// scanned through a buffer of this size, and read whole only when they
  /// are to be rewritten.
  std::size_t chunkBytes = 256 * 1024;
  /// Called on the worker (or the walking thread doing the work) as it
  /// keeps each result; a test throws std::bad_alloc from it to stand for
  /// memory running out there.
  std::function<void()> beforeKeeping;
  /// With Options::ListedSorted: called on the thread that reads the list,
  /// once the run can use it whole. A test holds the walk until then, or
  /// holds the list back until the walk has gone some way.
  std::function<void()> afterListRead;
  /// With Options::ListedSorted, while the list is still being read: how
  /// many entries the walk may hand to the workers beyond those they have
  /// taken before it waits for them to take half. Enough to keep every
  /// worker busy; a walk further ahead would only list and queue what the
  /// list may leave out (an ignored tree of dependencies, say). At most a
  /// pool's batch (64), the walk waits for the list itself.
  std::size_t speculativeLead = 16384;
  /// Called on the walking thread each time it stops to wait so.
  std::function<void()> beforeWaitingForList;
};

/// processFiles with the given settings (tests use this to pin the pool's
/// size and the buffer's).
Result<Stats> processFilesWith(const Options& options, const ioHandle& io,
                               const RunSettings& settings);

/// processFilesWith, its outcome held compactly.
Result<CompactStats> processFilesCompact(const Options& options,
                                         const ioHandle& io,
                                         const RunSettings& settings);

/// Decides on one file and rewrites it where the options ask for it.
/// `license` is the header text as read, untrimmed.
Action File(const std::string& filePath, std::string_view fileContent,
            std::string_view license, const Options& options,
            const ioHandle& io);

}  // namespace quillmark::process
