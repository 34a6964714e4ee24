/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#pragma once

// Runs the built quillmark binary for end-to-end tests and captures what it
// writes. The environment is given whole, so that the colour variables of the
// machine the tests run on never leak in.

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "child_process.h"

namespace quillmark::testing {

struct RunOutput {
  std::string out;
  std::string err;
  int status = -1;  // exit status, or 128 + signal
};

struct RunRequest {
  std::vector<std::string> args;  // without the program name
  std::vector<std::string> env;   // e.g. {"TERM=dumb"}
  std::string cwd;                // empty: the test's own
  ChildUser user = ChildUser::same;
  /// Resource limits set in the child before it runs the binary.
  std::vector<std::pair<int, rlim_t>> limits;
  /// Runs the binary on at most this many of the CPUs the tests may use.
  std::optional<int> cpus;
  std::optional<std::string> stdinText;
};

inline std::string binaryPath() { return QUILLMARK_BINARY; }

/// Keeps the calling process on the first `count` of its CPUs.
inline bool keepCpus(int count) {
  cpu_set_t set;
  if (::sched_getaffinity(0, sizeof set, &set) != 0) {
    return false;
  }
  int kept = 0;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &set) && kept++ >= count) {
      CPU_CLR(cpu, &set);
    }
  }
  return ::sched_setaffinity(0, sizeof set, &set) == 0;
}

inline void drain(int fd, std::string& into) {
  char buf[65536];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) {
    into.append(buf, static_cast<std::size_t>(n));
  }
}

/// A copy of `program` that any user may run. The build tree may lie in a
/// directory only its owner can enter (a clone made in `mktemp -d`), where
/// an unprivileged child could not run the built binary at all. The copy
/// lives in a directory of its own, removed when the test process ends.
inline std::string runnableByAnyone(const std::string& program) {
  struct Copies {
    std::mutex mutex;
    std::filesystem::path dir;
    std::map<std::string, std::string> paths;
    ~Copies() {
      std::error_code ec;
      if (!dir.empty()) {
        std::filesystem::remove_all(dir, ec);
      }
    }
  };
  static Copies copies;
  std::lock_guard lock(copies.mutex);
  if (auto it = copies.paths.find(program); it != copies.paths.end()) {
    return it->second;
  }
  if (copies.dir.empty()) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "quillmark-bin-XXXXXX")
            .string();
    if (::mkdtemp(pattern.data()) == nullptr ||
        ::chmod(pattern.c_str(), 0755) != 0) {
      return program;
    }
    copies.dir = pattern;
  }
  const std::filesystem::path copy =
      copies.dir / std::filesystem::path(program).filename();
  std::error_code ec;
  std::filesystem::copy_file(
      program, copy, std::filesystem::copy_options::overwrite_existing, ec);
  if (ec || ::chmod(copy.c_str(), 0755) != 0) {
    return program;
  }
  return copies.paths[program] = copy.string();
}

/// Runs `program` (a path) as runBinary runs quillmark.
inline RunOutput runProgram(std::string program, const RunRequest& request) {
  if (request.user == ChildUser::unprivileged) {
    program = runnableByAnyone(program);
  }
  int outPipe[2], errPipe[2];
  if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0) {
    std::abort();
  }
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(outPipe[1], 1);
    ::dup2(errPipe[1], 2);
    int devnull = ::open("/dev/null", O_RDONLY);
    ::dup2(devnull, 0);
    // Nothing but the standard streams reaches the program (not even what
    // the test runner left open), so that a limit on its descriptors counts
    // its own alone.
    ::close_range(3, ~0U, 0);
    if (!request.cwd.empty() && ::chdir(request.cwd.c_str()) != 0) {
      ::_exit(126);
    }
    if (request.user == ChildUser::unprivileged && !dropPrivileges()) {
      ::_exit(125);
    }
    if (request.cpus && !keepCpus(*request.cpus)) {
      ::_exit(123);
    }
    for (const auto& [resource, value] : request.limits) {
      if (!limitResource(resource, value)) {
        ::_exit(124);
      }
    }
    std::vector<char*> argv{program.data()};
    std::vector<std::string> args = request.args;
    for (auto& a : args) {
      argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    std::vector<std::string> env = request.env;
    std::vector<char*> envp;
    for (auto& e : env) {
      envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    ::execve(program.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  RunOutput result;
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  int open = 2;
  while (open > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) {
        continue;
      }
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd >= 0 && (fds[i].revents & (POLLIN | POLLHUP | POLLERR))) {
        char buf[65536];
        ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
        if (n > 0) {
          (i == 0 ? result.out : result.err)
              .append(buf, static_cast<std::size_t>(n));
        } else {
          ::close(fds[i].fd);
          fds[i].fd = -1;
          --open;
        }
      }
    }
  }
  int wstatus = 0;
  ::waitpid(pid, &wstatus, 0);
  result.status =
      WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  return result;
}

inline RunOutput runBinary(const RunRequest& request) {
  return runProgram(binaryPath(), request);
}

/// Colour off, whatever the machine's environment says.
inline std::vector<std::string> plainEnv() { return {"TERM=dumb"}; }
/// Colour on through TERM.
inline std::vector<std::string> colourEnv() { return {"TERM=xterm-256color"}; }

/// Runs `program` with `args` in the directory `cwd`, as `user`.
inline RunOutput runIn(std::string program, const std::string& cwd,
                       std::vector<std::string> args,
                       ChildUser user = ChildUser::same,
                       std::vector<std::string> env = plainEnv()) {
  RunRequest request;
  request.args = std::move(args);
  request.env = std::move(env);
  request.cwd = cwd;
  request.user = user;
  return runProgram(std::move(program), request);
}

}  // namespace quillmark::testing
