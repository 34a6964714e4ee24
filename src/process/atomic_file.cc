/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#include "process/atomic_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>  // renameat2
#include <functional>
#include <thread>
#include <utility>

#include "process/fd_budget.h"
#include "process/paths.h"

namespace quillmark::process {

namespace {

#ifdef IOV_MAX
constexpr int kIovMax = IOV_MAX < 64 ? IOV_MAX : 64;
#else
constexpr int kIovMax = 16;
#endif

/// Random bytes for temporary names: a per-thread generator, seeded from
/// the system once per thread, so that rewrites on many threads neither
/// share state nor make a system call per name.
std::uint64_t randomWord() {
  thread_local std::uint64_t state = [] {
    std::uint64_t seed = 0;
    if (::getentropy(&seed, sizeof seed) != 0) {
      seed = static_cast<std::uint64_t>(
                 std::chrono::steady_clock::now().time_since_epoch().count()) ^
             std::hash<std::thread::id>{}(std::this_thread::get_id()) ^
             (static_cast<std::uint64_t>(::getpid()) << 32);
    }
    return seed;
  }();
  // splitmix64
  std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

/// "." + base + ".quillmark-" + 8 random letters and digits: hidden, with an
/// extension no one selects, so that a file left behind by a killed run is
/// not taken for a source file, and with a marker that tells it from
/// anyone's hidden files (".env.template") when such files are cleaned up.
/// The base is shortened to keep the name within NAME_MAX, at a UTF-8
/// character boundary.
std::string temporaryName(std::string_view base) {
  static constexpr char kAlphabet[] =
      "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  constexpr std::string_view kMarker = ".quillmark-";
  constexpr std::size_t kSuffix = 8;
  constexpr std::size_t kMaxBase = kNameMax - kSuffix - kMarker.size() - 1;
  if (base.size() > kMaxBase) {
    std::size_t n = kMaxBase;
    while (n > 0 && (static_cast<unsigned char>(base[n]) & 0xC0) == 0x80) {
      --n;
    }
    base = base.substr(0, n);
  }
  std::string name;
  name.reserve(base.size() + kMarker.size() + kSuffix + 1);
  name.push_back('.');
  name.append(base);
  name.append(kMarker);
  std::uint64_t bits = randomWord();
  for (std::size_t i = 0; i < kSuffix; ++i) {
    name.push_back(kAlphabet[bits % 62]);
    bits /= 62;
  }
  return name;
}

/// Writes all of `pieces` to `fd`. Gives 0 or the errno of the failure.
int writeAll(int fd, std::span<const std::string_view> pieces) {
  std::size_t piece = 0;
  std::size_t offset = 0;  // bytes of pieces[piece] already written
  for (;;) {
    struct iovec iov[kIovMax];
    int count = 0;
    for (std::size_t i = piece; i < pieces.size() && count < kIovMax; ++i) {
      std::string_view p = pieces[i];
      std::size_t skip = i == piece ? offset : 0;
      if (p.size() > skip) {
        iov[count].iov_base = const_cast<char*>(p.data() + skip);
        iov[count].iov_len = p.size() - skip;
        ++count;
      }
    }
    if (count == 0) {
      return 0;
    }
    ssize_t n = ::writev(fd, iov, count);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return errno;
    }
    if (n == 0) {
      return EIO;  // no progress and no reason: do not spin
    }
    auto left = static_cast<std::size_t>(n);
    while (left > 0) {
      std::size_t rest = pieces[piece].size() - offset;
      if (left < rest) {
        offset += left;
        left = 0;
      } else {
        left -= rest;
        ++piece;
        offset = 0;
      }
    }
    while (piece < pieces.size() && pieces[piece].size() == offset) {
      ++piece;
      offset = 0;
    }
  }
}

}  // namespace

Result<AtomicFile> AtomicFile::create(int dirfd, std::string target,
                                      std::string_view shownDir, mode_t mode) {
  // The temporary file sits beside the target, in the same directory.
  const std::size_t slash = target.rfind('/');
  const std::string_view prefix =
      slash == std::string::npos
          ? std::string_view()
          : std::string_view(target).substr(0, slash + 1);
  const std::string_view base = std::string_view(target).substr(prefix.size());
  std::string temp;
  std::string shown;
  for (int attempt = 0;; ++attempt) {
    std::string name = temporaryName(base);
    temp.assign(prefix).append(name);
    shown.assign(shownDir).append(name);
    UniqueFd fd(::openat(dirfd, temp.c_str(),
                         O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOCTTY,
                         mode));
    if (fd) {
      std::string shownTarget = std::string(shownDir).append(base);
      return AtomicFile(dirfd, std::move(temp), std::move(target),
                        std::move(shown), std::move(shownTarget),
                        std::move(fd));
    }
    // A clash with another name is retried; anything else is final.
    if (errno != EEXIST || attempt == 99) {
      const int err = errno;
      Error error = systemError("open", shown, err);
      errno = err;
      return error;
    }
  }
}

AtomicFile::AtomicFile(AtomicFile&& other) noexcept
    : dirfd_(other.dirfd_),
      temp_(std::move(other.temp_)),
      target_(std::move(other.target_)),
      shown_(std::move(other.shown_)),
      shownTarget_(std::move(other.shownTarget_)),
      fd_(std::move(other.fd_)),
      pending_(std::exchange(other.pending_, false)) {}

AtomicFile::~AtomicFile() {
  fd_.reset();
  discard();
}

void AtomicFile::discard() {
  if (pending_) {
    ::unlinkat(dirfd_, temp_.c_str(), 0);
    pending_ = false;
  }
}

std::optional<Error> AtomicFile::write(
    std::span<const std::string_view> pieces) {
  if (int err = writeAll(fd_.get(), pieces); err != 0) {
    return systemError("write", shown_, err);
  }
  return std::nullopt;
}

std::optional<Error> AtomicFile::close() {
  if (!fd_) {
    return std::nullopt;
  }
  const int failed = ::close(fd_.release());
  const int err = errno;
  noteClosed();
  if (failed != 0) {
    return systemError("close", shown_, err);
  }
  return std::nullopt;
}

Error changedDuringRewrite(std::string_view path) {
  return makeError(std::string(path) + ": the file changed during the rewrite");
}

std::optional<Error> AtomicFile::commit(const Checks& checks) {
  if (auto err = close()) {
    return err;
  }
  if (checks.before) {
    if (auto err = checks.before()) {
      discard();
      return err;
    }
  }
  if (checks.displaced) {
    Result<bool> exchanged = exchange(checks);
    if (!exchanged) {
      return exchanged.error();
    }
    if (exchanged.value()) {
      return std::nullopt;
    }
  }
  if (::renameat(dirfd_, temp_.c_str(), dirfd_, target_.c_str()) != 0) {
    int err = errno;
    discard();
    return makeError("rename " + shown_ + " " + shownTarget_ + ": " +
                     errnoText(err));
  }
  pending_ = false;
  return std::nullopt;
}

// Exchanges the temporary file and the target, so that what the target was
// can be examined under the temporary name before it is removed, and put
// back if it is not what the rewrite replaced: someone may have put a file
// there, or written to it, after the last check and before the exchange.
// True once done; false, with nothing done, where the file system cannot
// exchange two names.
Result<bool> AtomicFile::exchange(const Checks& checks) {
#if defined(RENAME_EXCHANGE)
  if (::renameat2(dirfd_, temp_.c_str(), dirfd_, target_.c_str(),
                  RENAME_EXCHANGE) != 0) {
    const int err = errno;
    if (err == EINVAL || err == ENOSYS || err == EOPNOTSUPP) {
      return false;
    }
    discard();
    if (err == ENOENT) {
      // The target went away since the check: its removal is kept.
      return changedDuringRewrite(shownTarget_);
    }
    return makeError("rename " + shown_ + " " + shownTarget_ + ": " +
                     errnoText(err));
  }
  // From here temp_ names the displaced entry, the target the new content.
  if (auto err = checks.displaced(temp_)) {
    if (::renameat2(dirfd_, temp_.c_str(), dirfd_, target_.c_str(),
                    RENAME_EXCHANGE) == 0) {
      discard();  // temp_ names the new content again
      return std::move(*err);
    }
    // What was displaced stays under the temporary name, never removed.
    pending_ = false;
    return makeError(err->message + "; what the file held is kept as " +
                     shown_);
  }
  pending_ = false;
  if (::unlinkat(dirfd_, temp_.c_str(), 0) != 0) {
    return makeError("remove " + shown_ + ": " + errnoText(errno));
  }
  return true;
#else
  (void)checks;
  return false;
#endif
}

}  // namespace quillmark::process
