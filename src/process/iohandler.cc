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

#include "process/atomic_file.h"
#include "process/beneath.h"
#include "process/fd_budget.h"
#include "process/file_reader.h"
#include "process/paths.h"
#include "process/read_lease.h"
#include "process/unique_fd.h"
#include "process/walker.h"

namespace quillmark::process {

/// The root directory of the last walk, held open for the run, and the
/// prefix of the paths the walk built below it.
struct RunRoot {
  UniqueFd fd;
  int error = 0;  // the root could not be held: its files fail with this
  std::string prefix;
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
  return openBelow(root->fd.get(), relative, filename, listed);
}

// Opens the file that a rewrite of `filePath` replaces, once, as a selected
// file is opened to be read; `relative` is its path below the root, or null.
Result<OpenedFile> openReplacedOnce(const RunRoot* root, const char* relative,
                                    const std::string& filePath) {
  if (relative == nullptr) {
    return openRegularOnce(filePath);
  }
  return openBelowOnce(root->fd.get(), relative, filePath, FileId{});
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

// The stages of a rewrite, as its errors name them.
Error opening(const Error& cause) {
  return wrapError("failed opening file", cause);
}
Error writing(const Error& cause) {
  return wrapError("failed writing to file", cause);
}
Error replacing(const Error& cause) {
  return wrapError("failed deleting the file", cause);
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
    Result<UniqueFd> fd = openWaiting([&] {
      return openPath(rootFd, ".", kSearchFlags, Resolve::asGiven, prefix);
    });
    if (fd) {
      root->fd = std::move(fd).value();
    } else {
      root->error = fd.error().errnum;
    }
    root->prefix = prefix;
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

// Reads `tail` to its end through `chunk`, handing each piece read to
// `sink`. Errors: those of reading, and whatever `sink` gives.
template <class Sink>
std::optional<Error> copyTail(FileReader& tail, Buffer& chunk, Sink&& sink) {
  chunk.resize(chunk.capacity() > 0 ? chunk.capacity() : 64 * 1024);
  for (;;) {
    Result<std::size_t> n = tail.read(chunk.data(), chunk.size());
    if (!n) {
      return n.error();
    }
    if (n.value() == 0) {
      return std::nullopt;
    }
    if (auto err = sink(std::string_view(chunk.data(), n.value()))) {
      return err;
    }
  }
}

// The directory a rewrite works in, and the target's name relative to it.
struct RewriteDir {
  UniqueFd held;
  int fd = AT_FDCWD;
  std::string target;
};

// The directory of `filePath`: beneath the walked root with no link followed
// when the walk built the path (`relative`), otherwise from the working
// directory, through a descriptor when the path is long. Errors name
// `shown`, the directory as the user knows it.
Result<RewriteDir> openRewriteDir(const RunRoot* root, const char* relative,
                                  const std::string& filePath,
                                  std::string_view base,
                                  const std::string& shown) {
  RewriteDir dir;
  dir.target = filePath;
  Result<UniqueFd> held = UniqueFd();
  if (relative != nullptr) {
    const std::string_view rel(relative);
    const std::size_t cut = rel.rfind('/');
    dir.fd = root->fd.get();
    if (cut != std::string_view::npos) {
      held = openPath(dir.fd, std::string(rel.substr(0, cut)).c_str(),
                      kSearchFlags, Resolve::beneath, shown);
    }
    dir.target = base;
  } else if (filePath.size() + kNameMax + 2 >= kPathMax) {
    const std::size_t cut = filePath.size() - base.size();
    held = openPath(AT_FDCWD, cut == 0 ? "." : filePath.substr(0, cut).c_str(),
                    kSearchFlags, Resolve::asGiven, shown);
    dir.target = base;
  }
  if (!held) {
    return held.error();
  }
  if (held.value()) {
    dir.held = std::move(held).value();
    dir.fd = dir.held.get();
  }
  return dir;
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
    return wrapError("failed writing to file", *err);
  }
  std::vector<std::string_view> pieces(head.begin(), head.end());
  pieces.push_back(rest.view());
  return ReplaceFileContent(filePath, pieces);
}

std::optional<Error> ioHandler::ReplaceFileContent(
    const std::string& filePath,
    std::span<const std::string_view> content) const {
  return rewrite(filePath, [&](AtomicFile& file, const auto&) {
    return file.write(content);
  });
}

std::optional<Error> ioHandler::ReplaceFileContentFrom(
    const std::string& filePath, std::span<const std::string_view> head,
    FileReader& tail, Buffer& chunk) const {
  return rewrite(
      filePath,
      [&](AtomicFile& file,
          const std::function<bool()>& givenUp) -> std::optional<Error> {
        if (auto err = file.write(head)) {
          return err;
        }
        return copyTail(tail, chunk, [&](std::string_view piece) {
          if (givenUp()) {
            return std::optional<Error>(makeError("given up"));
          }
          return file.write(std::span<const std::string_view>(&piece, 1));
        });
      });
}

std::optional<Error> ioHandler::rewrite(const std::string& filePath,
                                        const FillFn& fill) const {
  std::optional<FileStamp> read;
  if (const FileStamp* stamp = remembered(id_, filePath)) {
    read = *stamp;
  }
  // Whatever happens, the file is no longer the one this thread read.
  forget();

  const std::size_t slash = filePath.rfind('/');
  // The directory with its trailing "/" (empty for the working directory),
  // and the name in it.
  const std::string_view directory =
      std::string_view(filePath).substr(0, slash + 1);
  const std::string_view base = std::string_view(filePath).substr(slash + 1);
  const RunRoot* root = root_.get();
  const char* relative = belowRoot(root, filePath);
  if (relative != nullptr && root->error != 0) {
    return opening(systemError("open", filePath, root->error));
  }

  // Waits for a descriptor and starts again when the system has none to
  // spare, holding none meanwhile.
  DescriptorWait waiting;
  for (;;) {
    // The file to be replaced, held open read-only under a lease from now
    // until the new content has taken its place: a writer that already has
    // it open, or opens it meanwhile, would otherwise write to a file that
    // is about to be unlinked, and its content would be lost. Opened once
    // per round: a wait for a descriptor must hold none of the rewrite's,
    // or workers that all wait would each hold what the others wait for.
    std::optional<ReadLease> lease;
    std::optional<FileStamp> replaced = read;
    if (Result<OpenedFile> held = openReplacedOnce(root, relative, filePath);
        held) {
      replaced = read ? *read : held.value().stamp;
      Result<ReadLease> leased =
          leaseUnchanged(std::move(held.value().fd), *replaced, filePath);
      if (!leased) {
        return replacing(leased.error());
      }
      lease.emplace(std::move(leased).value());
    } else if (held.error().errnum == EMFILE) {
      if (waiting.wait()) {
        continue;
      }
      return opening(held.error());
    }
    Result<RewriteDir> opened =
        openRewriteDir(root, relative, filePath, base,
                       directory.empty() ? "." : std::string(directory));
    if (!opened) {
      if (opened.error().errnum == EMFILE && waiting.wait()) {
        continue;
      }
      return opening(opened.error());
    }
    RewriteDir& dir = opened.value();
    const std::string target = dir.target;
    Result<AtomicFile> file =
        AtomicFile::create(dir.fd, std::move(dir.target), directory, 0600);
    if (!file) {
      if (errno == EMFILE && waiting.wait()) {
        continue;
      }
      return opening(file.error());
    }
    // A writer waiting for the lease makes the rewrite fail: it stops at
    // once rather than keep the writer waiting to the end of a long copy.
    const std::function<bool()> givenUp = [&] {
      return lease && lease->broken();
    };
    if (auto err = fill(file.value(), givenUp)) {
      if (givenUp()) {
        return replacing(changedDuringRewrite(filePath));
      }
      return writing(*err);
    }
    if (auto err = file.value().close()) {
      return writing(*err);
    }
    // The new content replaces only the very file that was read, unchanged,
    // with no writer waiting for it: another writer's content is never lost.
    AtomicFile::Checks checks;
    if (replaced) {
      checks = replacingOnly(dir.fd, target, *replaced,
                             lease ? &*lease : nullptr, filePath, true);
    }
    if (auto err = file.value().commit(checks)) {
      return replacing(*err);
    }
    return std::nullopt;
  }
}

}  // namespace quillmark::process
