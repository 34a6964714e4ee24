/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#include "process/read_lease.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <csignal>

namespace quillmark::process {

ReadLease ReadLease::take(UniqueFd fd) {
#if defined(F_SETLEASE) && defined(F_SETSIG)
  // The signal is chosen before the lease is set: once set, a writer can
  // break it at once, before the owner is cleared below.
  if (::fcntl(fd.get(), F_SETSIG, SIGURG) != 0) {
    return ReadLease(std::move(fd), State::unavailable);
  }
  if (::fcntl(fd.get(), F_SETLEASE, F_RDLCK) != 0) {
    const State state =
        errno == EAGAIN ? State::writerOpen : State::unavailable;
    return ReadLease(std::move(fd), state);
  }
  ::fcntl(fd.get(), F_SETOWN, 0);
  return ReadLease(std::move(fd), State::held);
#else
  return ReadLease(std::move(fd), State::unavailable);
#endif
}

bool ReadLease::broken() const {
#if defined(F_GETLEASE)
  return state_ == State::held && ::fcntl(fd_.get(), F_GETLEASE) != F_RDLCK;
#else
  return false;
#endif
}

Result<ReadLease> leaseUnchanged(UniqueFd fd, const FileStamp& read,
                                 const std::string& filePath) {
  ReadLease lease = ReadLease::take(std::move(fd));
  if (lease.state() == ReadLease::State::writerOpen) {
    return makeError(filePath +
                     ": another process has the file open for writing");
  }
  // Taken after the read: a write in between shows in the stamp.
  struct stat st;
  if (::fstat(lease.fd(), &st) != 0 || FileStamp::of(st) != read) {
    return changedDuringRewrite(filePath);
  }
  return lease;
}

namespace {

std::optional<Error> check(int dirfd, const std::string& name,
                           const FileStamp& read, const ReadLease* lease,
                           const std::string& filePath, bool throughLinks,
                           bool displaced) {
  struct stat st;
  if (::fstatat(dirfd, name.c_str(), &st,
                throughLinks ? 0 : AT_SYMLINK_NOFOLLOW) != 0) {
    return changedDuringRewrite(filePath);
  }
  FileStamp now = FileStamp::of(st);
  if (displaced) {
    // The exchange that displaced it set its change time.
    now.ctimeSec = read.ctimeSec;
    now.ctimeNsec = read.ctimeNsec;
  }
  if (now != read || (lease != nullptr && lease->broken())) {
    return changedDuringRewrite(filePath);
  }
  return std::nullopt;
}

}  // namespace

AtomicFile::Checks replacingOnly(int dirfd, const std::string& target,
                                 const FileStamp& read, const ReadLease* lease,
                                 const std::string& filePath,
                                 bool throughLinks) {
  AtomicFile::Checks checks;
  checks.before = [=, &read, &target, &filePath] {
    return check(dirfd, target, read, lease, filePath, throughLinks, false);
  };
  checks.displaced = [=, &read, &filePath](const std::string& name) {
    return check(dirfd, name, read, lease, filePath, throughLinks, true);
  };
  return checks;
}

}  // namespace quillmark::process
