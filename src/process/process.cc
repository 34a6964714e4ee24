/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#include "process/run.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "process/bounded_queue.h"
#include "process/budget.h"
#include "process/decision.h"
#include "process/fd_budget.h"
#include "process/header_file.h"
#include "process/iohandler.h"
#include "process/path_arena.h"
#include "process/process_header.h"
#include "process/process_ignore.h"
#include "process/worker_pool.h"

namespace quillmark::process {

namespace {

constexpr std::size_t kQueueCapacity = 15;
constexpr std::size_t kMaxWorkers = 64;

// Tasks wait in their thousands when the workers fall behind the walk, and
// a run holds the results of all of them at once: both refer to the path
// the run keeps in its arena rather than owning a copy, and hold the rare
// failure's reason apart.
struct Task {
  /// Decide on the file, or report the failure the walk met on the entry
  /// (or why it is never opened) without touching it.
  enum class Kind : std::uint8_t { decide, reportFailure };

  const char* path = nullptr;
  std::uint32_t size = 0;
  Kind kind = Kind::decide;
  FileId id = {};                       // the entry as the walk listed it
  std::unique_ptr<std::string> reason;  // the failure to report
};

// One result, as a worker keeps it until the run takes it.
struct Kept {
  const char* path = nullptr;
  std::uint32_t size = 0;
  Action action = Action::OperationError;
  std::unique_ptr<std::string> reason;  // for an OperationError
};

struct Rest;

// A result on its way to the run through the queue, or the mark a worker
// sends once it is done, with what it leaves for the run to put through.
struct Delivery {
  Delivery() = default;
  // Implicit, so that a worker's kept results move straight into the queue.
  Delivery(Kept&& k) : kept(std::move(k)) {}

  Kept kept;
  bool doneMark = false;
  Rest* rest = nullptr;
};

// The results one worker keeps until they are in the queue, in blocks of a
// fixed size, large enough for the allocator to map each on its own: they
// never move to a larger block, and each block goes back to the system as
// soon as its last result is in the queue, while the run's list of
// operations grows by as much. (A deque's small blocks would go back to the
// worker's heap only, and stay in the process until the end.)
class KeptResults {
 public:
  /// Keeps `d`. Throws std::bad_alloc when it cannot, and `d` is intact.
  void push_back(Kept&& d) {
    if (blocks_.empty() || blocks_.back().size() == kBlock) {
      blocks_.emplace_back();
      try {
        blocks_.back().reserve(kBlock);
      } catch (const std::bad_alloc&) {
        blocks_.pop_back();
        throw;
      }
    }
    blocks_.back().push_back(std::move(d));
  }

  bool empty() const { return front_ == blocks_.size(); }

  /// Moves the oldest results not yet moved into `queue`, as far as it has
  /// room, without waiting. True when none is left.
  template <class Queue>
  bool moveInto(Queue& queue) {
    while (front_ < blocks_.size()) {
      std::vector<Kept>& block = blocks_[front_];
      auto from = block.begin() + static_cast<std::ptrdiff_t>(at_);
      at_ = static_cast<std::size_t>(queue.tryPushSome(from, block.end()) -
                                     block.begin());
      if (at_ < block.size()) {
        return false;
      }
      std::vector<Kept>().swap(block);
      ++front_;
      at_ = 0;
    }
    return true;
  }

 private:
  static constexpr std::size_t kBlock = 8192;

  std::vector<std::vector<Kept>> blocks_;
  std::size_t front_ = 0;  // the first block with results not yet moved
  std::size_t at_ = 0;     // the first of them in it
};

// What a worker leaves of its results when the queue is full.
struct Rest {
  KeptResults results;
};

// The reason of a failure, held apart; none when there is no memory left to
// hold it, which store() reads as the failure's reason.
std::unique_ptr<std::string> holdReason(std::string&& reason) noexcept {
  try {
    return std::make_unique<std::string>(std::move(reason));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// What a worker keeps from one task to the next: its read buffer, and its
// results, which it hands over only once no task is left for it. The run
// takes results only after the walk, so a worker that handed each one over
// at once would wait on the full queue while files wait for it.
struct WorkerState {
  Buffer buffer;
  std::string path;  // the task's path, as the file access takes it
  KeptResults done;
  bool started = false;
};

}  // namespace

Action File(const std::string& filePath, std::string_view fileContent,
            std::string_view license, const Options& options,
            const ioHandle& io) {
  return decideContent(filePath, fileContent, trimHeader(license), options, io)
      .action;
}

namespace {

Error outOfMemory() { return makeError(errnoText(ENOMEM)); }

// One run once the header is read: the walk on the calling thread, the pool
// of workers, and the collection of their results through the queue.
//
// Memory may run out anywhere. A file whose decision cannot get it fails on
// its own; a result or a task that cannot be kept makes the run fail as a
// whole, once every worker has ended, rather than end the process: the
// workers and the queue need no memory to hand over what they hold.
class Run {
 public:
  Run(const Options& options, const ioHandle& io, const RunSettings& settings,
      std::string_view license, const StyleRules* styles)
      : options_(options),
        io_(io),
        settings_(settings),
        license_(license),
        styles_(styles),
        results_(kQueueCapacity),
        pool_(
            std::min(settings.workers > 0 ? settings.workers : defaultWorkers(),
                     kMaxWorkers),
            [this](std::span<Task> tasks, WorkerState& state) {
              work(tasks, state);
            },
            [this](WorkerState& state) { finish(state); }) {}

  Result<CompactStats> operator()() {
    const auto start = std::chrono::steady_clock::now();
    std::optional<Error> walkError;
    try {
      walkError = io_.Walk(
          options_.Path,
          [this](const std::string& path, const FileInfo* info,
                 const Error* err) { return onEntry(path, info, err); });
    } catch (const std::bad_alloc&) {
      lost_ = true;
    }
    if (!pool_.close()) {
      lost_ = true;
    }
    if (settings_.beforeCollect) {
      settings_.beforeCollect();
    }
    CompactStats stats = collect();
    const auto elapsed = std::chrono::steady_clock::now() - start;
    stats.ElapsedMs =
        std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count() /
        1'000'000;
    if (lost_ || stats.size() != files_) {
      return std::move(outOfMemory_);
    }
    if (walkError) {
      return std::move(*walkError);
    }
    CompactStatsBuilder::adopt(stats, paths_.release());
    return stats;
  }

 private:
  // The walk callback: counts the entry and hands its task to the pool.
  std::optional<Error> onEntry(const std::string& path, const FileInfo* info,
                               const Error* err) {
    try {
      if (err != nullptr || info == nullptr) {
        submit(path, Task::Kind::reportFailure, {},
               std::make_unique<std::string>(
                   err != nullptr ? err->message : "no information"));
      } else if (info->isDir() ||
                 shouldIgnorePath(path, options_.IgnorePaths) ||
                 (styles_ != nullptr
                      ? !selects(*styles_, options_, path)
                      : shouldIgnoreExtension(path, options_.Extensions))) {
        // Nothing to count.
      } else if (info->type == EntryType::other) {
        // A pipe, socket or device is never opened: opening or reading one
        // can wait for ever.
        submit(path, Task::Kind::reportFailure, {},
               std::make_unique<std::string>("not a regular file"));
      } else {
        submit(path, Task::Kind::decide, info->id, nullptr);
      }
    } catch (const std::bad_alloc&) {
      lost_ = true;
      return outOfMemory();
    }
    return std::nullopt;
  }

  void submit(std::string_view path, Task::Kind kind, FileId id,
              std::unique_ptr<std::string> reason) {
    const std::string_view kept = paths_.keep(path);
    pool_.submit(Task{kept.data(), static_cast<std::uint32_t>(kept.size()),
                      kind, id, std::move(reason)});
    ++files_;  // counted once the pool holds it
  }

  void work(std::span<Task> tasks, WorkerState& state) {
    if (!state.started) {
      // By the first task the walk holds open whatever the file access
      // shares with the workers. The walking thread, doing the work itself
      // when no worker could start, keeps the process's table.
      state.started = true;
      if (std::this_thread::get_id() != walkingThread_) {
        useOwnDescriptorTable();
        keepDirectoriesOnThisThread();
      }
    }
    for (Task& task : tasks) {
      Outcome outcome{Action::OperationError,
                      task.reason ? std::move(*task.reason) : std::string()};
      if (task.kind == Task::Kind::decide) {
        try {
          state.path.assign(task.path, task.size);
          outcome = decideFile(state.path, task.id, state.buffer, license_,
                               options_, io_, settings_.chunkBytes, styles_);
        } catch (const std::bad_alloc&) {
          // The file fails, not the run. The reason is short enough to be
          // held without allocating.
          outcome = {Action::OperationError, "out of memory"};
        }
      }
      std::unique_ptr<std::string> reason;
      if (outcome.action == Action::OperationError) {
        reason = holdReason(std::move(outcome.reason));
      }
      keep(state,
           Kept{task.path, task.size, outcome.action, std::move(reason)});
    }
  }

  // Keeps a result until its worker is done. When there is no memory to
  // keep it, a worker hands it over at once, even if that means waiting for
  // the collection: the walk never waits for a worker. The walking thread
  // cannot wait for the collection that follows it, so there such a result
  // is lost and the run fails.
  void keep(WorkerState& state, Kept&& kept) {
    try {
      state.done.push_back(std::move(kept));
    } catch (const std::bad_alloc&) {
      Delivery delivery(std::move(kept));
      if (&state != &pool_.inlineState()) {
        hand(std::move(delivery));
      } else if (!results_.tryPush(delivery)) {
        lost_ = true;
      }
    }
  }

  void hand(Delivery&& delivery) {
    results_.push(std::move(delivery), [this](std::size_t held) {
      if (settings_.onQueueFull) {
        settings_.onQueueFull(held);
      }
    });
  }

  // A worker's last act, once no task is left for it: its results go into
  // the queue as far as there is room, and never wait for it. What does not
  // fit stays as it is, handed to the run with the mark that the worker is
  // done, and the collecting thread puts it through the queue itself: a
  // dozen workers taking turns with one collector on a few slots would
  // spend far longer waking one another than moving results.
  void finish(WorkerState& state) {
    const bool all = state.done.moveInto(results_);
    if (!all && settings_.onQueueFull) {
      settings_.onQueueFull(results_.capacity());
    }
    Delivery done;
    done.doneMark = true;
    if (!all) {
      const std::size_t slot = nextRest_++;
      rests_[slot].results = std::move(state.done);
      done.rest = &rests_[slot];
    }
    hand(std::move(done));
  }

  // Takes results until every worker has said it is done, putting through
  // the queue what the workers left and the work done on this thread (when
  // no worker could start): this thread is also the one that empties it, so
  // it never waits for room.
  CompactStats collect() {
    CompactStats stats;
    try {
      CompactStatsBuilder::reserve(stats, files_);
    } catch (const std::bad_alloc&) {
      // Grown one by one below, as far as memory goes.
    }
    std::size_t pendingCount = 0;
    Rest* pending[kMaxWorkers + 1];
    Rest own{std::move(pool_.inlineState().done)};
    if (!own.results.empty()) {
      pending[pendingCount++] = &own;
    }
    std::size_t finished = 0;
    std::array<Delivery, kQueueCapacity> taken;
    while (finished < pool_.workers() || pendingCount > 0) {
      if (pendingCount > 0) {
        if (pending[pendingCount - 1]->results.moveInto(results_)) {
          --pendingCount;
        }
      }
      const std::size_t n = results_.popSome(taken.data(), taken.size());
      for (std::size_t i = 0; i < n; ++i) {
        if (!taken[i].doneMark) {
          store(stats, taken[i]);
          continue;
        }
        ++finished;
        if (taken[i].rest != nullptr) {
          pending[pendingCount++] = taken[i].rest;
        }
      }
    }
    return stats;
  }

  void store(CompactStats& stats, Delivery& d) {
    Kept& k = d.kept;
    try {
      if (k.action == Action::OperationError) {
        stats.Failures.push_back(Failure{
            stats.size(), k.reason ? std::move(*k.reason) : "out of memory"});
      }
      CompactStatsBuilder::add(stats, k.action, {k.path, k.size});
    } catch (const std::bad_alloc&) {
      lost_ = true;
    }
  }

  const Options& options_;
  const ioHandle& io_;
  const RunSettings& settings_;
  const std::string_view license_;
  const StyleRules* styles_;  // with Options::Styles; else null
  std::size_t files_ = 0;  // counted on the walking thread only
  PathArena paths_;        // filled on the walking thread only
  std::atomic<bool> lost_{false};
  std::array<Rest, kMaxWorkers> rests_;  // one per worker at most
  std::atomic<std::size_t> nextRest_{0};
  Error outOfMemory_ = outOfMemory();  // made while memory is there
  BoundedQueue<Delivery> results_;
  const std::thread::id walkingThread_ = std::this_thread::get_id();
  WorkerPool<Task, WorkerState> pool_;  // last: its workers use the above
};

}  // namespace

Result<CompactStats> processFilesCompact(const Options& options,
                                         const ioHandle& io,
                                         const RunSettings& settings) {
  // The header is read and trimmed once and shared by every task. A header
  // too large to hold fails the run, as one that cannot be read does.
  Buffer licenseBuffer;
  try {
    if (auto err = readHeaderFile(io, options.LicensePath, licenseBuffer)) {
      return std::move(*err);
    }
  } catch (const std::bad_alloc&) {
    return systemError("read", options.LicensePath, ENOMEM);
  }
  const std::string_view header = trimHeader(licenseBuffer.view());
  if (options.RefuseBlankHeader) {
    if (auto err = blankHeaderError(options.LicensePath, header)) {
      return std::move(*err);
    }
  }
  std::optional<StyleRules> styles;
  if (options.Styles) {
    Result<StyleRules> made =
        makeStyleRules(licenseBuffer.view(), options.LicensePath, options);
    if (!made) {
      return made.error();
    }
    styles.emplace(std::move(made.value()));
  }
  try {
    Run run(options, io, settings, header, styles ? &*styles : nullptr);
    return run();
  } catch (const std::bad_alloc&) {
    // Only making the run can get here (its queue's slots), before any
    // task has started.
    return outOfMemory();
  }
}

namespace {

Result<Stats> expanded(Result<CompactStats>&& compact) {
  if (!compact) {
    return compact.error();
  }
  try {
    return compact.value().toStats();
  } catch (const std::bad_alloc&) {
    return outOfMemory();
  }
}

}  // namespace

Result<Stats> processFilesWith(const Options& options, const ioHandle& io,
                               const RunSettings& settings) {
  return expanded(processFilesCompact(options, io, settings));
}

Result<Stats> processFiles(const Options& options, const ioHandle& io) {
  return processFilesWith(options, io, RunSettings{});
}

Result<Stats> Files(const Options& options) {
  ioHandler handler;
  return processFiles(options, handler);
}

Result<CompactStats> FilesCompact(const Options& options) {
  ioHandler handler;
  return processFilesCompact(options, handler, RunSettings{});
}

}  // namespace quillmark::process
