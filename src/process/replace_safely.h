/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#pragma once

// Putting new content in place of a file without losing what anyone else
// writes to it meanwhile: for the engine's rewrites and quillmark-pre-commit's
// alike.

#include <fcntl.h>
#include <quillmark/process/error.h>

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "process/atomic_file.h"
#include "process/buffer.h"
#include "process/file_reader.h"
#include "process/types.h"
#include "process/unique_fd.h"

namespace quillmark::process {

/// The stages of a replacement, as its errors name them.
enum class ReplaceStage {
  opening,    // "failed opening file"
  writing,    // "failed writing to file"
  replacing,  // "failed deleting the file"
};

/// `cause` under the name of `stage`: "STAGE: CAUSE".
Error failedAt(ReplaceStage stage, const Error& cause);

/// What the new file keeps of the one it replaces.
struct KeptOfOld {
  /// The old file's permission bits (less the file-creation mask); without
  /// them the new file gets 0600 less the mask.
  bool permissionBits = false;
  /// The old file's owner and group, where this process may give them (as
  /// root, or a group it is in). Where it may not, the new file belongs to
  /// this process and grants no one more than the old file did: the set-id
  /// bits go, and so do the bits that would now reach another user or group.
  bool ownerAndGroup = false;
};

/// The permission bits a new file may have when it replaces one of mode
/// `old` but could not be given all of the old file's owner and group:
/// `ownerKept` and `groupKept` tell which it has, `mineBefore` is the rwx
/// triple that the new file's owner had on the old file. No one is granted
/// more than before: the old owner, now in the group or among the others,
/// gets at most the old owner bits; the old group's members, now among the
/// others, at most the old group bits; the new owner what it had.
mode_t grantNoMore(mode_t old, bool ownerKept, bool groupKept,
                   mode_t mineBefore);

/// The file whose content is replaced, and what is known of it.
struct ReplacedFile {
  explicit ReplacedFile(const std::string& given) : path(given) {}

  /// The path as given; errors name it.
  const std::string& path;
  /// With `beneath`, the path below the directory open at `root`, resolved
  /// with no link followed on the way (a link as the last component is
  /// opened through); null: `path` is used from the working directory.
  int root = AT_FDCWD;
  const char* beneath = nullptr;
  /// Set when the directory below which the path lies could not be held:
  /// the replacement then fails with this errno.
  int rootError = 0;
  /// The file as the caller read it: the new content takes the place only
  /// of that file, unchanged. Unset: of the file found when the
  /// replacement starts.
  std::optional<FileStamp> read;
  /// The file as read (`read` set), still open, when the caller holds it:
  /// leased as it is rather than opened again. Taken by the first round; a
  /// round started again after a wait for a descriptor opens the path.
  UniqueFd held;
  /// Whether the checks look at what a link at the path names (the engine,
  /// which reads through a selected link) or at the entry itself.
  bool throughLastLink = true;
};

/// Writes the new content into the temporary file. A fill that takes long
/// asks `givenUp` now and then and stops with any error once it is true:
/// the replacement is then bound to fail, and another writer waits for it.
using Fill = std::function<std::optional<Error>(
    AtomicFile& file, const std::function<bool()>& givenUp)>;

/// Puts what `fill` writes in place of the file: the file is held open
/// read-only under a lease while a temporary file beside it is written and
/// then exchanged for it, so that a writer that has it open or opens it
/// meanwhile makes the replacement fail instead of losing its content; the
/// exchange is undone when what it displaced is not the file that was read,
/// unchanged. An open that finds the descriptor table full waits for a
/// descriptor, holding none of its own, and starts again. Errors: "failed
/// opening file: CAUSE", "failed writing to file: CAUSE", "failed deleting
/// the file: CAUSE".
std::optional<Error> replaceSafely(ReplacedFile& file, const KeptOfOld& kept,
                                   const Fill& fill);

/// A fill that writes `pieces`, which must outlive it.
Fill writing(std::span<const std::string_view> pieces);

/// A fill that writes `head`, then what `tail` gives to its end through
/// `chunk`, so that a large file is never held whole; it gives up once a
/// writer waits. All must outlive it.
Fill writingThenCopying(std::span<const std::string_view> head,
                        FileReader& tail, Buffer& chunk);

/// Reads `tail` to its end through `chunk`, handing each piece read to
/// `sink`. Errors: those of reading, and whatever `sink` gives.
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

}  // namespace quillmark::process
