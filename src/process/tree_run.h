/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#pragma once

// The run over a tree or a list, shared by the files that each do one of its
// jobs: handing entries out, looking up listed paths, walking a sorted list,
// the workers' loop and the keeping of results. Not installed.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "process/buffer.h"
#include "process/decision.h"
#include "process/file_rules.h"
#include "process/iohandler.h"
#include "process/kept_results.h"
#include "process/list_reading.h"
#include "process/listed_index.h"
#include "process/listed_path.h"
#include "process/path_arena.h"
#include "process/process_ignore.h"
#include "process/run.h"
#include "process/worker_pool.h"

namespace quillmark::process {

constexpr std::size_t kMaxWorkers = 64;
// How many entries left out a walk ahead of its list keeps, for each one it
// may hand out ahead of the workers.
constexpr std::size_t kLeftOutPerLead = 16;

// Tasks wait in their thousands when the workers fall behind the walk: a
// task refers to the path the run keeps in its arena rather than owning a
// copy, and holds the rare failure's reason apart.
struct Task {
  /// Decide on the file, or report the failure the walk met on the entry
  /// (or why it is never opened) without touching it, or, for a listed
  /// path that lies beneath the root, look at it first as the walk would
  /// have, then judge it as a walked entry; or, for an entry walked before
  /// the list that the walk serves was read whole, judge it (or, with a
  /// reason, fail it) and keep the outcome only if the list names it.
  enum class Kind : std::uint8_t { decide, reportFailure, listed, speculative };

  const char* path = nullptr;
  std::uint32_t size = 0;
  Kind kind = Kind::decide;
  FileId id = {};                       // the entry as the walk listed it
  std::unique_ptr<std::string> reason;  // the failure to report
};

// What a worker keeps from one task to the next: its read buffer, and its
// results, which the run takes once the worker has ended.
struct WorkerState {
  Buffer buffer;
  std::string path;   // the task's path, as the file access takes it
  std::string below;  // room for a listed path's part beneath the root
  KeptResults done;
  ListedWayCheck way;  // the list run's
  ListedIndex::Cursor cursor;
  // Where among `done` lie the outcomes judged before the list they must be
  // named in was read whole.
  std::vector<std::size_t> provisional;
  bool started = false;
};

Error outOfMemory();

// One run once the header is read: the walk on the calling thread, the pool
// of workers, and, once every worker has ended, their results joined into
// the run's outcome. Nothing is reported before the run ends, so a worker
// keeps its results to itself until then.
//
// Memory may run out anywhere. A file whose decision cannot get it fails on
// its own; a result or a task that cannot be kept makes the run fail as a
// whole, once every worker has ended, rather than end the process.
class Run {
 public:
  Run(const Options& options, const ioHandle& io, const RunSettings& settings,
      std::string_view license, const StyleRules* styles);

  Result<CompactStats> operator()();

 private:
  // What the run does with an entry of the given type, walked or listed.
  enum class Pick : std::uint8_t { leaveOut, notRegular, decide };

  // Selecting entries and handing them to the pool (tree_run.cc; pick and
  // submit, called for every entry, below the class).
  Pick pick(const std::string& path, EntryType type) const;
  std::optional<Error> onEntry(const std::string& path, const FileInfo* info,
                               const Error* err);
  std::string_view submit(std::string_view path, Task::Kind kind, FileId id,
                          std::unique_ptr<std::string> reason);

  // A list looked up path by path (listed_lookup.cc).
  std::optional<Error> listFiles();
  static bool walksListed(const Options& options);
  void handOut(std::string_view listed);
  std::optional<Outcome> examineListed(WorkerState& state);

  // A sorted list walked, with entries judged ahead of it
  // (sorted_list_walk.cc).
  std::optional<Error> walkListed();
  std::optional<Error> onListedEntry(const std::string& path,
                                     const FileInfo* info, const Error* err);
  std::optional<Error> onSpeculativeEntry(const std::string& path,
                                          const FileInfo& info);
  void settleSpeculated();
  bool namedInList(WorkerState& state, const char* path, std::uint32_t size);
  void settleProvisional(WorkerState& state);

  // The workers' loop, and the keeping of each result (run_worker.cc).
  void work(std::span<Task> tasks, WorkerState& state);
  bool keep(WorkerState& state, const char* path, std::uint32_t size,
            Outcome&& outcome);

  // The results joined once the workers end (run_results.cc).
  void finish(WorkerState& state);
  CompactStats collect();

  const Options& options_;
  const ioHandle& io_;
  const RunSettings& settings_;
  const std::string_view license_;
  const StyleRules* styles_;  // with Options::Styles; else null
  std::size_t files_ = 0;     // counted on the walking thread only
  PathArena paths_;           // filled on the walking thread only
  // The list run's root, set before its first task; and the listed paths
  // that its workers found not to be counted, which files_ counted.
  std::optional<ListedRoot> listedRoot_;
  std::string handedBelow_;  // room for handOut's placing
  // The sorted list run's: the list, read on a thread of its own; the
  // walking thread's place in it; the listed paths that the walk reached;
  // the entries walked before the list was whole, beneath the root, and
  // those of them not handed to a worker.
  ListReading reading_;
  ListedIndex::Cursor walkCursor_;
  std::vector<bool> reached_;
  bool settled_ = false;
  std::vector<std::string_view> speculated_;
  PathArena speculatedPaths_;
  std::string rootPrefix_;
  std::atomic<std::size_t> leftOut_{0};
  std::atomic<bool> lost_{false};
  std::array<KeptResults, kMaxWorkers> finished_;  // one per worker at most
  std::atomic<std::size_t> nextFinished_{0};
  Error outOfMemory_ = outOfMemory();  // made while memory is there
  const std::thread::id walkingThread_ = std::this_thread::get_id();
  WorkerPool<Task, WorkerState> pool_;  // last: its workers use the above
};

// Called for every entry the walk meets: here, so that each file that calls
// them can inline them.
inline Run::Pick Run::pick(const std::string& path, EntryType type) const {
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

inline std::string_view Run::submit(std::string_view path, Task::Kind kind,
                                    FileId id,
                                    std::unique_ptr<std::string> reason) {
  const std::string_view kept = paths_.keep(path);
  pool_.submit(Task{kept.data(), static_cast<std::uint32_t>(kept.size()), kind,
                    id, std::move(reason)});
  ++files_;  // counted once the pool holds it
  return kept;
}

}  // namespace quillmark::process
