/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#include "quillmark_check/git_files.h"

#include <fcntl.h>
#include <poll.h>
#include <quillmark/process/error.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/quote.h"
#include "process/unique_fd.h"

extern char** environ;

namespace quillmark::check {

namespace {

// The paths of a list held once, as read: each found when the run asks for
// it, so that the first is handed out before the last is looked for.
class ListReader final : public process::ListedSource {
 public:
  enum class Form : std::uint8_t {
    lines,  // one path a line
    nul,    // NUL-separated
    git,    // git ls-files -z -t: a tag, a space and the path
  };

  ListReader(std::string text, Form form)
      : owned_(std::move(text)), text_(owned_), form_(form) {}
  ListReader(const ListReader&) = delete;
  ListReader& operator=(const ListReader&) = delete;

  std::optional<std::string_view> next() override {
    const char end = form_ == Form::lines ? '\n' : '\0';
    while (at_ < text_.size()) {
      std::size_t stop = text_.find(end, at_);
      if (stop == std::string_view::npos) {
        stop = text_.size();
      }
      const std::string_view entry = text_.substr(at_, stop - at_);
      at_ = stop + 1;
      if (entry.empty()) {
        continue;
      }
      if (form_ != Form::git) {
        return entry;
      }
      // "S" marks an entry the work tree does not hold; an unmerged path
      // comes once per stage.
      if (entry.size() < 3 || entry[1] != ' ' || entry[0] == 'S') {
        continue;
      }
      const std::string_view path = entry.substr(2);
      if (any_ && path == last_) {
        continue;
      }
      any_ = true;
      last_ = path;
      return path;
    }
    return std::nullopt;
  }

 private:
  std::string owned_;
  std::string_view text_;
  Form form_;
  std::size_t at_ = 0;
  std::string_view last_;  // the path given last (git's form)
  bool any_ = false;
};

struct Ran {
  int status = -1;  // the exit status; -1 when git could not run or end
  std::string out;
  std::string err;
};

// git's own words, as shown: git echoes the paths it was given and found,
// and a character of one must not reach the terminal as itself.
std::string gitWords(const Ran& ran) {
  return showText(ran.err, LineEnds::kept);
}

// git started, its output and its errors on pipes of their own; or why it
// could not be.
struct Started {
  pid_t pid = -1;
  process::UniqueFd out;
  process::UniqueFd err;
  std::string failure;
};

// Starts git with `args`. The program ignores SIGXFSZ, and an ignored
// signal stays ignored across exec: the child gets the default back for it
// and for SIGPIPE.
Started startGit(std::vector<std::string> args) {
  Started started;
  int outPipe[2];
  int errPipe[2];
  if (::pipe2(outPipe, O_CLOEXEC) != 0) {
    started.failure =
        std::string("--git: cannot run git: ") + process::errnoText(errno);
    return started;
  }
  process::UniqueFd outRead(outPipe[0]), outWrite(outPipe[1]);
  if (::pipe2(errPipe, O_CLOEXEC) != 0) {
    started.failure =
        std::string("--git: cannot run git: ") + process::errnoText(errno);
    return started;
  }
  process::UniqueFd errRead(errPipe[0]), errWrite(errPipe[1]);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, outWrite.get(), 1);
  posix_spawn_file_actions_adddup2(&actions, errWrite.get(), 2);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGXFSZ);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);

  args.insert(args.begin(), "git");
  std::vector<char*> argv;
  for (std::string& a : args) {
    argv.push_back(a.data());
  }
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned =
      ::posix_spawnp(&pid, "git", &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (spawned != 0) {
    started.failure =
        std::string("--git: cannot run git: ") + process::errnoText(spawned);
    return started;
  }
  started.pid = pid;
  started.out = std::move(outRead);
  started.err = std::move(errRead);
  return started;
}

// Reads what git writes to its end, its output and its errors apart, and
// waits for it.
Ran finishGit(Started& started) {
  Ran ran;
  // Both pipes are drained together: git blocks on a full one otherwise.
  pollfd fds[2] = {{started.out.get(), POLLIN, 0},
                   {started.err.get(), POLLIN, 0}};
  std::string* into[2] = {&ran.out, &ran.err};
  int open = 2;
  char chunk[65536];
  while (open > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) {
        continue;
      }
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) {
        continue;
      }
      const ssize_t n = ::read(fds[i].fd, chunk, sizeof chunk);
      if (n > 0) {
        into[i]->append(chunk, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        fds[i].fd = -1;
        --open;
      }
    }
  }
  started.out.reset();
  started.err.reset();
  int status = 0;
  while (::waitpid(started.pid, &status, 0) < 0 && errno == EINTR) {
  }
  started.pid = -1;
  if (WIFSIGNALED(status)) {
    // git says nothing of its own then.
    ran.err = std::string("--git: git was killed by signal ") +
              std::to_string(WTERMSIG(status)) + " (" +
              ::strsignal(WTERMSIG(status)) + ")";
    return ran;
  }
  ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
  return ran;
}

// Runs git with `args` to its end.
Ran runGit(std::vector<std::string> args) {
  Started started = startGit(std::move(args));
  if (started.pid < 0) {
    Ran ran;
    ran.err = std::move(started.failure);
    return ran;
  }
  return finishGit(started);
}

// The files git lists, read once the run first asks for one: the run
// starts while git still reads its index. Whether git listed them all is
// known once they are read.
class GitList final : public process::ListedSource {
 public:
  explicit GitList(Started started) : started_(std::move(started)) {}
  GitList(const GitList&) = delete;
  GitList& operator=(const GitList&) = delete;
  ~GitList() override {
    if (started_.pid >= 0) {
      // Never read: git is told so by its pipe's end, and waited for.
      started_.out.reset();
      started_.err.reset();
      int status = 0;
      while (::waitpid(started_.pid, &status, 0) < 0 && errno == EINTR) {
      }
    }
  }

  std::optional<std::string_view> next() override {
    read();
    return list_ ? list_->next() : std::nullopt;
  }

  std::optional<ListFailure> failure() {
    read();
    return failure_;
  }

 private:
  void read() {
    if (started_.pid < 0) {
      return;
    }
    Ran listed = finishGit(started_);
    if (listed.status != 0) {
      failure_ = ListFailure{gitWords(listed), listed.status >= 0};
      return;
    }
    list_.emplace(std::move(listed.out), ListReader::Form::git);
  }

  Started started_;
  std::optional<ListReader> list_;
  std::optional<ListFailure> failure_;
};

}  // namespace

FileList trackedFiles(const std::string& root, bool submodules) {
  // A root git cannot enter is told of here, in our words: git's would
  // echo the root, and its line ends could not be told from a newline in
  // the name.
  struct stat st;
  const int entered = ::stat(root.c_str(), &st) != 0 ? errno
                      : S_ISDIR(st.st_mode)          ? 0
                                                     : ENOTDIR;
  if (entered != 0) {
    return ListFailure{"--git: cannot change to " + quotePath(root) + ": " +
                       process::errnoText(entered)};
  }
  // Whether the root lies in a work tree at all, asked first so that being
  // outside one reads plainly while git's other refusals keep its words.
  Ran inside = runGit({"-C", root, "rev-parse", "--is-inside-work-tree"});
  if (inside.status < 0) {
    return ListFailure{inside.err};
  }
  if (inside.status != 0 &&
      inside.err.find("not a git repository") != std::string::npos) {
    return ListFailure{"--git: " + quotePath(root) +
                       " is not inside a git work tree"};
  }
  if (inside.status != 0) {
    return ListFailure{gitWords(inside), true};
  }
  if (inside.out != "true\n") {
    return ListFailure{"--git: " + quotePath(root) +
                       " is not inside a git work tree"};
  }
  std::vector<std::string> args{"-C", root, "ls-files", "-z", "-t"};
  if (submodules) {
    args.emplace_back("--recurse-submodules");
  }
  Started started = startGit(std::move(args));
  if (started.pid < 0) {
    return ListFailure{std::move(started.failure)};
  }
  // The paths stay where git wrote them, each named below the root.
  ListedPaths list;
  list.prefix = root;
  if (list.prefix.empty() || list.prefix.back() != '/') {
    list.prefix += '/';
  }
  auto source = std::make_shared<GitList>(std::move(started));
  list.failure = [source] { return source->failure(); };
  list.source = std::move(source);
  return list;
}

FileList readList(const std::string& file, bool nul) {
  // Read in large pieces: a list can name a million files.
  const bool fromStdin = file == "-";
  process::UniqueFd opened(
      fromStdin ? -1 : ::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fromStdin && opened.get() < 0) {
    return ListFailure{"--files-from: open " + quotePath(file) + ": " +
                       process::errnoText(errno)};
  }
  const int fd = fromStdin ? 0 : opened.get();
  std::string text;
  char chunk[65536];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n > 0) {
      text.append(chunk, static_cast<std::size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      return ListFailure{"--files-from: read " + quotePath(file) + ": " +
                         process::errnoText(errno)};
    }
  }
  ListedPaths list;
  list.source = std::make_shared<ListReader>(
      std::move(text), nul ? ListReader::Form::nul : ListReader::Form::lines);
  return list;
}

}  // namespace quillmark::check
