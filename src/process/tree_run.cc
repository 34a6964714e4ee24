/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#include "process/tree_run.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <new>

#include "process/budget.h"
#include "process/paths.h"

namespace quillmark::process {

Error outOfMemory() { return makeError(errnoText(ENOMEM)); }

// A positive settings.workers wins; otherwise defaultWorkers picks, told whether this run walks a
// tree. Either number is capped at kMaxWorkers. Both callbacks capture `this`, so the Run must
// stay at its address while the pool can call them.
Run::Run(const Options& options, const ioHandle& io,
         const RunSettings& settings, std::string_view license,
         const StyleRules* styles)
    : options_(options),
      io_(io),
      settings_(settings),
      license_(license),
      styles_(styles),
      pool_(
          std::min(settings.workers > 0
                       ? settings.workers
                       : defaultWorkers(/*walk=*/!options.FilesListed ||
                                        walksListed(options)),
                   kMaxWorkers),
          [this](std::span<Task> tasks, WorkerState& state) {
            work(tasks, state);
          },
          [this](WorkerState& state) { finish(state); }) {}

Result<CompactStats> Run::operator()() {
  const auto start = std::chrono::steady_clock::now();
  std::optional<Error> walkError;
  try {
    if (options_.FilesListed) {
      walkError = listFiles();
    } else {
      walkError = io_.Walk(
          options_.Path,
          [this](const std::string& path, const FileInfo* info,
                 const Error* err) { return onEntry(path, info, err); });
    }
  } catch (const std::bad_alloc&) {
    lost_ = true;
  }
  // Reached after a bad_alloc too, as the catch above only sets lost_. Results are collected after
  // the close.
  if (!pool_.close()) {
    lost_ = true;
  }
  CompactStats stats = collect();
  const auto elapsed = std::chrono::steady_clock::now() - start;
  // Whole milliseconds, rounded down: 1,999,999 ns gives 1. Collecting is included in the time.
  stats.ElapsedMs =
      std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count() /
      1'000'000;
  // Each file counted in files_ must be in the stats or in leftOut_: with files_ at 10, 7 stats
  // and 2 left out make 9, so the run fails instead of returning a short result. This comes before
  // walkError, so lost memory outranks a walk's error.
  if (lost_ || stats.size() + leftOut_.load() != files_) {
    return std::move(outOfMemory_);
  }
  if (walkError) {
    return std::move(*walkError);
  }
  // Only a successful run gives up paths_; the returns above leave it with the Run.
  CompactStatsBuilder::adopt(stats, paths_.release());
  return stats;
}

// The walk callback: counts the entry and hands its task to the pool.
std::optional<Error> Run::onEntry(const std::string& path, const FileInfo* info,
                                  const Error* err) {
  try {
    // An entry that cannot be read becomes a task of its own, not an error returned to the walk.
    if (err != nullptr || info == nullptr) {
      submit(path, Task::Kind::reportFailure, {},
             std::make_unique<std::string>(err != nullptr ? err->message
                                                          : "no information"));
      return std::nullopt;
    }
    switch (pick(path, info->type)) {
      case Pick::leaveOut:
        break;  // nothing to count
      case Pick::notRegular:
        submit(path, Task::Kind::reportFailure, {},
               std::make_unique<std::string>("not a regular file"));
        break;
      case Pick::decide:
        submit(path, Task::Kind::decide, info->id, nullptr);
        break;
    }
  } catch (const std::bad_alloc&) {
    // Setting lost_ makes operator() fail whatever the walk does with the error returned here.
    lost_ = true;
    return outOfMemory();
  }
  return std::nullopt;
}

}  // namespace quillmark::process
