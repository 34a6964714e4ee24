#include "process/process.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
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

// A result on its way to the run through the queue.
struct Delivery {
  Operation op;
  std::string reason;
};

// What a worker keeps from one task to the next: its read buffer, and its
// results, which it hands over only once no task is left for it. The run
// takes results only after the walk, so a worker that handed each one over
// at once would wait on the full queue while files wait for it.
struct WorkerState {
  Buffer buffer;
  std::vector<Delivery> done;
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

// Reads `file` through `window` and learns what File would of its whole
// content. `window` holds the file's first `filled` bytes on entry.
Result<StreamScan> scanLarge(FileReader& file, Buffer& window,
                             std::size_t filled, std::string_view header) {
  StreamScan scan(header);
  std::uint64_t offset = 0;  // file offset of window[0]
  window.resize(filled);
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

// Decides on a file that was too large for one buffer, or gives nothing when
// the file is to be rewritten: only then is it read whole, so that memory
// stays bounded in a check.
std::optional<Outcome> decideLarge(FileReader& file, Buffer& buffer,
                                   std::string_view license,
                                   const Options& options) {
  Result<StreamScan> scan =
      scanLarge(file, buffer, buffer.size(), trimHeader(license));
  if (!scan) {
    return failed(scan.error());
  }
  if (scan.value().holdsHeader()) {
    return Outcome{Action::LicenseOk, {}};
  }
  if (scan.value().namesLicense()) {
    return options.Replace ? std::nullopt
                           : std::optional(Outcome{Action::SkippedReplace, {}});
  }
  return options.Add ? std::nullopt
                     : std::optional(Outcome{Action::SkippedAdd, {}});
}

// The whole of one decision task.
Outcome decideFile(const std::string& path, const FileId& listed,
                   Buffer& buffer, std::string_view license,
                   const Options& options, const ioHandle& io,
                   std::size_t bufferBytes) {
  buffer.reserve(bufferBytes);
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
          decideLarge(file, buffer, license, options)) {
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

Result<Stats> processFilesWith(const Options& options, const ioHandle& io,
                               const RunSettings& settings) {
  Buffer licenseBuffer;
  if (auto err =
          io.ReadFile(options.LicensePath, licenseBuffer, ReadMode::anyFile)) {
    return std::move(*err);
  }
  const std::string_view license = licenseBuffer.view();

  BoundedQueue<Delivery> results(kQueueCapacity);
  const auto start = std::chrono::steady_clock::now();
  std::int64_t files = 0;

  // Windows slide by their size less the overlap: room for both, at least.
  const std::size_t bufferBytes =
      std::max(settings.chunkBytes, 2 * (license.size() + kLongestWord));
  auto work = [&](std::span<Task> tasks, WorkerState& state) {
    for (Task& task : tasks) {
      Outcome outcome{Action::OperationError, std::move(task.reason)};
      if (task.kind == Task::Kind::decide) {
        try {
          outcome = decideFile(task.path, task.id, state.buffer, license,
                               options, io, bufferBytes);
        } catch (...) {
          // Out of memory for one huge file fails that file, not the run.
          outcome = {Action::OperationError, errnoText(ENOMEM)};
        }
      }
      state.done.push_back(
          Delivery{Operation{outcome.action, std::move(task.path)},
                   std::move(outcome.reason)});
    }
  };
  auto finish = [&](WorkerState& state) {
    for (Delivery& d : state.done) {
      results.push(std::move(d), [&](std::size_t held) {
        if (settings.onQueueFull) {
          settings.onQueueFull(held);
        }
      });
    }
  };
  WorkerPool<Task, WorkerState> pool(
      settings.workers > 0 ? settings.workers : defaultWorkers(), work, finish);

  auto onEntry = [&](const std::string& path, const FileInfo* info,
                     const Error* err) -> std::optional<Error> {
    if (err != nullptr || info == nullptr) {
      ++files;
      pool.submit(Task{path, Task::Kind::reportFailure,
                       err != nullptr ? err->message : "no information"});
      return std::nullopt;
    }
    if (info->isDir() || shouldIgnorePath(path, options.IgnorePaths) ||
        shouldIgnoreExtension(path, options.Extensions)) {
      return std::nullopt;
    }
    ++files;
    // A pipe, socket or device is never opened: opening or reading one can
    // wait for ever.
    if (info->type == EntryType::other) {
      pool.submit(Task{path, Task::Kind::reportFailure, "not a regular file"});
    } else {
      pool.submit(Task{path, Task::Kind::decide, {}, info->id});
    }
    return std::nullopt;
  };
  std::optional<Error> walkError = io.Walk(options.Path, onEntry);
  pool.close();
  if (settings.beforeCollect) {
    settings.beforeCollect();
  }

  // Work done on this thread, when no worker could be started, passes
  // through the queue too, one result at a time: this thread is also the
  // one that empties it.
  std::vector<Delivery>& own = pool.inlineState().done;
  std::size_t ownNext = 0;
  Stats stats;
  stats.Operations.reserve(static_cast<std::size_t>(files));
  for (std::int64_t i = 0; i < files; ++i) {
    if (ownNext < own.size() && results.tryPush(own[ownNext])) {
      ++ownNext;
    }
    Delivery d = results.pop();
    if (d.op.Action == Action::OperationError) {
      stats.Failures.push_back(
          Failure{stats.Operations.size(), std::move(d.reason)});
    }
    stats.Operations.push_back(std::move(d.op));
  }
  const auto elapsed = std::chrono::steady_clock::now() - start;
  stats.ElapsedMs =
      std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count() /
      1'000'000;
  if (walkError) {
    return std::move(*walkError);
  }
  return stats;
}

Result<Stats> processFiles(const Options& options, const ioHandle& io) {
  return processFilesWith(options, io, RunSettings{});
}

Result<Stats> Files(const Options& options) {
  ioHandler handler;
  return processFiles(options, handler);
}

}  // namespace quillmark::process
