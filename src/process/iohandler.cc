/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#include "process/iohandler.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <optional>
#include <utility>
#include <vector>

#include "process/beneath.h"
#include "process/fd_budget.h"
#include "process/file_reader.h"
#include "process/listed_path.h"
#include "process/paths.h"
#include "process/replace_safely.h"
#include "process/unique_fd.h"
#include "process/walker.h"

namespace quillmark::process {

/// The root directory of the last walk, held open for the run, and the
/// prefix of the paths the walk built below it.
struct RunRoot {
  int fd = -1;     // the walk's own descriptor of the root, handed over
  UniqueFd owner;  // when it is done with it; closes it at the end

  std::string prefix;
  /// For a list run's root: where a listed path lies against it, however
  /// it is written, in place of `prefix`; and, when the root could not be
  /// opened (fd -1), why, which every path beneath it then fails with.
  std::optional<ListedRoot> listed;
  int error = 0;
  std::string why;  // with error: what is said of the root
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

// The part of `path` below the run's root (a view of `path` or of `room`),
// or null when it does not lie there: for a walk, when the walk did not
// build it; for a list run, by where it lies, as the run placed it.
const char* belowRoot(const RunRoot* root, const std::string& path,
                      std::string& room) {
  if (root == nullptr) {
    return nullptr;
  }
  if (root->listed) {
    const std::optional<std::string_view> below =
        root->listed->beneath(path, room);
    return below ? below->data() : nullptr;
  }
  const std::string& prefix = root->prefix;
  if (path.size() <= prefix.size() ||
      path.compare(0, prefix.size(), prefix) != 0 ||
      (prefix.empty() && path[0] == '/')) {
    return nullptr;
  }
  return path.c_str() + prefix.size();
}

// Opens a file to read: a selected one beneath the walked root when the
// walk built its path, any other from the working directory.
Result<OpenedFile> openToRead(const RunRoot* root, const std::string& filename,
                              ReadMode mode, const FileId& listed) {
  std::string room;
  const char* relative =
      mode == ReadMode::regularOnly ? belowRoot(root, filename, room) : nullptr;
  if (relative == nullptr) {
    return openForReading(filename, mode);
  }
  if (root->fd < 0) {
    Error err = makeError("open " + filename + ": " + root->why);
    err.errnum = root->error;
    return err;
  }
  return openBelow(root->fd, relative, filename, listed);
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

// Ids for handlers: never 0, never given twice in a process, even to a
// handler made later at the same address.
std::uint64_t newId() {
  static std::atomic<std::uint64_t> last{0};
  return ++last;
}

}  // namespace

ioHandler::ioHandler() : id_(newId()) {}
ioHandler::ioHandler(const IoSettings& settings)
    : settings_(settings), id_(newId()) {}
ioHandler::~ioHandler() = default;

std::optional<Error> ioHandler::Walk(const std::string& path,
                                     const WalkFn& walkFn) const {
  return WalkPruned(path, walkFn, {});
}

std::optional<Error> ioHandler::WalkPruned(const std::string& path,
                                           const WalkFn& walkFn,
                                           const DescendFn& descend) const {
  root_.reset();
  std::size_t threads = 0;
  if (settings_.listingThreads) {
    threads = *settings_.listingThreads;
  } else if (descriptorLimit() >= kListingDescriptors) {
    threads = listingThreads(usableCpus());
  }
  // The run's files are opened beneath the very descriptor the walk listed
  // the root through: a descriptor of its own would be one fewer for the
  // workers, which under a tight limit is one of only two or three. The
  // walk hands it over when it is done, for the rewrites still to come.
  auto root = std::make_shared<RunRoot>();
  Walker walker(
      walkFn, threads,
      [this, root](int rootFd, const std::string& prefix) {
        root->fd = rootFd;
        root->prefix = prefix;
        root_ = root;
      },
      [root](UniqueFd rootFd) { root->owner = std::move(rootFd); }, descend);
  return walker.run(path);
}

void ioHandler::HoldRoot(const std::string& path) const {
  root_.reset();
  auto root = std::make_shared<RunRoot>();
  root->listed.emplace(path);
  // The directory the listed paths are placed against, not followed if it
  // is a link, as the walk would not. A root that cannot be held is no
  // leave to open the paths beneath it as given: they fail.
  const std::string& placed = root->listed->root();
  Result<UniqueFd> fd = openWaiting([&] {
    return openPath(AT_FDCWD, placed.c_str(), kListFlags, Resolve::asGiven,
                    placed);
  });
  if (fd) {
    root->owner = std::move(fd).value();
    root->fd = root->owner.get();
  } else {
    root->error = fd.error().errnum != 0 ? fd.error().errnum : EIO;
    struct stat st {};
    root->why = ::lstat(placed.c_str(), &st) == 0 && S_ISLNK(st.st_mode)
                    ? "the root " + placed + " is a link"
                    : fd.error().message;
  }
  root_ = std::move(root);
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
                          const std::string& filePath, std::string& room) {
  ReplacedFile file{filePath};
  if (const FileStamp* stamp = remembered(handler, filePath)) {
    file.read = *stamp;
  }
  // Whatever happens, the file is no longer the one this thread read.
  forget();
  file.beneath = belowRoot(root, filePath, room);
  if (file.beneath != nullptr) {
    file.root = root->fd;
    file.rootError = root->fd < 0 ? root->error : 0;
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
  std::string room;  // what file.beneath may view
  ReplacedFile file = replacedFile(id_, root_.get(), filePath, room);
  return replaceSafely(file, KeptOfOld{}, writing(content));
}

std::optional<Error> ioHandler::ReplaceFileContentFrom(
    const std::string& filePath, std::span<const std::string_view> head,
    FileReader& tail, Buffer& chunk) const {
  std::string room;  // what file.beneath may view
  ReplacedFile file = replacedFile(id_, root_.get(), filePath, room);
  return replaceSafely(file, KeptOfOld{},
                       writingThenCopying(head, tail, chunk));
}

}  // namespace quillmark::process
