/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#include "process/listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "process/fd_budget.h"
#include "process/unique_fd.h"

namespace quillmark::process {

void Listing::add(const char* name, std::size_t length, unsigned char dtype,
                  std::uint64_t ino) {
  // Only the exact names "." and ".." are dropped; ".a" and "..." stay.
  if (length == 0 ||
      (name[0] == '.' && (length == 1 || (length == 2 && name[1] == '.')))) {
    return;
  }
  // The offset is taken before the name is appended, and is an offset because `names` may move as
  // it grows. "ab" and then "c" get offsets 0 and 3, the NUL included.
  entries.push_back({static_cast<std::uint32_t>(names.size()),
                     static_cast<std::uint32_t>(length), dtype, ino});
  names.insert(names.end(), name, name + length);
  names.push_back('\0');
}
// Only the entries move; the names stay in the order they were read, so offsets remain right.
void Listing::sort() {
  const char* base = names.data();
  std::sort(entries.begin(), entries.end(),
            [base](const Entry& a, const Entry& b) {
              std::size_t n = std::min(a.length, b.length);
              int c = std::memcmp(base + a.offset, base + b.offset, n);
              // When one name is a prefix of the other the shorter goes first, "ab" before "abc".
              return c != 0 ? c < 0 : a.length < b.length;
            });
}

EntryType typeOfMode(mode_t mode) {
  if (S_ISREG(mode)) {
    return EntryType::regular;
  }
  if (S_ISDIR(mode)) {
    return EntryType::directory;
  }
  if (S_ISLNK(mode)) {
    return EntryType::symlink;
  }
  return EntryType::other;
}

std::optional<EntryType> typeOfDirent(unsigned char dtype) {
  switch (dtype) {
    case DT_UNKNOWN:
      // Some file systems do not report types, so the caller has to examine the entry itself.
      return std::nullopt;
    case DT_REG:
      return EntryType::regular;
    case DT_DIR:
      return EntryType::directory;
    case DT_LNK:
      return EntryType::symlink;
    default:
      return EntryType::other;
  }
}

#if defined(__linux__)
// Reading starts at the descriptor's current position and leaves it at the end, so a second call
// on the same `fd` finds nothing more unless it is rewound.
std::optional<Error> readDirectory(int fd, Listing& out,
                                   std::unique_ptr<char[]>& buffer,
                                   std::string_view name) {
  constexpr std::size_t kBufferSize = 32 * 1024;
  if (!buffer) {
    buffer.reset(new char[kBufferSize]);
  }
  out.clear();
  for (;;) {
    ssize_t n = ::getdents64(fd, buffer.get(), kBufferSize);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      const int err = errno;
      // Names from earlier rounds are dropped, so a failed read never leaves a partial listing.
      out.clear();
      return systemError("readdirent", name, err);
    }
    if (n == 0) {
      break;
    }
    for (ssize_t pos = 0; pos < n;) {
      const auto* d =
          reinterpret_cast<const struct dirent64*>(buffer.get() + pos);
      out.add(d->d_name, std::strlen(d->d_name), d->d_type, d->d_ino);
      // Records vary in length and may be padded, so the step is the record's own length, not the
      // size of the struct.
      pos += d->d_reclen;
    }
  }
  out.sort();
  return std::nullopt;
}
#else
// The copy shares its read position with `fd`, so here too the listing starts where `fd` stands.
std::optional<Error> readDirectory(int fd, Listing& out,
                                   std::unique_ptr<char[]>&,
                                   std::string_view name) {
  out.clear();
  // fdopendir takes the descriptor it is given; give it a copy, since the
  // walk still needs the directory for its children.
  UniqueFd copy(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
  if (!copy) {
    return systemError("readdirent", name, errno);
  }
  DIR* dir = ::fdopendir(copy.get());
  if (dir == nullptr) {
    const int err = errno;  // before the copy, which it did not take, closes
    return systemError("readdirent", name, err);
  }
  copy.release();  // closedir closes it
  int err = 0;
  for (;;) {
    // readdir returns null both at the end and on failure; only an errno cleared before each call
    // tells them apart.
    errno = 0;
    struct dirent* d = ::readdir(dir);
    if (d == nullptr) {
      // Saved at once, since closedir may change errno.
      err = errno;
      break;
    }
    out.add(d->d_name, std::strlen(d->d_name), d->d_type, d->d_ino);
  }
  ::closedir(dir);
  noteClosed();
  if (err != 0) {
    out.clear();
    return systemError("readdirent", name, err);
  }
  out.sort();
  return std::nullopt;
}
#endif

}  // namespace quillmark::process
