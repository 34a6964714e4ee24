#include "process/process.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <span>
#include <vector>

#include "process/bounded_queue.h"
#include "process/budget.h"
#include "process/process_header.h"
#include "process/process_ignore.h"
#include "process/text_search.h"
#include "process/worker_pool.h"

namespace quillmark::process {

namespace {

constexpr std::size_t kQueueCapacity = 15;
constexpr std::size_t kMaxWorkers = 64;

struct Task {
  /// Decide on the file, or report the failure the walk met on the entry
  /// (or why it is never opened) without touching it.
  enum class Kind { decide, reportFailure };

  std::string path;
  Kind kind = Kind::decide;
  std::string reason;  // the failure to report
  FileId id = {};      // the entry as the walk listed it
};

// What one task decided: the action, and for a failure the text of the error
// behind it. Successes carry an empty reason, which costs no allocation.
struct Outcome {
  Action action = Action::OperationError;
  std::string reason;
};

Outcome failed(const Error& error) {
  return {Action::OperationError, error.message};
}

// What a worker leaves of its results when the queue is full: its list,
// and the first of them not yet in the queue.
struct Delivery;
struct Rest {
  std::deque<Delivery> results;
  std::size_t from = 0;
};

// A result on its way to the run through the queue, or the mark a worker
// sends once it is done, with what it leaves for the run to put through.
struct Delivery {
  Operation op;
  std::string reason;
  bool doneMark = false;
  Rest* rest = nullptr;
};

// What a worker keeps from one task to the next: its read buffer, and its
// results, which it hands over only once no task is left for it (in a deque,
// which grows in small blocks rather than by copying itself whole). The run
// takes results only after the walk, so a worker that handed each one over
// at once would wait on the full queue while files wait for it.
struct WorkerState {
  Buffer buffer;
  std::deque<Delivery> done;
};

std::optional<Error> rewrite(const ioHandle& io, const std::string& path,
                             const HeaderedText& text) {
  const auto pieces = text.pieces();
  return io.ReplaceFileContent(path, pieces);
}

Outcome decideContent(const std::string& filePath, std::string_view fileContent,
                      std::string_view license, const Options& options,
                      const ioHandle& io) {
  if (containsText(fileContent, trimHeader(license))) {
    return {Action::LicenseOk, {}};
  }
  if (containsLicenseHeader(fileContent)) {
    if (!options.Replace) {
      return {Action::SkippedReplace, {}};
    }
    if (auto err = rewrite(io, filePath, replaceHeader(fileContent, license))) {
      return failed(*err);
    }
    return {Action::LicenseReplaced, {}};
  }
  if (!options.Add) {
    return {Action::SkippedAdd, {}};
  }
  if (auto err = rewrite(io, filePath, insertHeader(fileContent, license))) {
    return failed(*err);
  }
  return {Action::LicenseAdded, {}};
}

// Reads `file` through `window`, from where `scan` has got to, and learns
// what File would of its whole content. `window` holds the file's first
// bytes on entry, and is longer than the scan's overlap.
Result<StreamScan> scanLarge(FileReader& file, Buffer& window,
                             StreamScan scan) {
  std::uint64_t offset = 0;  // file offset of window[0]
  while (!scan.feed(window.view(), offset)) {
    // Slide: keep the tail, fill the rest.
    const std::size_t size = window.size();
    const std::size_t tail = std::min(scan.overlap(), size);
    std::memmove(window.data(), window.data() + size - tail, tail);
    offset += size - tail;
    window.resize(window.capacity());
    std::size_t got = tail;
    bool end = false;
    while (got < window.size() && !end) {
      Result<std::size_t> n =
          file.read(window.data() + got, window.size() - got);
      if (!n) {
        return n.error();
      }
      end = n.value() == 0;
      got += n.value();
    }
    window.resize(got);
    if (got == tail) {
      break;
    }
  }
  return scan;
}

// Fills `buffer` from the start of `file`, up to its capacity; true when
// that is the whole file.
Result<bool> fill(FileReader& file, Buffer& buffer) {
  buffer.resize(buffer.capacity());
  std::size_t got = 0;
  for (;;) {
    const std::size_t want = buffer.size() - got;
    Result<std::size_t> n = file.read(buffer.data() + got, want);
    if (!n) {
      return n.error();
    }
    got += n.value();
    // A regular file giving less than asked has ended; so has any file
    // giving nothing.
    const bool end =
        n.value() == 0 || (n.value() < want && got >= file.sizeAtOpen());
    if (end || got == buffer.size()) {
      buffer.resize(got);
      return end;
    }
  }
}

// The decision told by a scan, or nothing when the file is to be rewritten
// and must be read whole for that.
std::optional<Outcome> decideScanned(const StreamScan& scan,
                                     const Options& options) {
  if (scan.holdsHeader()) {
    return Outcome{Action::LicenseOk, {}};
  }
  if (scan.namesLicense()) {
    return options.Replace ? std::nullopt
                           : std::optional(Outcome{Action::SkippedReplace, {}});
  }
  return options.Add ? std::nullopt
                     : std::optional(Outcome{Action::SkippedAdd, {}});
}

// Decides on a file larger than the worker's buffer, which holds its first
// bytes, or gives nothing when the file must be read whole: to be
// rewritten, or to be searched for a header text too long for the buffer's
// windows. So a worker's memory does not grow with the header: a file
// shorter than the header text cannot hold it and is scanned for its region
// alone, and one at least as long is read whole only when it must be.
std::optional<Outcome> decideLarge(FileReader& file, Buffer& buffer,
                                   std::string_view header,
                                   const Options& options) {
  // The windows slide by their size less the overlap: room for both.
  const bool headerFits = header.size() < file.sizeAtOpen();
  if (headerFits && 2 * (header.size() + kLongestWord) > buffer.capacity()) {
    return std::nullopt;
  }
  Result<StreamScan> scan =
      scanLarge(file, buffer,
                headerFits ? StreamScan(header) : StreamScan::withoutHeader());
  if (!scan) {
    return failed(scan.error());
  }
  return decideScanned(scan.value(), options);
}

// Gives the worker's buffer `bytes` of room, or as much as memory allows
// down to a few pages: a smaller buffer only means that more files are read
// through windows. Throws std::bad_alloc when not even that is to be had.
void reserveBuffer(Buffer& buffer, std::size_t bytes) {
  constexpr std::size_t kSmallest = 4096;  // far more than any overlap
  for (;;) {
    try {
      buffer.reserve(bytes);
      return;
    } catch (const std::bad_alloc&) {
      if (bytes <= kSmallest) {
        throw;
      }
      bytes = std::max(bytes / 4, kSmallest);
    }
  }
}

// The whole of one decision task. `buffer` is the worker's, of
// `bufferBytes` when memory allows, whatever the header.
Outcome decideFile(const std::string& path, const FileId& listed,
                   Buffer& buffer, std::string_view license,
                   const Options& options, const ioHandle& io,
                   std::size_t bufferBytes) {
  if (buffer.capacity() < 2 * kLongestWord) {
    reserveBuffer(buffer, std::max<std::size_t>(bufferBytes, 2 * kLongestWord));
  }
  Result<std::unique_ptr<FileReader>> opened =
      io.OpenFile(path, ReadMode::regularOnly, listed);
  if (!opened) {
    return failed(opened.error());
  }
  FileReader& file = *opened.value();
  Result<bool> complete = fill(file, buffer);
  if (!complete) {
    return failed(complete.error());
  }
  if (complete.value()) {
    // Closed first: a worker that rewrites holds no other descriptor.
    opened.value().reset();
    return decideContent(path, buffer.view(), license, options, io);
  }
  if (std::optional<Outcome> decided =
          decideLarge(file, buffer, trimHeader(license), options)) {
    return std::move(*decided);
  }
  opened.value().reset();  // closed before the file is read whole
  Buffer whole;
  if (auto err = io.ReadFile(path, whole, ReadMode::regularOnly)) {
    return failed(*err);
  }
  return decideContent(path, whole.view(), license, options, io);
}

}  // namespace

Action File(const std::string& filePath, std::string_view fileContent,
            std::string_view license, const Options& options,
            const ioHandle& io) {
  return decideContent(filePath, fileContent, license, options, io).action;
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
      std::string_view license)
      : options_(options),
        io_(io),
        settings_(settings),
        license_(license),
        results_(kQueueCapacity),
        pool_(
            std::min(settings.workers > 0 ? settings.workers : defaultWorkers(),
                     kMaxWorkers),
            [this](std::span<Task> tasks, WorkerState& state) {
              work(tasks, state);
            },
            [this](WorkerState& state) { finish(state); }) {}

  Result<Stats> operator()() {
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
    Stats stats = collect();
    const auto elapsed = std::chrono::steady_clock::now() - start;
    stats.ElapsedMs =
        std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count() /
        1'000'000;
    if (lost_ || stats.Operations.size() != files_) {
      return std::move(outOfMemory_);
    }
    if (walkError) {
      return std::move(*walkError);
    }
    return stats;
  }

 private:
  // The walk callback: counts the entry and hands its task to the pool.
  std::optional<Error> onEntry(const std::string& path, const FileInfo* info,
                               const Error* err) {
    try {
      if (err != nullptr || info == nullptr) {
        submit(Task{path, Task::Kind::reportFailure,
                    err != nullptr ? err->message : "no information"});
      } else if (info->isDir() ||
                 shouldIgnorePath(path, options_.IgnorePaths) ||
                 shouldIgnoreExtension(path, options_.Extensions)) {
        // Nothing to count.
      } else if (info->type == EntryType::other) {
        // A pipe, socket or device is never opened: opening or reading one
        // can wait for ever.
        submit(Task{path, Task::Kind::reportFailure, "not a regular file"});
      } else {
        submit(Task{path, Task::Kind::decide, {}, info->id});
      }
    } catch (const std::bad_alloc&) {
      lost_ = true;
      return outOfMemory();
    }
    return std::nullopt;
  }

  void submit(Task task) {
    pool_.submit(std::move(task));
    ++files_;  // counted once the pool holds it
  }

  void work(std::span<Task> tasks, WorkerState& state) {
    for (Task& task : tasks) {
      Outcome outcome{Action::OperationError, std::move(task.reason)};
      if (task.kind == Task::Kind::decide) {
        try {
          outcome = decideFile(task.path, task.id, state.buffer, license_,
                               options_, io_, settings_.chunkBytes);
        } catch (const std::bad_alloc&) {
          // The file fails, not the run. The reason is short enough to be
          // held without allocating.
          outcome = {Action::OperationError, "out of memory"};
        }
      }
      keep(state, Delivery{Operation{outcome.action, std::move(task.path)},
                           std::move(outcome.reason)});
    }
  }

  // Keeps a result until its worker is done. When there is no memory to
  // keep it, a worker hands it over at once, even if that means waiting for
  // the collection: the walk never waits for a worker. The walking thread
  // cannot wait for the collection that follows it, so there such a result
  // is lost and the run fails.
  void keep(WorkerState& state, Delivery&& delivery) {
    try {
      state.done.push_back(std::move(delivery));
    } catch (const std::bad_alloc&) {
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
    auto it = results_.tryPushSome(state.done.begin(), state.done.end());
    if (it != state.done.end() && settings_.onQueueFull) {
      settings_.onQueueFull(results_.capacity());
    }
    Delivery done;
    done.doneMark = true;
    if (it != state.done.end()) {
      const std::size_t slot = nextRest_++;
      rests_[slot].from = static_cast<std::size_t>(it - state.done.begin());
      rests_[slot].results = std::move(state.done);
      done.rest = &rests_[slot];
    }
    hand(std::move(done));
  }

  // Takes results until every worker has said it is done, putting through
  // the queue what the workers left and the work done on this thread (when
  // no worker could start): this thread is also the one that empties it, so
  // it never waits for room.
  Stats collect() {
    Stats stats;
    try {
      stats.Operations.reserve(files_);
    } catch (const std::bad_alloc&) {
      // Grown one by one below, as far as memory goes.
    }
    std::size_t pendingCount = 0;
    Rest* pending[kMaxWorkers + 1];
    Rest own{std::move(pool_.inlineState().done), 0};
    if (!own.results.empty()) {
      pending[pendingCount++] = &own;
    }
    std::size_t finished = 0;
    std::array<Delivery, kQueueCapacity> taken;
    while (finished < pool_.workers() || pendingCount > 0) {
      if (pendingCount > 0) {
        Rest& rest = *pending[pendingCount - 1];
        auto from =
            rest.results.begin() + static_cast<std::ptrdiff_t>(rest.from);
        rest.from = static_cast<std::size_t>(
            results_.tryPushSome(from, rest.results.end()) -
            rest.results.begin());
        if (rest.from == rest.results.size()) {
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

  void store(Stats& stats, Delivery& d) {
    try {
      if (d.op.Action == Action::OperationError) {
        stats.Failures.push_back(
            Failure{stats.Operations.size(), std::move(d.reason)});
      }
      stats.Operations.push_back(std::move(d.op));
    } catch (const std::bad_alloc&) {
      lost_ = true;
    }
  }

  const Options& options_;
  const ioHandle& io_;
  const RunSettings& settings_;
  const std::string_view license_;
  std::size_t files_ = 0;  // counted on the walking thread only
  std::atomic<bool> lost_{false};
  std::array<Rest, kMaxWorkers> rests_;  // one per worker at most
  std::atomic<std::size_t> nextRest_{0};
  Error outOfMemory_ = outOfMemory();  // made while memory is there
  BoundedQueue<Delivery> results_;
  WorkerPool<Task, WorkerState> pool_;  // last: its workers use the above
};

}  // namespace

Result<Stats> processFilesWith(const Options& options, const ioHandle& io,
                               const RunSettings& settings) {
  // The header is read once and shared by every task. A header too large
  // to hold fails the run, as one that cannot be read does.
  Buffer licenseBuffer;
  try {
    if (auto err = io.ReadFile(options.LicensePath, licenseBuffer,
                               ReadMode::anyFile)) {
      return std::move(*err);
    }
  } catch (const std::bad_alloc&) {
    return systemError("read", options.LicensePath, ENOMEM);
  }
  try {
    Run run(options, io, settings, licenseBuffer.view());
    return run();
  } catch (const std::bad_alloc&) {
    // Only making the run can get here (its queue's slots), before any
    // task has started.
    return outOfMemory();
  }
}

Result<Stats> processFiles(const Options& options, const ioHandle& io) {
  return processFilesWith(options, io, RunSettings{});
}

Result<Stats> Files(const Options& options) {
  ioHandler handler;
  return processFiles(options, handler);
}

}  // namespace quillmark::process
