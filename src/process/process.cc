/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#include <sys/stat.h>
#include <unistd.h>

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

#include "process/budget.h"
#include "process/decision.h"
#include "process/fd_budget.h"
#include "process/header_file.h"
#include "process/iohandler.h"
#include "process/kept_results.h"
#include "process/list_reading.h"
#include "process/listed_index.h"
#include "process/listed_path.h"
#include "process/path_arena.h"
#include "process/paths.h"
#include "process/process_header.h"
#include "process/process_ignore.h"
#include "process/run.h"
#include "process/worker_pool.h"

namespace quillmark::process {

namespace {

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
      std::string_view license, const StyleRules* styles)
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

  Result<CompactStats> operator()() {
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

 private:
  // What the run does with an entry of the given type, walked or listed.
  enum class Pick : std::uint8_t { leaveOut, notRegular, decide };

  Pick pick(const std::string& path, EntryType type) const {
    if (type == EntryType::directory ||
        shouldIgnorePath(path, options_.IgnorePaths) ||
        (styles_ != nullptr
             ? !selects(*styles_, options_, path)
             : shouldIgnoreExtension(path, options_.Extensions))) {
      return Pick::leaveOut;
    }
    // A pipe, socket or device is never opened: opening or reading one can
    // wait for ever.
    return type == EntryType::other ? Pick::notRegular : Pick::decide;
  }

  // The walk callback: counts the entry and hands its task to the pool.
  std::optional<Error> onEntry(const std::string& path, const FileInfo* info,
                               const Error* err) {
    try {
      if (err != nullptr || info == nullptr) {
        submit(path, Task::Kind::reportFailure, {},
               std::make_unique<std::string>(
                   err != nullptr ? err->message : "no information"));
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

  // The run over a given list. This thread only places each path against
  // the root, by comparing strings (only a path not written as the root is
  // costs it a look at the directories it names); a worker looks at the
  // entry as the walk looks at what it lists and selects it by the same
  // rules (examineListed), so that the thread every worker waits on makes
  // no system call for a path written beneath the root.
  std::optional<Error> listFiles() {
    listedRoot_.emplace(options_.Path);
    try {
      if (walksListed(options_)) {
        return walkListed();
      }
      io_.HoldRoot(options_.Path);
      if (options_.ListedFrom) {
        std::string listed;  // the prefix and one path, room reused
        while (std::optional<std::string_view> next =
                   options_.ListedFrom->next()) {
          listed.assign(options_.ListedPrefix).append(*next);
          handOut(listed);
        }
      } else {
        for (const std::string& listed : options_.ListedFiles) {
          handOut(listed);
        }
      }
    } catch (const std::bad_alloc&) {
      lost_ = true;
      return outOfMemory();
    }
    return std::nullopt;
  }

  static bool walksListed(const Options& options) {
    return options.ListedFrom && options.ListedSorted &&
           cleanPath(options.ListedPrefix) == cleanPath(options.Path);
  }

  // The run over a sorted list: the root is walked as by any run, only
  // where a listed path lies, and each listed entry the walk reaches is
  // selected and judged as a walked one, its type and identity taken from
  // its directory's listing. What the walk cannot tell of a listed path
  // (that it is gone, that a directory on its way is a link or cannot be
  // listed) is left to the path's own look afterwards, so that the report
  // is the one the list would give looked up path by path.
  //
  // The list is read on a thread of its own while the walk starts: git
  // spends a good part of its time reading its index before it writes a
  // path. Until the list is whole, the walk goes everywhere and its
  // selected entries are judged all the same, each outcome kept only once
  // the list is found to name it.
  //
  // A run that writes reads the list whole first: a file the list leaves
  // out is never touched.
  std::optional<Error> walkListed() {
    reading_.start(*options_.ListedFrom, options_.Add || options_.Replace,
                   settings_.afterListRead);
    // Below the root, the walk names an entry this prefix and its path
    // beneath the root.
    rootPrefix_ = cleanPath(options_.Path);
    if (rootPrefix_ == ".") {
      rootPrefix_.clear();
    } else if (rootPrefix_ != "/") {
      rootPrefix_.push_back('/');
    }
    const std::optional<Error> stopped = io_.WalkPruned(
        options_.Path,
        [this](const std::string& path, const FileInfo* info,
               const Error* err) { return onListedEntry(path, info, err); },
        [this](std::string_view below) {
          return !reading_.whole() ||
                 reading_.index().holdsBelow(below, walkCursor_);
        });
    if (!reading_.finish()) {
      lost_ = true;
    }
    if (stopped) {
      return stopped;
    }
    if (lost_) {
      return outOfMemory();
    }
    settleSpeculated();
    const ListedIndex& index = reading_.index();
    std::string listed;
    for (std::size_t i = 0; i < index.size(); ++i) {
      if (!reached_[i]) {
        listed.assign(options_.ListedPrefix).append(index[i]);
        handOut(listed);
      }
    }
    return std::nullopt;
  }

  // The walk callback of a list run. Failures are left to the listed
  // path's own look, which reports them as a list run does.
  std::optional<Error> onListedEntry(const std::string& path,
                                     const FileInfo* info, const Error* err) {
    if (err != nullptr || info == nullptr || path == options_.Path ||
        path.size() <= rootPrefix_.size() ||
        path.compare(0, rootPrefix_.size(), rootPrefix_) != 0) {
      return std::nullopt;
    }
    if (!reading_.whole()) {
      return onSpeculativeEntry(path, *info);
    }
    try {
      settleSpeculated();
    } catch (const std::bad_alloc&) {
      lost_ = true;
      return outOfMemory();
    }
    const std::size_t at = reading_.index().find(
        std::string_view(path).substr(rootPrefix_.size()), walkCursor_);
    if (at == ListedIndex::npos) {
      return std::nullopt;
    }
    reached_[at] = true;
    return onEntry(path, info, nullptr);
  }

  // An entry walked before the list is whole: judged, if selected, as if
  // the list named it. Whether it does is settled once the list is whole.
  std::optional<Error> onSpeculativeEntry(const std::string& path,
                                          const FileInfo& info) {
    // Entries left out are kept until the list is whole, and no worker
    // takes them: past a bound (an ignored tree of other files, say), the
    // walk waits for the list itself.
    const std::size_t lead = settings_.speculativeLead;
    reading_.pace(speculated_.size() - reading_.handedSoFar(), lead,
                  kLeftOutPerLead * lead, settings_.beforeWaitingForList);
    if (reading_.whole()) {
      return onListedEntry(path, &info, nullptr);
    }
    try {
      std::string_view kept;
      switch (pick(path, info.type)) {
        case Pick::leaveOut:
          kept = speculatedPaths_.keep(path);
          break;
        case Pick::notRegular:
          kept = submit(path, Task::Kind::speculative, {},
                        std::make_unique<std::string>("not a regular file"));
          reading_.handed();
          break;
        case Pick::decide:
          kept = submit(path, Task::Kind::speculative, info.id, nullptr);
          reading_.handed();
          break;
      }
      speculated_.push_back(kept.substr(rootPrefix_.size()));
    } catch (const std::bad_alloc&) {
      lost_ = true;
      return outOfMemory();
    }
    return std::nullopt;
  }

  // Once the list is whole, on the walking thread: the listed paths the
  // walk reached before then.
  void settleSpeculated() {
    if (settled_) {
      return;
    }
    const ListedIndex& index = reading_.index();
    reached_.assign(index.size(), false);
    settled_ = true;
    for (const std::string_view path : speculated_) {
      const std::size_t at = index.find(path, walkCursor_);
      if (at != ListedIndex::npos) {
        reached_[at] = true;
      }
    }
    std::vector<std::string_view>().swap(speculated_);
  }

  void handOut(std::string_view listed) {
    const std::string path = cleanPath(listed);
    if (!listedRoot_->beneath(path, handedBelow_)) {
      submit(path, Task::Kind::reportFailure, {},
             std::make_unique<std::string>(listedRoot_->refusal(listed, path)));
      return;
    }
    submit(path, Task::Kind::listed, {}, nullptr);
  }

  // A listed path beneath the root, on the worker: refused for a link on
  // its way, looked at without following a link, then selected and judged
  // as a walked entry would be. Nothing when it is not counted.
  std::optional<Outcome> examineListed(WorkerState& state) {
    const std::string& path = state.path;
    // The handing-out thread found it beneath the root by the same test.
    const std::optional<std::string_view> below =
        listedRoot_->beneath(path, state.below);
    if (!below) {
      return Outcome{Action::OperationError, listedRoot_->refusal(path, path)};
    }
    if (std::optional<std::string> link =
            state.way.linkOnTheWay(listedRoot_->root(), *below)) {
      return Outcome{Action::OperationError, std::move(*link)};
    }
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
      const int errnum = errno;
      if (options_.SkipMissingFiles &&
          (errnum == ENOENT || errnum == ENOTDIR)) {
        return std::nullopt;
      }
      return Outcome{Action::OperationError,
                     systemError("lstat", path, errnum).message};
    }
    const EntryType type = S_ISREG(st.st_mode)   ? EntryType::regular
                           : S_ISDIR(st.st_mode) ? EntryType::directory
                           : S_ISLNK(st.st_mode) ? EntryType::symlink
                                                 : EntryType::other;
    switch (pick(path, type)) {
      case Pick::leaveOut:
        return std::nullopt;
      case Pick::notRegular:
        return Outcome{Action::OperationError, "not a regular file"};
      case Pick::decide:
        break;
    }
    const FileId id{static_cast<std::uint64_t>(st.st_dev),
                    static_cast<std::uint64_t>(st.st_ino)};
    return decideFile(path, id, state.buffer, license_, options_, io_,
                      settings_.chunkBytes, styles_);
  }

  std::string_view submit(std::string_view path, Task::Kind kind, FileId id,
                          std::unique_ptr<std::string> reason) {
    const std::string_view kept = paths_.keep(path);
    pool_.submit(Task{kept.data(), static_cast<std::uint32_t>(kept.size()),
                      kind, id, std::move(reason)});
    ++files_;  // counted once the pool holds it
    return kept;
  }

  void work(std::span<Task> tasks, WorkerState& state) {
    if (!state.started) {
      // By the first task the walk holds open whatever the file access
      // shares with the workers. The walking thread, doing the work itself
      // when no worker could start, keeps the process's table.
      state.started = true;
      if (std::this_thread::get_id() != walkingThread_) {
        useOwnDescriptorTable();
      }
    }
    if (!state.provisional.empty() && reading_.whole()) {
      settleProvisional(state);
    }
    for (Task& task : tasks) {
      // An entry walked before the list was whole: by the time a worker
      // takes it, the list may say whether it is to be judged at all. The
      // walk can run far ahead of the workers.
      bool provisional = false;
      if (task.kind == Task::Kind::speculative) {
        reading_.taken();
        if (!reading_.whole()) {
          provisional = true;
        } else if (!namedInList(state, task.path, task.size)) {
          leftOut_.fetch_add(1, std::memory_order_relaxed);
          continue;
        }
      }
      Outcome outcome{Action::OperationError,
                      task.reason ? std::move(*task.reason) : std::string()};
      if (task.kind == Task::Kind::decide ||
          (task.kind == Task::Kind::speculative && !task.reason)) {
        try {
          state.path.assign(task.path, task.size);
          outcome = decideFile(state.path, task.id, state.buffer, license_,
                               options_, io_, settings_.chunkBytes, styles_);
        } catch (const std::bad_alloc&) {
          // The file fails, not the run. The reason is short enough to be
          // held without allocating.
          outcome = {Action::OperationError, "out of memory"};
        }
      } else if (task.kind == Task::Kind::listed) {
        try {
          state.path.assign(task.path, task.size);
          std::optional<Outcome> examined = examineListed(state);
          if (!examined) {
            leftOut_.fetch_add(1, std::memory_order_relaxed);
            continue;
          }
          outcome = std::move(*examined);
        } catch (const std::bad_alloc&) {
          outcome = {Action::OperationError, "out of memory"};
        }
      }
      if (provisional) {
        // Kept for now, and let go once the list is whole if it does not
        // name it.
        try {
          std::vector<std::size_t>& kept = state.provisional;
          if (kept.size() == kept.capacity()) {
            kept.reserve(std::max<std::size_t>(64, 2 * kept.size()));
          }
        } catch (const std::bad_alloc&) {
          lost_ = true;
          continue;
        }
        if (keep(state, task.path, task.size, std::move(outcome))) {
          state.provisional.push_back(state.done.size() - 1);
        }
        continue;
      }
      keep(state, task.path, task.size, std::move(outcome));
    }
  }

  // Whether the list, read whole, names the entry at `path`. A lookup
  // that cannot get memory for its keys loses the outcome, and the run.
  bool namedInList(WorkerState& state, const char* path, std::uint32_t size) {
    const std::string_view below =
        std::string_view(path, size).substr(rootPrefix_.size());
    try {
      return reading_.index().find(below, state.cursor) != ListedIndex::npos;
    } catch (const std::bad_alloc&) {
      lost_ = true;
      return false;
    }
  }

  // The outcomes a worker kept before the list was whole, let go once it
  // is if it does not name them.
  void settleProvisional(WorkerState& state) {
    for (const std::size_t i : state.provisional) {
      Kept& kept = state.done[i];
      if (!namedInList(state, kept.path, kept.size)) {
        kept.size = KeptResults::kDropped;
        ++state.done.dropped;
        leftOut_.fetch_add(1, std::memory_order_relaxed);
      }
    }
    std::vector<std::size_t>().swap(state.provisional);
  }

  // A result that cannot be kept is lost, and the run fails.
  bool keep(WorkerState& state, const char* path, std::uint32_t size,
            Outcome&& outcome) {
    KeptResults& done = state.done;
    try {
      if (settings_.beforeKeeping) {
        settings_.beforeKeeping();
      }
      std::vector<Failure>& failures = done.failures;
      if (outcome.action == Action::OperationError &&
          failures.size() == failures.capacity()) {
        failures.reserve(std::max<std::size_t>(16, 2 * failures.size()));
      }
      done.push_back(Kept{path, size, outcome.action});
      if (outcome.owner) {
        done.owners.push_back(HeaderOwner{done.size() - 1,
                                          std::move(outcome.owner->holders),
                                          std::move(outcome.owner->spdx)});
      }
    } catch (const std::bad_alloc&) {
      lost_ = true;
      return false;
    }
    if (outcome.action == Action::OperationError) {
      // Room was made above: neither the push nor the move allocates.
      done.failures.push_back(
          Failure{done.size() - 1, std::move(outcome.reason)});
    }
    return true;
  }

  // A worker's last act: its results go to the run, in the order the
  // workers end. Moving them allocates nothing.
  void finish(WorkerState& state) {
    // The list is whole by now: the run reads it before its last tasks.
    settleProvisional(state);
    finished_[nextFinished_.fetch_add(1)] = std::move(state.done);
  }

  // Joins the results, once every worker has ended: those of the work done
  // on this thread (when no worker could start), then each worker's in the
  // order they ended.
  CompactStats collect() {
    // Work done on this thread, when no worker could start, is settled
    // here: no worker's end settles it.
    settleProvisional(pool_.inlineState());
    CompactStats stats;
    std::size_t failures = pool_.inlineState().done.failures.size();
    std::size_t owners = pool_.inlineState().done.owners.size();
    for (std::size_t i = 0; i < nextFinished_; ++i) {
      failures += finished_[i].failures.size();
      owners += finished_[i].owners.size();
    }
    try {
      CompactStatsBuilder::reserve(stats, files_);
      stats.Failures.reserve(failures);
      stats.Owners.reserve(owners);
    } catch (const std::bad_alloc&) {
      lost_ = true;
      return stats;
    }
    pool_.inlineState().done.appendTo(stats);
    for (std::size_t i = 0; i < nextFinished_; ++i) {
      finished_[i].appendTo(stats);
    }
    return stats;
  }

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

}  // namespace

Result<CompactStats> processFilesCompact(const Options& options,
                                         const ioHandle& io,
                                         const RunSettings& settings) {
  // The header is read and trimmed once and shared by every task. A header
  // too large to hold fails the run, as one that cannot be read does.
  Buffer licenseBuffer;
  try {
    if (options.LicenseBytes) {
      licenseBuffer.resize(options.LicenseBytes->size());
      std::copy(options.LicenseBytes->begin(), options.LicenseBytes->end(),
                licenseBuffer.data());
    } else if (auto err =
                   readHeaderFile(io, options.LicensePath, licenseBuffer)) {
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
        makeStyleRules(licenseBuffer.view(), options.LicensePath, options, io);
    if (!made) {
      return made.error();
    }
    styles.emplace(std::move(made.value()));
  }
  try {
    Run run(options, io, settings, header, styles ? &*styles : nullptr);
    return run();
  } catch (const std::bad_alloc&) {
    // Only making the run can get here, before any task has started.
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
