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
#include "process/process_ignore.h"

namespace quillmark::process {

Error outOfMemory() { return makeError(errnoText(ENOMEM)); }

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
  if (!pool_.close()) {
    lost_ = true;
  }
  CompactStats stats = collect();
  const auto elapsed = std::chrono::steady_clock::now() - start;
  stats.ElapsedMs =
      std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count() /
      1'000'000;
  if (lost_ || stats.size() + leftOut_.load() != files_) {
    return std::move(outOfMemory_);
  }
  if (walkError) {
    return std::move(*walkError);
  }
  CompactStatsBuilder::adopt(stats, paths_.release());
  return stats;
}

// What the run does with an entry of the given type, walked or listed.
enum class Pick : std::uint8_t { leaveOut, notRegular, decide };

Run::Pick Run::pick(const std::string& path, EntryType type) const {
  if (type == EntryType::directory ||
      shouldIgnorePath(path, options_.IgnorePaths) ||
      (styles_ != nullptr ? !selects(*styles_, options_, path)
                          : shouldIgnoreExtension(path, options_.Extensions))) {
    return Pick::leaveOut;
  }
  // A pipe, socket or device is never opened: opening or reading one can
  // wait for ever.
  return type == EntryType::other ? Pick::notRegular : Pick::decide;
}

// The walk callback: counts the entry and hands its task to the pool.
std::optional<Error> Run::onEntry(const std::string& path, const FileInfo* info,
                                  const Error* err) {
  try {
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
    lost_ = true;
    return outOfMemory();
  }
  return std::nullopt;
}

std::string_view Run::submit(std::string_view path, Task::Kind kind, FileId id,
                             std::unique_ptr<std::string> reason) {
  const std::string_view kept = paths_.keep(path);
  pool_.submit(Task{kept.data(), static_cast<std::uint32_t>(kept.size()), kind,
                    id, std::move(reason)});
  ++files_;  // counted once the pool holds it
  return kept;
}

}  // namespace quillmark::process
