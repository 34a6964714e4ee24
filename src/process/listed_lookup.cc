/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#include <sys/stat.h>

#include <cerrno>
#include <new>

#include "process/paths.h"
#include "process/tree_run.h"

namespace quillmark::process {

// The run over a given list. This thread only places each path against
// the root, by comparing strings (only a path not written as the root is
// costs it a look at the directories it names); a worker looks at the
// entry as the walk looks at what it lists and selects it by the same
// rules (examineListed), so that the thread every worker waits on makes
// no system call for a path written beneath the root.
std::optional<Error> Run::listFiles() {
  listedRoot_.emplace(options_.Path);
  try {
    if (walksListed(options_)) {
      return walkListed();
    }
    io_.HoldRoot(options_.Path);
    if (options_.ListedFrom) {
      std::string listed;  // the prefix and one path, room reused
      while (std::optional<std::string_view> next =
                 options_.ListedFrom->next()) {
        listed.assign(options_.ListedPrefix).append(*next);
        handOut(listed);
      }
    } else {
      for (const std::string& listed : options_.ListedFiles) {
        handOut(listed);
      }
    }
  } catch (const std::bad_alloc&) {
    lost_ = true;
    return outOfMemory();
  }
  return std::nullopt;
}

bool Run::walksListed(const Options& options) {
  return options.ListedFrom && options.ListedSorted &&
         cleanPath(options.ListedPrefix) == cleanPath(options.Path);
}

void Run::handOut(std::string_view listed) {
  const std::string path = cleanPath(listed);
  if (!listedRoot_->beneath(path, handedBelow_)) {
    submit(path, Task::Kind::reportFailure, {},
           std::make_unique<std::string>(listedRoot_->refusal(listed, path)));
    return;
  }
  submit(path, Task::Kind::listed, {}, nullptr);
}

// A listed path beneath the root, on the worker: refused for a link on
// its way, looked at without following a link, then selected and judged
// as a walked entry would be. Nothing when it is not counted.
std::optional<Outcome> Run::examineListed(WorkerState& state) {
  const std::string& path = state.path;
  // The handing-out thread found it beneath the root by the same test.
  const std::optional<std::string_view> below =
      listedRoot_->beneath(path, state.below);
  if (!below) {
    return Outcome{Action::OperationError, listedRoot_->refusal(path, path)};
  }
  if (std::optional<std::string> link =
          state.way.linkOnTheWay(listedRoot_->root(), *below)) {
    return Outcome{Action::OperationError, std::move(*link)};
  }
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    const int errnum = errno;
    if (options_.SkipMissingFiles && (errnum == ENOENT || errnum == ENOTDIR)) {
      return std::nullopt;
    }
    return Outcome{Action::OperationError,
                   systemError("lstat", path, errnum).message};
  }
  const EntryType type = S_ISREG(st.st_mode)   ? EntryType::regular
                         : S_ISDIR(st.st_mode) ? EntryType::directory
                         : S_ISLNK(st.st_mode) ? EntryType::symlink
                                               : EntryType::other;
  switch (pick(path, type)) {
    case Pick::leaveOut:
      return std::nullopt;
    case Pick::notRegular:
      return Outcome{Action::OperationError, "not a regular file"};
    case Pick::decide:
      break;
  }
  const FileId id{static_cast<std::uint64_t>(st.st_dev),
                  static_cast<std::uint64_t>(st.st_ino)};
  return decideFile(path, id, state.buffer, license_, options_, io_,
                    settings_.chunkBytes, styles_);
}

}  // namespace quillmark::process
