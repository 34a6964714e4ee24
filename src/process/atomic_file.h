/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#pragma once

#include <quillmark/process/error.h>
#include <sys/types.h>

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "process/unique_fd.h"

namespace quillmark::process {

/// The reason a rewrite gives up when the file at `path` is no longer the
/// one it read, unchanged.
Error changedDuringRewrite(std::string_view path);

/// A file rewritten whole and at once: the new content goes to a temporary
/// file beside the target, which takes the target's name only on commit().
/// Until then the target is untouched; an AtomicFile given up without a
/// commit removes its temporary file, and no destructor ever renames.
class AtomicFile {
 public:
  /// Creates the temporary file for `target`, a name relative to the
  /// directory open at `dirfd` (AT_FDCWD: the working directory), with the
  /// permission bits `mode` less the file-creation mask. `shownDir` is the
  /// target's directory as errors name it, with its trailing "/" (empty for
  /// a bare name). Errors: "open TEMP: REASON", with errno left as the
  /// failed open set it (EMFILE, say, for a caller that waits and retries).
  static Result<AtomicFile> create(int dirfd, std::string target,
                                   std::string_view shownDir, mode_t mode);

  AtomicFile(AtomicFile&& other) noexcept;
  AtomicFile& operator=(AtomicFile&&) = delete;
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;
  ~AtomicFile();

  /// Appends all of `pieces`. Errors: "write TEMP: REASON".
  std::optional<Error> write(std::span<const std::string_view> pieces);

  /// The temporary file, open for writing until close(), and its name as
  /// errors give it: for a caller that sets its owner or bits.
  int fd() const { return fd_.get(); }
  const std::string& shownPath() const { return shown_; }

  /// Flushes and closes the temporary file. Errors: "close TEMP: REASON".
  std::optional<Error> close();

  /// Checks against putting the new content in place: `before` just before
  /// it, and `displaced` just after, given the name (relative to the
  /// directory) under which the target's former entry then sits.
  struct Checks {
    std::function<std::optional<Error>()> before;
    std::function<std::optional<Error>(const std::string& displaced)> displaced;
  };

  /// Puts the temporary file in place of the target (closing it first if
  /// close() was not called), once `checks.before`, when given, has found
  /// nothing against it. With `checks.displaced`, the two are exchanged
  /// where the file system can, and the displaced entry is examined before
  /// it is removed: if it is not what was replaced, the exchange is undone,
  /// so that nothing put at the target meanwhile is lost. On failure the
  /// temporary file is removed and the target left as it was. Errors:
  /// "rename TEMP TARGET: REASON", "TARGET: the file changed during the
  /// rewrite" (the target went away), what a check gave, or "remove TEMP:
  /// REASON" when the displaced entry could not be removed.
  std::optional<Error> commit(const Checks& checks = {});

 private:
  AtomicFile(int dirfd, std::string temp, std::string target, std::string shown,
             std::string shownTarget, UniqueFd fd)
      : dirfd_(dirfd),
        temp_(std::move(temp)),
        target_(std::move(target)),
        shown_(std::move(shown)),
        shownTarget_(std::move(shownTarget)),
        fd_(std::move(fd)) {}
  void discard();
  Result<bool> exchange(const Checks& checks);

  int dirfd_;
  std::string temp_;    // as used in system calls, relative to dirfd_
  std::string target_;  // likewise
  std::string shown_;   // the temporary file as errors name it
  std::string shownTarget_;
  UniqueFd fd_;
  bool pending_ = true;  // the temporary file still exists
};

}  // namespace quillmark::process
