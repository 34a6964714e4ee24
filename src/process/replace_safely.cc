/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#include "process/replace_safely.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>
#include <vector>

#include "process/beneath.h"
#include "process/fd_budget.h"
#include "process/paths.h"
#include "process/read_lease.h"

namespace quillmark::process {

Error failedAt(ReplaceStage stage, const Error& cause) {
  switch (stage) {
    case ReplaceStage::opening:
      return wrapError("failed opening file", cause);
    case ReplaceStage::writing:
      return wrapError("failed writing to file", cause);
    case ReplaceStage::replacing:
      break;
  }
  return wrapError("failed deleting the file", cause);
}

namespace {

Error opening(const Error& cause) {
  return failedAt(ReplaceStage::opening, cause);
}
Error writingFailed(const Error& cause) {
  return failedAt(ReplaceStage::writing, cause);
}
Error replacing(const Error& cause) {
  return failedAt(ReplaceStage::replacing, cause);
}

// Opens the file to be replaced, once, as a selected file is opened to be
// read: a failure for want of a descriptor carries EMFILE.
Result<OpenedFile> openReplacedOnce(const ReplacedFile& file) {
  if (file.beneath == nullptr) {
    return openRegularOnce(file.path);
  }
  return openBelowOnce(file.root, file.beneath, file.path, FileId{});
}

// The directory a replacement works in, and the target's name relative to
// it.
struct RewriteDir {
  UniqueFd held;
  int fd = AT_FDCWD;
  std::string target;
};

// The directory of the file: beneath the root with no link followed when
// the path is given below it, otherwise from the working directory, through
// a descriptor when the path is long. Errors: "open DIR: REASON", with the
// system's error number (EMFILE, for a caller that waits).
Result<RewriteDir> openRewriteDir(const ReplacedFile& file,
                                  std::string_view directory,
                                  std::string_view base) {
  RewriteDir dir;
  const std::string& path = file.path;
  const std::string shown = directory.empty() ? "." : std::string(directory);
  Result<UniqueFd> held = UniqueFd();
  dir.target = path;
  if (file.beneath != nullptr) {
    const std::string_view rel(file.beneath);
    const std::size_t cut = rel.rfind('/');
    dir.fd = file.root;
    if (cut != std::string_view::npos) {
      held = openPath(dir.fd, std::string(rel.substr(0, cut)).c_str(),
                      kSearchFlags, Resolve::beneath, shown);
    }
    dir.target = base;
  } else if (path.size() + kNameMax + 2 >= kPathMax) {
    const std::size_t cut = path.size() - base.size();
    held = openPath(AT_FDCWD, cut == 0 ? "." : path.substr(0, cut).c_str(),
                    kSearchFlags, Resolve::asGiven, shown);
    dir.target = base;
  }
  if (!held) {
    return held.error();
  }
  if (held.value()) {
    dir.held = std::move(held).value();
    dir.fd = dir.held.get();
  }
  return dir;
}

// The permission bits the new file is created with.
mode_t newMode(const KeptOfOld& kept, const ReadLease* lease) {
  struct stat st;
  if (kept.permissionBits && lease != nullptr &&
      ::fstat(lease->fd(), &st) == 0) {
    return st.st_mode & 07777;
  }
  return 0600;
}

// The rwx triple the effective user has on a file of `st` by its class
// (owner, group member, other).
mode_t classPermissions(const struct stat& st) {
  const mode_t bits = st.st_mode;
  if (::geteuid() == st.st_uid) {
    return (bits >> 6) & 7;
  }
  bool member = ::getegid() == st.st_gid;
  if (!member) {
    const int n = ::getgroups(0, nullptr);
    if (n > 0) {
      std::vector<gid_t> groups(static_cast<std::size_t>(n));
      const int got = ::getgroups(n, groups.data());
      for (int i = 0; i < got && !member; ++i) {
        member = groups[static_cast<std::size_t>(i)] == st.st_gid;
      }
    }
  }
  return member ? (bits >> 3) & 7 : bits & 7;
}

// Gives the temporary file the old file's owner and group where this
// process may, then its bits (a change of owner clears the set-id bits,
// even for root); where it may not, bits that grant no one more than the
// old file did.
std::optional<Error> keepOwner(AtomicFile& temp, const ReadLease& lease) {
  struct stat old;
  struct stat now;
  if (::fstat(lease.fd(), &old) != 0 || ::fstat(temp.fd(), &now) != 0) {
    return systemError("stat", temp.shownPath(), errno);
  }
  if (now.st_uid == old.st_uid && now.st_gid == old.st_gid) {
    return std::nullopt;  // created with the old bits already
  }
  if (::fchown(temp.fd(), old.st_uid, old.st_gid) != 0 &&
      now.st_gid != old.st_gid) {
    // Not root: the group alone, where this process is in it. Whether it
    // took is read back below, as for the owner.
    const int groupOnly =
        ::fchown(temp.fd(), static_cast<uid_t>(-1), old.st_gid);
    (void)groupOnly;
  }
  if (::fstat(temp.fd(), &now) != 0) {
    return systemError("stat", temp.shownPath(), errno);
  }
  const bool ownerKept = now.st_uid == old.st_uid;
  const bool groupKept = now.st_gid == old.st_gid;
  const mode_t bits = ownerKept && groupKept
                          ? old.st_mode & 07777
                          : grantNoMore(old.st_mode & 07777, ownerKept,
                                        groupKept, classPermissions(old));
  if (::fchmod(temp.fd(), bits) != 0) {
    return systemError("chmod", temp.shownPath(), errno);
  }
  return std::nullopt;
}

// Gives the written file back the set-id bits of `bits` that writing took
// from it.
std::optional<Error> keepSetId(AtomicFile& temp, mode_t bits) {
  if ((bits & (S_ISUID | S_ISGID)) == 0) {
    return std::nullopt;
  }
  struct stat now;
  if (::fstat(temp.fd(), &now) != 0) {
    return systemError("stat", temp.shownPath(), errno);
  }
  if ((now.st_mode & 07777) != bits && ::fchmod(temp.fd(), bits) != 0) {
    return systemError("chmod", temp.shownPath(), errno);
  }
  return std::nullopt;
}

// The replacement once its temporary file is made: the old file's owner
// and bits kept, the new content written, and the temporary file put in
// the old one's place.
std::optional<Error> fillAndCommit(AtomicFile& temp, const ReplacedFile& file,
                                   const KeptOfOld& kept, const Fill& fill,
                                   ReadLease* lease,
                                   const std::optional<FileStamp>& replaced,
                                   int dirfd, const std::string& target) {
  const std::string& path = file.path;
  if (kept.ownerAndGroup && lease) {
    if (auto err = keepOwner(temp, *lease)) {
      return writingFailed(*err);
    }
  }
  // The bits the new file now has. Writing to it clears its set-id bits
  // unless this process has the privilege to keep them; its owner may set
  // them again once the content is in.
  struct stat given;
  if (::fstat(temp.fd(), &given) != 0) {
    return writingFailed(systemError("stat", temp.shownPath(), errno));
  }
  // A writer waiting for the lease makes the replacement fail: it stops
  // at once rather than keep the writer waiting to the end of a long copy.
  const std::function<bool()> givenUp = [&] {
    return lease && lease->broken();
  };
  if (auto err = fill(temp, givenUp)) {
    if (givenUp()) {
      return replacing(changedDuringRewrite(path));
    }
    return writingFailed(*err);
  }
  if (auto err = keepSetId(temp, given.st_mode & 07777)) {
    return writingFailed(*err);
  }
  if (auto err = temp.close()) {
    return writingFailed(*err);
  }
  // The new content replaces only the very file that was read, unchanged,
  // with no writer waiting for it: another writer's content is never lost.
  AtomicFile::Checks checks;
  if (replaced) {
    checks = replacingOnly(dirfd, target, *replaced, lease, path,
                           file.throughLastLink);
  }
  if (auto err = temp.commit(checks)) {
    return replacing(*err);
  }
  return std::nullopt;
}

}  // namespace

mode_t grantNoMore(mode_t old, bool ownerKept, bool groupKept,
                   mode_t mineBefore) {
  const mode_t u = (old >> 6) & 7;
  const mode_t g = (old >> 3) & 7;
  mode_t newU = ownerKept ? u : mineBefore & 7;
  mode_t newG = groupKept ? g : 0;
  mode_t newO = old & 7;
  if (!ownerKept) {
    newG &= u;
    newO &= u;
  }
  if (!groupKept) {
    newO &= g;
  }
  // The set-id bits would lend the new owner's or group's rights to anyone
  // who runs the file; the sticky bit grants nothing.
  return (old & S_ISVTX) | (newU << 6) | (newG << 3) | newO;
}

std::optional<Error> replaceSafely(ReplacedFile& file, const KeptOfOld& kept,
                                   const Fill& fill) {
  const std::string& path = file.path;
  const std::size_t slash = path.rfind('/');
  // The directory with its trailing "/" (empty for the working directory),
  // and the name in it.
  const std::string_view directory =
      std::string_view(path).substr(0, slash + 1);
  const std::string_view base = std::string_view(path).substr(slash + 1);
  if (file.beneath != nullptr && file.rootError != 0) {
    return opening(systemError("open", path, file.rootError));
  }

  // Waits for a descriptor and starts again when the system has none to
  // spare, holding none meanwhile.
  DescriptorWait waiting;
  for (;;) {
    // The file to be replaced, held open read-only under a lease from now
    // until the new content has taken its place: a writer that already has
    // it open, or opens it meanwhile, would otherwise write to a file that
    // is about to be unlinked, and its content would be lost. Opened once
    // per round: a wait for a descriptor must hold none of the
    // replacement's, or workers that all wait would each hold what the
    // others wait for. A file the caller holds serves the first round.
    std::optional<ReadLease> lease;
    std::optional<FileStamp> replaced = file.read;
    Result<OpenedFile> held =
        file.held && file.read ? Result<OpenedFile>(OpenedFile{
                                     std::move(file.held), true, 0, *file.read})
                               : openReplacedOnce(file);
    file.held.reset();
    if (held) {
      replaced = file.read ? *file.read : held.value().stamp;
      Result<ReadLease> leased =
          leaseUnchanged(std::move(held.value().fd), *replaced, path);
      if (!leased) {
        return replacing(leased.error());
      }
      lease.emplace(std::move(leased).value());
    } else if (held.error().errnum == EMFILE) {
      if (waiting.wait()) {
        continue;
      }
      return opening(held.error());
    }
    Result<RewriteDir> dir = openRewriteDir(file, directory, base);
    if (!dir) {
      if (dir.error().errnum == EMFILE && waiting.wait()) {
        continue;
      }
      return opening(dir.error());
    }
    const int dirfd = dir.value().fd;
    const std::string target = dir.value().target;
    Result<AtomicFile> temp =
        AtomicFile::create(dirfd, std::move(dir.value().target), directory,
                           newMode(kept, lease ? &*lease : nullptr));
    if (!temp) {
      if (errno == EMFILE && waiting.wait()) {
        continue;
      }
      return opening(temp.error());
    }
    return fillAndCommit(temp.value(), file, kept, fill,
                         lease ? &*lease : nullptr, replaced, dirfd, target);
  }
}

Fill writing(std::span<const std::string_view> pieces) {
  return [pieces](AtomicFile& file, const std::function<bool()>&) {
    return file.write(pieces);
  };
}

Fill writingThenCopying(std::span<const std::string_view> head,
                        FileReader& tail, Buffer& chunk) {
  return [head, &tail, &chunk](
             AtomicFile& file,
             const std::function<bool()>& givenUp) -> std::optional<Error> {
    if (auto err = file.write(head)) {
      return err;
    }
    return copyTail(tail, chunk, [&](std::string_view piece) {
      if (givenUp()) {
        return std::optional<Error>(makeError("given up"));
      }
      return file.write(std::span<const std::string_view>(&piece, 1));
    });
  };
}

}  // namespace quillmark::process
