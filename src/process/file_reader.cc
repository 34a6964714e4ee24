/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#include "process/file_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "process/beneath.h"
#include "process/fd_budget.h"
#include "process/paths.h"

namespace quillmark::process {

namespace {

// Opening a named pipe must not wait for a writer.
constexpr int kSelectedFlags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

Error notRegular(const std::string& filename, mode_t mode) {
  if (S_ISDIR(mode)) {
    return systemError("read", filename, EISDIR);
  }
  return makeError("read " + filename + ": not a regular file");
}

Error changed(const std::string& filename) {
  return makeError("open " + filename + ": no longer the file that was listed");
}

bool matches(const FileId& listed, std::uint64_t dev, std::uint64_t ino) {
  return !listed.known() ||
         (ino == listed.ino && (listed.dev == 0 || dev == listed.dev));
}

Result<OpenedFile> adopt(UniqueFd fd, const std::string& filename) {
  OpenedFile file;
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) {
    return systemError("read", filename, errno);
  }
  file.fd = std::move(fd);
  file.regular = S_ISREG(st.st_mode);
  if (file.regular && st.st_size > 0) {
    file.size = static_cast<std::uint64_t>(st.st_size);
  }
  file.stamp = FileStamp::of(st);
  return file;
}

// Opens `name` in the directory open at `dirfd`, following a link there
// only after examining what it names: anything but a regular file is
// refused unopened, so a writer waiting on a pipe behind a link stays
// waiting. What was opened must be what was examined.
Result<OpenedFile> openExamined(int dirfd, const char* name,
                                const std::string& filename) {
  struct stat st;
  if (::fstatat(dirfd, name, &st, 0) != 0) {
    return systemError("open", filename, errno);
  }
  if (!S_ISREG(st.st_mode)) {
    return notRegular(filename, st.st_mode);
  }
  Result<UniqueFd> fd =
      openPath(dirfd, name, kSelectedFlags, Resolve::asGiven, filename);
  if (!fd) {
    return fd.error();
  }
  Result<OpenedFile> file = adopt(std::move(fd).value(), filename);
  if (file &&
      (file.value().stamp.dev != static_cast<std::uint64_t>(st.st_dev) ||
       file.value().stamp.ino != static_cast<std::uint64_t>(st.st_ino))) {
    return makeError("open " + filename + ": changed while it was opened");
  }
  return file;
}

// What a link inside the tree names is examined before it is opened, with
// every step of the way, the link's target included, kept beneath the root:
// a target elsewhere on the machine is not read into the tree.
#if defined(O_PATH)
constexpr int kExamineFlags = O_PATH | O_CLOEXEC;
#else
constexpr int kExamineFlags = kSelectedFlags;
#endif

Error outOfTree(const std::string& filename) {
  Error err =
      makeError("open " + filename + ": the link leads out of the tree");
  err.errnum = EXDEV;
  return err;
}

Result<UniqueFd> openLinked(int root, const char* relative, int flags,
                            const std::string& filename) {
  Result<UniqueFd> fd =
      openPath(root, relative, flags, Resolve::beneathThroughLinks, filename);
  if (!fd && fd.error().errnum == EXDEV) {
    return outOfTree(filename);
  }
  return fd;
}

// The last component of a selected path is a link, or a directory on the
// way is: reads through the link, itself reached with no link followed, to
// a regular file in the tree.
Result<OpenedFile> openThroughLink(int root, const char* relative,
                                   const std::string& filename,
                                   const FileId& listed) {
  const std::string_view rel(relative);
  const std::size_t slash = rel.rfind('/');
  UniqueFd dir;
  int dirfd = root;
  std::string base(rel);
  if (slash != std::string_view::npos) {
    Result<UniqueFd> opened =
        openPath(root, std::string(rel.substr(0, slash)).c_str(), kSearchFlags,
                 Resolve::beneath, filename);
    if (!opened) {
      return opened.error();
    }
    dir = std::move(opened).value();
    dirfd = dir.get();
    base.assign(rel.substr(slash + 1));
  }
  struct stat st;
  if (::fstatat(dirfd, base.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return systemError("open", filename, errno);
  }
  if (!S_ISLNK(st.st_mode) ||
      !matches(listed, static_cast<std::uint64_t>(st.st_dev),
               static_cast<std::uint64_t>(st.st_ino))) {
    return changed(filename);
  }
  dir.reset();
  Result<UniqueFd> examined =
      openLinked(root, relative, kExamineFlags, filename);
  if (!examined) {
    return examined.error();
  }
  struct stat target;
  if (::fstat(examined.value().get(), &target) != 0) {
    return systemError("open", filename, errno);
  }
  if (!S_ISREG(target.st_mode)) {
    return notRegular(filename, target.st_mode);
  }
  examined.value().reset();
  Result<UniqueFd> fd = openLinked(root, relative, kSelectedFlags, filename);
  if (!fd) {
    return fd.error();
  }
  Result<OpenedFile> file = adopt(std::move(fd).value(), filename);
  if (file &&
      (file.value().stamp.dev != static_cast<std::uint64_t>(target.st_dev) ||
       file.value().stamp.ino != static_cast<std::uint64_t>(target.st_ino))) {
    return makeError("open " + filename + ": changed while it was opened");
  }
  return file;
}

}  // namespace

FileStamp FileStamp::of(const struct stat& st) {
  FileStamp s;
  s.dev = static_cast<std::uint64_t>(st.st_dev);
  s.ino = static_cast<std::uint64_t>(st.st_ino);
  s.size = static_cast<std::int64_t>(st.st_size);
#if defined(__APPLE__)
  s.mtimeSec = st.st_mtimespec.tv_sec;
  s.mtimeNsec = st.st_mtimespec.tv_nsec;
  s.ctimeSec = st.st_ctimespec.tv_sec;
  s.ctimeNsec = st.st_ctimespec.tv_nsec;
#else
  s.mtimeSec = st.st_mtim.tv_sec;
  s.mtimeNsec = st.st_mtim.tv_nsec;
  s.ctimeSec = st.st_ctim.tv_sec;
  s.ctimeNsec = st.st_ctim.tv_nsec;
#endif
  return s;
}

Result<OpenedFile> openForReading(const std::string& filename, ReadMode mode) {
  if (mode == ReadMode::anyFile) {
    Result<UniqueFd> fd = openWaiting([&] {
      return openPath(AT_FDCWD, filename.c_str(),
                      O_RDONLY | O_CLOEXEC | O_NOCTTY, Resolve::asGiven,
                      filename);
    });
    if (!fd) {
      return fd.error();
    }
    return adopt(std::move(fd).value(), filename);
  }
  return openWaiting([&] { return openRegularOnce(filename); });
}

Result<OpenedFile> openRegularOnce(const std::string& filename) {
  // A path too long for one call is examined from its directory.
  const std::size_t slash = filename.rfind('/');
  if (filename.size() < kPathMax || slash == std::string::npos) {
    return openExamined(AT_FDCWD, filename.c_str(), filename);
  }
  Result<UniqueFd> dir =
      openPath(AT_FDCWD, filename.substr(0, slash + 1).c_str(), kSearchFlags,
               Resolve::asGiven, filename);
  if (!dir) {
    return dir.error();
  }
  return openExamined(dir.value().get(), filename.c_str() + slash + 1,
                      filename);
}

Result<OpenedFile> openBelowOnce(int root, const char* relative,
                                 const std::string& filename,
                                 const FileId& listed) {
  Result<UniqueFd> fd =
      openPath(root, relative, kSelectedFlags, Resolve::beneath, filename);
  if (!fd) {
    if (fd.error().errnum == ELOOP) {
      return openThroughLink(root, relative, filename, listed);
    }
    return fd.error();
  }
  Result<OpenedFile> file = adopt(std::move(fd).value(), filename);
  if (!file) {
    return file;
  }
  const FileStamp& stamp = file.value().stamp;
  if (!matches(listed, stamp.dev, stamp.ino)) {
    return changed(filename);
  }
  if (!file.value().regular) {
    return makeError("read " + filename + ": not a regular file");
  }
  return file;
}

Result<OpenedFile> openBelow(int root, const char* relative,
                             const std::string& filename,
                             const FileId& listed) {
  return openWaiting(
      [&] { return openBelowOnce(root, relative, filename, listed); });
}

std::optional<Error> readWhole(const OpenedFile& file,
                               const std::string& filename, Buffer& content) {
  content.clear();
  // Ask for one byte more than the file holds: a short read then shows the
  // end, and a file read whole costs one read call.
  const std::size_t expected = static_cast<std::size_t>(file.size);
  std::size_t size = 0;
  content.reserve(file.regular ? expected + 1 : 64 * 1024);
  for (;;) {
    if (size == content.capacity()) {
      content.resize(size);
      content.reserve(size + size / 2 + 4096);
    }
    std::size_t want = content.capacity() - size;
    ssize_t n = ::read(file.fd.get(), content.data() + size, want);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      int err = errno;
      content.clear();
      return systemError("read", filename, err);
    }
    if (n == 0) {
      break;
    }
    size += static_cast<std::size_t>(n);
    if (file.regular && static_cast<std::size_t>(n) < want &&
        size >= expected) {
      break;
    }
  }
  content.resize(size);
  return std::nullopt;
}

Result<std::size_t> FdReader::read(char* dst, std::size_t n) {
  for (;;) {
    ssize_t got = ::read(file_.fd.get(), dst, n);
    if (got >= 0) {
      return static_cast<std::size_t>(got);
    }
    if (errno != EINTR) {
      return systemError("read", name_, errno);
    }
  }
}

}  // namespace quillmark::process
