/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#include "process/beneath.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__linux__)
#include <linux/openat2.h>
#include <sys/syscall.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "process/paths.h"
#include "process/unique_fd.h"

namespace quillmark::process {

namespace {

// 1: openat2 works; 0: it does not (ENOSYS, or turned off); -1: not tried.
std::atomic<int> openat2State{-1};

#if defined(__linux__) && defined(SYS_openat2)
// -1 with errno ENOSYS when the kernel has no openat2.
int openat2Beneath(int dirfd, const char* path, int flags, mode_t mode,
                   Resolve resolve) {
  struct open_how how {};
  how.flags = static_cast<std::uint64_t>(flags);
  how.mode = (flags & O_CREAT) != 0 ? mode : 0;
  how.resolve = resolve == Resolve::beneath
                    ? RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS
                    : RESOLVE_BENEATH;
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

// Puts the components of `p` on `todo`, which holds them in reverse: the
// next one last.
void pushParts(std::vector<std::string>& todo, std::string_view p) {
  std::vector<std::string> parts;
  std::size_t at = 0;
  while (at <= p.size()) {
    const std::size_t slash = std::min(p.find('/', at), p.size());
    parts.emplace_back(p.substr(at, slash - at));
    at = slash + 1;
  }
  todo.insert(todo.end(), parts.rbegin(), parts.rend());
}

// The components resolved so far as one path, "." for none; `joined` is
// room reused.
std::string joinParts(const std::vector<std::string>& done,
                      std::string& joined) {
  joined.clear();
  for (const std::string& part : done) {
    if (!joined.empty()) {
      joined.push_back('/');
    }
    joined += part;
  }
  return joined.empty() ? std::string(".") : joined;
}

// Links followed by hand, for a kernel without openat2: each component
// examined with no link followed, a link's target put in its place, ".."
// taking back the component before it and failing where there is none.
// What is opened at the end is the path with every link resolved, again
// with none followed, so that a link swapped in meanwhile fails.
int openFollowingBeneath(int dirfd, std::string_view path, int flags,
                         mode_t mode) {
  constexpr int kMaxLinks = 40;  // as many as the system follows
  std::vector<std::string> done;
  std::vector<std::string> todo;  // in reverse: the next one last
  if (!path.empty() && path[0] == '/') {
    errno = EXDEV;
    return -1;
  }
  pushParts(todo, path);
  std::string joined;
  int links = 0;
  while (!todo.empty()) {
    std::string part = std::move(todo.back());
    todo.pop_back();
    if (part.empty() || part == ".") {
      continue;
    }
    if (part == "..") {
      if (done.empty()) {
        errno = EXDEV;
        return -1;
      }
      done.pop_back();
      continue;
    }
    done.push_back(part);
    const std::string candidate = joinParts(done, joined);
#if defined(O_PATH)
    UniqueFd at(openComponentwise(dirfd, candidate, O_PATH | O_CLOEXEC, 0));
    struct stat st;
    if (!at || ::fstat(at.get(), &st) != 0) {
      return -1;
    }
#else
    struct stat st;
    if (::fstatat(dirfd, candidate.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      return -1;
    }
#endif
    if (!S_ISLNK(st.st_mode)) {
      continue;
    }
    if (++links > kMaxLinks) {
      errno = ELOOP;
      return -1;
    }
    char target[kPathMax];
#if defined(O_PATH)
    const ssize_t n = ::readlinkat(at.get(), "", target, sizeof target);
#else
    const ssize_t n =
        ::readlinkat(dirfd, candidate.c_str(), target, sizeof target);
#endif
    if (n < 0) {
      return -1;
    }
    if (static_cast<std::size_t>(n) == sizeof target) {
      errno = ENAMETOOLONG;
      return -1;
    }
    const std::string_view to(target, static_cast<std::size_t>(n));
    if (to.empty() || to[0] == '/') {
      errno = to.empty() ? ENOENT : EXDEV;
      return -1;
    }
    done.pop_back();
    pushParts(todo, to);
  }
  return openComponentwise(dirfd, joinParts(done, joined), flags, mode);
}

int openOne(int dirfd, const char* path, int flags, mode_t mode,
            Resolve resolve) {
  if (resolve == Resolve::asGiven) {
    return ::openat(dirfd, path, flags, mode);
  }
#if defined(__linux__) && defined(SYS_openat2)
  if (openat2State.load(std::memory_order_relaxed) != 0) {
    int fd = openat2Beneath(dirfd, path, flags, mode, resolve);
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
  if (resolve == Resolve::beneathThroughLinks) {
    return openFollowingBeneath(dirfd, path, flags, mode);
  }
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
