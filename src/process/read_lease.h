/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#pragma once

// Knowing that no other process writes a file while it is being rewritten.

#include <quillmark/process/error.h>

#include <string>

#include "process/atomic_file.h"
#include "process/file_reader.h"
#include "process/unique_fd.h"

namespace quillmark::process {

/// A read lease on a file open read-only. While it is held, no other process
/// has the file open for writing: one that opens it so, or truncates it, is
/// held up in the kernel until the lease is released (the descriptor
/// closed), and the holder sees the lease as broken. So a rewrite that finds
/// its lease unbroken after the new content took the file's place knows that
/// no writer can still be writing to the file it displaced.
///
/// The kernel tells a lease holder that a writer waits by a signal; the
/// engine asks instead (broken()), so the signal is made SIGURG, which is
/// ignored unless a program asks for it, and sent to no one once the lease
/// is set.
class ReadLease {
 public:
  enum class State {
    held,        // no other process has the file open for writing
    writerOpen,  // another process has it open for writing now
    unavailable  // no lease here (not the file's owner, a file system
                 // without leases): the rewrite goes on unguarded
  };

  /// Takes a lease on `fd`, open read-only on a regular file, and holds the
  /// descriptor until destroyed.
  static ReadLease take(UniqueFd fd);

  State state() const { return state_; }
  int fd() const { return fd_.get(); }

  /// Whether a held lease has since been broken: a writer waits for it, or
  /// the kernel took it back. False for a lease never held.
  bool broken() const;

 private:
  ReadLease(UniqueFd fd, State state) : fd_(std::move(fd)), state_(state) {}

  UniqueFd fd_;
  State state_;
};

/// Takes a lease on `fd`, open read-only on the file that a rewrite of
/// `filePath` is to replace, which was read as `read`, and checks that the
/// file is still as it was read. Errors: "PATH: the file changed during the
/// rewrite", "PATH: another process has the file open for writing".
Result<ReadLease> leaseUnchanged(UniqueFd fd, const FileStamp& read,
                                 const std::string& filePath);

/// The checks under which AtomicFile::commit puts new content in place of
/// `target` in `dirfd` (`filePath` as errors name it) only while it is the
/// very file read as `read`, unchanged, with no writer waiting on `lease`
/// (when given): nothing another process wrote meanwhile is lost. Names are
/// examined through a last link when `throughLinks`. The checks refer to
/// `target`, `read`, `lease` and `filePath`, which must outlive them.
AtomicFile::Checks replacingOnly(int dirfd, const std::string& target,
                                 const FileStamp& read, const ReadLease* lease,
                                 const std::string& filePath,
                                 bool throughLinks);

}  // namespace quillmark::process
