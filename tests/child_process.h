/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#pragma once

// Privileges and child processes for tests: skipping the cases that need
// root, becoming the unprivileged user, and running a body in a forked child
// (as that user, under resource limits) so that what it changes in the
// process stays there.

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>
#include <thread>

namespace quillmark::testing {

/// The unprivileged user and group the permission cases run as.
inline constexpr uid_t kNobody = 65534;

inline bool isRoot() { return ::geteuid() == 0; }

/// Built with a sanitizer, whose runtime needs memory and descriptors of its
/// own: limits on those then test the sanitizer, not the tool.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif

/// Skips the current test, with `why`, unless the tests run as root.
#define QUILLMARK_SKIP_UNLESS_ROOT(why)        \
  do {                                         \
    if (!::quillmark::testing::isRoot()) {     \
      GTEST_SKIP() << "needs root: " << (why); \
    }                                          \
  } while (false)

/// Gives up root's powers for good: as root, becomes uid and gid 65534 with
/// no supplementary groups; as any other user, stays that user, who has none
/// to give up. False when that fails.
inline bool dropPrivileges() {
  if (!isRoot()) {
    return true;
  }
  return ::setgroups(0, nullptr) == 0 &&
         ::setresgid(kNobody, kNobody, kNobody) == 0 &&
         ::setresuid(kNobody, kNobody, kNobody) == 0;
}

/// Who a child runs as: the tests' user, or a user without root's powers
/// (see dropPrivileges), for the cases that permissions or per-user limits
/// must stop.
enum class ChildUser { same, unprivileged };

/// Runs `body` in a forked child, as the given user and under an alarm, so
/// that a hang fails the test instead of stalling it. Gives what `body`
/// returned (by convention empty for success, else what went wrong), with a
/// note when the child ended otherwise than by returning.
inline std::string runInChild(const std::function<std::string()>& body,
                              ChildUser user = ChildUser::same) {
  int fds[2];
  if (::pipe(fds) != 0) {
    return "pipe failed";
  }
  const pid_t pid = ::fork();
  if (pid < 0) {
    return "fork failed";
  }
  if (pid == 0) {
    ::close(fds[0]);
    std::string out;
    if (user == ChildUser::unprivileged && !dropPrivileges()) {
      out = "cannot drop privileges";
    } else {
      ::alarm(60);
      out = body();
    }
    for (std::size_t done = 0; done < out.size();) {
      const ssize_t n = ::write(fds[1], out.data() + done, out.size() - done);
      if (n <= 0) {
        break;
      }
      done += static_cast<std::size_t>(n);
    }
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string out;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      break;
    }
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    out += "\n[child ended abnormally, status " + std::to_string(status) + "]";
  }
  return out;
}

/// Sets a resource limit, soft and hard; false when that fails.
inline bool limitResource(int resource, rlim_t value) {
  const rlimit limit{value, value};
  return ::setrlimit(resource, &limit) == 0;
}

/// In a child: takes away the right to start threads (RLIMIT_NPROC 0).
/// Empty once no thread can start; otherwise what the child should give
/// back: a failure, or "SKIP ..." where threads still start (root).
inline std::string forbidThreads() {
  if (!limitResource(RLIMIT_NPROC, 0)) {
    return "setrlimit failed";
  }
  try {
    std::thread([] {}).join();
    return "SKIP threads still start under RLIMIT_NPROC 0";
  } catch (const std::exception&) {
  }
  return {};
}

}  // namespace quillmark::testing
