/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#include "process/beneath.h"

#include <fcntl.h>
#include <unistd.h>

#if defined(__linux__)
#include <linux/openat2.h>
#include <sys/syscall.h>
#endif

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "process/paths.h"
#include "process/unique_fd.h"

namespace quillmark::process {

namespace {

// 1: openat2 works; 0: it does not (ENOSYS, or turned off); -1: not tried.
std::atomic<int> openat2State{-1};

#if defined(__linux__) && defined(SYS_openat2)
// -1 with errno ENOSYS when the kernel has no openat2.
int openat2Beneath(int dirfd, const char* path, int flags, mode_t mode) {
  struct open_how how {};
  how.flags = static_cast<std::uint64_t>(flags);
  how.mode = (flags & O_CREAT) != 0 ? mode : 0;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS;
  for (int tries = 0;; ++tries) {
    long fd = ::syscall(SYS_openat2, dirfd, path, &how, sizeof how);
    // EAGAIN: a rename elsewhere raced the lookup; it is safe to retry.
    if (fd >= 0 || !(errno == EINTR || (errno == EAGAIN && tries < 64))) {
      return static_cast<int>(fd);
    }
  }
}
#endif

// One component at a time: every directory on the way opened with
// O_NOFOLLOW relative to the one before, the last component too.
int openComponentwise(int dirfd, std::string_view path, int flags,
                      mode_t mode) {
  if (!path.empty() && path[0] == '/') {
    errno = EXDEV;
    return -1;
  }
  UniqueFd held;
  int at = dirfd;
  std::string name;
  for (;;) {
    const std::size_t slash = path.find('/');
    name.assign(path.substr(0, slash));
    const bool last =
        slash == std::string_view::npos ||
        path.find_first_not_of('/', slash) == std::string_view::npos;
    if (name == "..") {
      errno = EXDEV;
      return -1;
    }
    if (last) {
      return ::openat(at, name.empty() ? "." : name.c_str(), flags | O_NOFOLLOW,
                      mode);
    }
    path.remove_prefix(slash + 1);
    if (name.empty() || name == ".") {
      continue;
    }
    int next = ::openat(at, name.c_str(), kSearchFlags | O_NOFOLLOW);
    if (next < 0) {
      return -1;
    }
    held.reset(next);
    at = next;
  }
}

int openOne(int dirfd, const char* path, int flags, mode_t mode,
            Resolve resolve) {
  if (resolve == Resolve::asGiven) {
    return ::openat(dirfd, path, flags, mode);
  }
#if defined(__linux__) && defined(SYS_openat2)
  if (openat2State.load(std::memory_order_relaxed) != 0) {
    int fd = openat2Beneath(dirfd, path, flags, mode);
    if (fd >= 0 || errno != ENOSYS) {
      // Written once: a store on every call would bounce the line between
      // all the threads that open.
      if (openat2State.load(std::memory_order_relaxed) != 1) {
        openat2State.store(1, std::memory_order_relaxed);
      }
      return fd;
    }
    openat2State.store(0, std::memory_order_relaxed);
  }
#endif
  return openComponentwise(dirfd, path, flags, mode);
}

// Gives the descriptor, or -1 with errno set.
int openAnyLength(int dirfd, const char* path, int flags, mode_t mode,
                  Resolve resolve) {
  const std::size_t length = std::strlen(path);
  if (length < kPathMax) {
    return openOne(dirfd, *path != '\0' ? path : ".", flags, mode, resolve);
  }
  // Too long for one call: directories in pieces short enough, each
  // relative to the one before.
  UniqueFd base;
  int at = dirfd;
  std::string_view rest(path, length);
  std::string piece;
  while (rest.size() >= kPathMax) {
    // Cut at the last "/" that leaves a piece shorter than the limit.
    const std::size_t cut = rest.rfind('/', kPathMax - 1);
    if (cut == std::string_view::npos) {
      errno = ENAMETOOLONG;  // a single name longer than any path may be
      return -1;
    }
    // The leading "/" of an absolute path is a piece of its own (and one
    // that a path beneath a directory is refused at).
    piece.assign(cut == 0 ? std::string_view("/") : rest.substr(0, cut));
    int next = openOne(at, piece.c_str(), kSearchFlags, 0, resolve);
    if (next < 0) {
      return -1;
    }
    base.reset(next);
    at = next;
    rest.remove_prefix(cut + 1);
    while (!rest.empty() && rest.front() == '/') {
      rest.remove_prefix(1);
    }
  }
  // A path that ends with "/" has nothing left after its last piece.
  piece.assign(rest);
  return openOne(at, piece.empty() ? "." : piece.c_str(), flags, mode, resolve);
}

}  // namespace

Result<UniqueFd> openPath(int dirfd, const char* path, int flags,
                          Resolve resolve, std::string_view name, mode_t mode) {
  UniqueFd fd(openAnyLength(dirfd, path, flags, mode, resolve));
  if (!fd) {
    return systemError("open", name, errno);
  }
  return fd;
}

bool haveOpenat2() {
#if defined(__linux__) && defined(SYS_openat2)
  if (openat2State.load() == -1) {
    UniqueFd probe(openOne(AT_FDCWD, ".", kSearchFlags, 0, Resolve::beneath));
  }
  return openat2State.load() == 1;
#else
  return false;
#endif
}

void forceComponentwiseOpens(bool on) { openat2State.store(on ? 0 : -1); }

}  // namespace quillmark::process
