/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#include "process/iohandler.h"

#include <fcntl.h>
#include <sys/stat.h>

#if defined(__linux__)
#include <sched.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <new>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "process/beneath.h"
#include "process/fd_budget.h"
#include "process/file_reader.h"
#include "process/paths.h"
#include "process/replace_safely.h"
#include "process/unique_fd.h"
#include "process/walker.h"

namespace quillmark::process {

/// The root directory of the last walk, held open for the run, and the
/// prefix of the paths the walk built below it.
struct RunRoot {
  UniqueFd fd;
  int error = 0;  // the root could not be held: its files fail with this
  std::string prefix;
  std::uint64_t id = 0;  // tells this run's root from any later one's
};

namespace {

// Below this many descriptors the listing threads' share is better spent on
// workers.
constexpr std::size_t kListingDescriptors = 256;

// The file this thread last read through a handler, so that its rewrite can
// tell whether someone else changed it since.
struct LastRead {
  std::uint64_t handler = 0;  // no handler has id 0
  std::string path;
  FileStamp stamp;
};
thread_local LastRead lastRead;

void remember(std::uint64_t handler, const std::string& path,
              const FileStamp& stamp) {
  lastRead.handler = handler;
  lastRead.path.assign(path);
  lastRead.stamp = stamp;
}

const FileStamp* remembered(std::uint64_t handler, const std::string& path) {
  return lastRead.handler == handler && lastRead.path == path ? &lastRead.stamp
                                                              : nullptr;
}

void forget() { lastRead.handler = 0; }

// The part of `path` below the walked root, or null when the walk did not
// build it.
const char* belowRoot(const RunRoot* root, const std::string& path) {
  if (root == nullptr) {
    return nullptr;
  }
  const std::string& prefix = root->prefix;
  if (path.size() <= prefix.size() ||
      path.compare(0, prefix.size(), prefix) != 0 ||
      (prefix.empty() && path[0] == '/')) {
    return nullptr;
  }
  return path.c_str() + prefix.size();
}

// The directory in which this thread last opened a selected file, on a
// thread that keeps one. Files come to a worker a few at a time in the
// walk's order, so the next file is most often in the same directory, and
// opened from it costs one lookup instead of one per level of its path.
//
// The directory was beneath the root, reached with no link followed, when it
// was opened; it may have moved since. A file is taken from it only when it
// is the regular file the walk listed, by device and inode, so what is read
// is always an entry that the walk found in the tree; anything else is
// opened again from the root, which tells why it fails. Rewrites never use
// it: what a rewrite replaces is always resolved from the root.
struct KeptDirectory {
  bool on = false;
  std::uint64_t run = 0;  // the id of the root it lies beneath; 0 for none
  std::string path;       // below the root
  UniqueFd fd;
};
thread_local KeptDirectory keptDirectory;

std::optional<OpenedFile> openInKeptDirectory(const RunRoot& root,
                                              const char* relative,
                                              const std::string& filename,
                                              const FileId& listed) {
  KeptDirectory& kept = keptDirectory;
  const std::string_view rel(relative);
  const std::size_t slash = rel.rfind('/');
  if (!kept.on || !listed.known() || slash == std::string_view::npos ||
      slash == 0) {
    return std::nullopt;
  }
  const std::string_view path = rel.substr(0, slash);
  const std::string_view name = rel.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") {
    return std::nullopt;
  }
  if (kept.run != root.id || kept.path != path) {
    kept.run = 0;
    kept.fd.reset();
    try {
      kept.path.assign(path);
    } catch (const std::bad_alloc&) {
      return std::nullopt;
    }
    kept.fd.reset(openBeneath(root.fd.get(), kept.path.c_str(), kSearchFlags));
    if (!kept.fd) {
      return std::nullopt;
    }
    kept.run = root.id;
  }
  // `name` ends `relative`, so it ends where that string does.
  std::optional<OpenedFile> file =
      openListedIn(kept.fd.get(), name.data(), filename, listed);
  if (!file && errno == EMFILE) {
    // Where threads share one table, the kept directory is one descriptor
    // that the long way's wait for a close could be waiting for.
    kept.run = 0;
    kept.fd.reset();
  }
  return file;
}

// Opens a file to read: a selected one beneath the walked root when the
// walk built its path, any other from the working directory.
Result<OpenedFile> openToRead(const RunRoot* root, const std::string& filename,
                              ReadMode mode, const FileId& listed) {
  const char* relative =
      mode == ReadMode::regularOnly ? belowRoot(root, filename) : nullptr;
  if (relative == nullptr) {
    return openForReading(filename, mode);
  }
  if (root->error != 0) {
    return systemError("open", filename, root->error);
  }
  if (std::optional<OpenedFile> file =
          openInKeptDirectory(*root, relative, filename, listed)) {
    return std::move(*file);
  }
  return openBelow(root->fd.get(), relative, filename, listed);
}

// Opens a file to read and remembers what was opened, for its rewrite. A
// file opened again after it was scanned (to be read whole, or copied into
// its rewrite) must be the very file that was scanned.
Result<OpenedFile> openRemembered(std::uint64_t handler, const RunRoot* root,
                                  const std::string& filename, ReadMode mode,
                                  const FileId& listed) {
  std::optional<FileStamp> before;
  if (const FileStamp* stamp = remembered(handler, filename);
      stamp != nullptr && mode == ReadMode::regularOnly) {
    before = *stamp;
  }
  Result<OpenedFile> opened = openToRead(root, filename, mode, listed);
  if (!opened) {
    return opened;
  }
  if (before && opened.value().stamp != *before) {
    forget();
    return makeError("read " + filename +
                     ": the file changed while it was read");
  }
  if (mode == ReadMode::regularOnly) {
    remember(handler, filename, opened.value().stamp);
  }
  return opened;
}

}  // namespace

namespace {

// Ids for handlers and for the roots of their walks: never 0, never given
// twice in a process, even to an object made later at the same address.
std::uint64_t newId() {
  static std::atomic<std::uint64_t> last{0};
  return ++last;
}

}  // namespace

void keepDirectoriesOnThisThread() {
  // With the descriptor limit this high every worker has room for one more
  // descriptor: the most workers there can be, each with its own and the
  // walk's, stay far below it.
  keptDirectory.on = descriptorLimit() >= kRoomyDescriptorLimit;
}

ioHandler::ioHandler() : id_(newId()) {}
ioHandler::ioHandler(const IoSettings& settings)
    : settings_(settings), id_(newId()) {}
ioHandler::~ioHandler() = default;

std::optional<Error> ioHandler::Walk(const std::string& path,
                                     const WalkFn& walkFn) const {
  root_.reset();
  std::size_t threads = 0;
  if (settings_.listingThreads) {
    threads = *settings_.listingThreads;
  } else if (descriptorLimit() >= kListingDescriptors) {
    threads = listingThreads(usableCpus());
  }
  Walker walker(walkFn, threads, [this](int rootFd, const std::string& prefix) {
    auto root = std::make_shared<RunRoot>();
    // A file of its own, not a duplicate sharing the walk's.
    root->fd.reset(
        openWaiting([&] { return ::openat(rootFd, ".", kSearchFlags); }));
    root->error = root->fd ? 0 : errno;
    root->prefix = prefix;
    root->id = newId();
    root_ = std::move(root);
  });
  return walker.run(path);
}

Result<std::unique_ptr<FileReader>> ioHandler::OpenFile(
    const std::string& filename, ReadMode mode, const FileId& listed) const {
  Result<OpenedFile> opened =
      openRemembered(id_, root_.get(), filename, mode, listed);
  if (!opened) {
    return opened.error();
  }
  return std::unique_ptr<FileReader>(
      std::make_unique<FdReader>(std::move(opened).value(), filename));
}

std::optional<Error> ioHandler::ReadFile(const std::string& filename,
                                         Buffer& content, ReadMode mode) const {
  content.clear();
  Result<OpenedFile> opened =
      openRemembered(id_, root_.get(), filename, mode, FileId{});
  if (!opened) {
    return opened.error();
  }
  return readWhole(opened.value(), filename, content);
}

namespace {

// The file a rewrite of `filePath` replaces: resolved beneath the walked
// root when the walk built its path, and, when this thread last read it,
// replaced only if it is still that file, unchanged.
ReplacedFile replacedFile(std::uint64_t handler, const RunRoot* root,
                          const std::string& filePath) {
  ReplacedFile file{filePath};
  if (const FileStamp* stamp = remembered(handler, filePath)) {
    file.read = *stamp;
  }
  // Whatever happens, the file is no longer the one this thread read.
  forget();
  file.beneath = belowRoot(root, filePath);
  if (file.beneath != nullptr) {
    file.root = root->fd.get();
    file.rootError = root->error;
  }
  return file;
}

}  // namespace

std::optional<Error> ioHandle::ReplaceFileContentFrom(
    const std::string& filePath, std::span<const std::string_view> head,
    FileReader& tail, Buffer& chunk) const {
  Buffer rest;
  if (auto err = copyTail(tail, chunk, [&](std::string_view piece) {
        const std::size_t at = rest.size();
        rest.resize(at + piece.size());
        std::char_traits<char>::copy(rest.data() + at, piece.data(),
                                     piece.size());
        return std::optional<Error>();
      })) {
    return failedAt(ReplaceStage::writing, *err);
  }
  std::vector<std::string_view> pieces(head.begin(), head.end());
  pieces.push_back(rest.view());
  return ReplaceFileContent(filePath, pieces);
}

std::optional<Error> ioHandler::ReplaceFileContent(
    const std::string& filePath,
    std::span<const std::string_view> content) const {
  ReplacedFile file = replacedFile(id_, root_.get(), filePath);
  return replaceSafely(file, KeptOfOld{}, writing(content));
}

std::optional<Error> ioHandler::ReplaceFileContentFrom(
    const std::string& filePath, std::span<const std::string_view> head,
    FileReader& tail, Buffer& chunk) const {
  ReplacedFile file = replacedFile(id_, root_.get(), filePath);
  return replaceSafely(file, KeptOfOld{},
                       writingThenCopying(head, tail, chunk));
}

}  // namespace quillmark::process
