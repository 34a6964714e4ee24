#include "process/process.h"

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "process/bounded_queue.h"
#include "process/process_header.h"
#include "process/process_ignore.h"
#include "process/worker_pool.h"

namespace quillmark::process {

namespace {

constexpr std::size_t kQueueCapacity = 15;
// A worker keeps its read buffer between files; one that grew past this for a
// big file gives the memory back at once.
constexpr std::size_t kKeepBufferBytes = 4u << 20;

// The results of the tasks, delivered through the bounded queue. A task that
// finishes while the queue is full parks its result here instead of blocking,
// so its worker can go on with the next file; the results are taken only
// after the walk, and a blocked worker would leave the other files waiting.
class ResultChannel {
 public:
  explicit ResultChannel(std::size_t capacity) : queue_(capacity) {}

  void deliver(Operation op) {
    std::lock_guard lock(mutex_);
    if (!waiting_.empty() || !queue_.tryPush(op)) {
      waiting_.push_back(std::move(op));
    }
  }

  // Parked results only exist while the queue is full, so pop never waits
  // while one is parked; each take lets the oldest parked result in.
  Operation take() {
    Operation op = queue_.pop();
    std::lock_guard lock(mutex_);
    if (!waiting_.empty() && queue_.tryPush(waiting_.front())) {
      waiting_.pop_front();
    }
    return op;
  }

 private:
  BoundedQueue<Operation> queue_;
  std::mutex mutex_;
  std::deque<Operation> waiting_;
};

std::size_t defaultWorkers() {
  cpu_set_t set;
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    int n = CPU_COUNT(&set);
    if (n > 0) {
      return static_cast<std::size_t>(n);
    }
  }
  unsigned n = std::thread::hardware_concurrency();
  return n > 0 ? n : 1;
}

struct Task {
  std::string path;
  bool failed = false;  // the walk already failed on the entry
};

std::optional<Error> rewrite(const ioHandle& io, const std::string& path,
                             std::string_view header, std::string_view body) {
  const std::string_view pieces[] = {header, "\n\n", body};
  return io.ReplaceFileContent(path, pieces);
}

}  // namespace

Action File(const std::string& filePath, std::string_view fileContent,
            std::string_view license, const Options& options,
            const ioHandle& io) {
  std::string_view header = trimHeader(license);
  if (containsText(fileContent, header)) {
    return Action::LicenseOk;
  }
  if (containsLicenseHeader(fileContent)) {
    if (!options.Replace) {
      return Action::SkippedReplace;
    }
    return rewrite(io, filePath, header, removeHeader(fileContent))
               ? Action::OperationError
               : Action::LicenseReplaced;
  }
  if (!options.Add) {
    return Action::SkippedAdd;
  }
  return rewrite(io, filePath, header, stripLeadingNewlines(fileContent))
             ? Action::OperationError
             : Action::LicenseAdded;
}

RunResult processFilesWith(const Options& options, const ioHandle& io,
                           std::size_t workers) {
  Buffer licenseBuffer;
  if (auto err =
          io.ReadFile(options.LicensePath, licenseBuffer, ReadMode::anyFile)) {
    return {std::nullopt, std::move(*err)};
  }
  const std::string_view license = licenseBuffer.view();

  ResultChannel results(kQueueCapacity);
  const auto start = std::chrono::steady_clock::now();
  std::int64_t files = 0;

  auto work = [&](Task& task, Buffer& buffer) {
    Action action = Action::OperationError;
    if (!task.failed) {
      try {
        if (!io.ReadFile(task.path, buffer, ReadMode::regularOnly)) {
          action = File(task.path, buffer.view(), license, options, io);
        }
      } catch (...) {
        // Out of memory for one huge file fails that file, not the run.
        action = Action::OperationError;
      }
      buffer.clear();
      buffer.shrink(kKeepBufferBytes);
    }
    results.deliver(Operation{action, std::move(task.path)});
  };
  WorkerPool<Task, Buffer> pool(workers, work);

  auto onEntry = [&](const std::string& path, const FileInfo* info,
                     const Error* err) -> std::optional<Error> {
    if (err != nullptr || info == nullptr) {
      ++files;
      pool.submit(Task{path, true});
      return std::nullopt;
    }
    if (info->isDir() || shouldIgnorePath(path, options.IgnorePaths) ||
        shouldIgnoreExtension(path, options.Extensions)) {
      return std::nullopt;
    }
    ++files;
    // A pipe, socket or device is never opened: opening or reading one can
    // wait for ever.
    pool.submit(Task{path, info->type == EntryType::other});
    return std::nullopt;
  };
  std::optional<Error> walkError = io.Walk(options.Path, onEntry);
  pool.close();

  Stats stats;
  stats.Operations.reserve(static_cast<std::size_t>(files));
  for (std::int64_t i = 0; i < files; ++i) {
    stats.Operations.push_back(results.take());
  }
  const auto elapsed = std::chrono::steady_clock::now() - start;
  stats.ElapsedMs =
      std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count() /
      1'000'000;
  return {std::move(stats), std::move(walkError)};
}

RunResult processFiles(const Options& options, const ioHandle& io) {
  return processFilesWith(options, io, defaultWorkers());
}

RunResult Files(const Options& options) {
  ioHandler handler;
  return processFiles(options, handler);
}

}  // namespace quillmark::process
