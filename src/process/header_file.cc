/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#include "process/header_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>

#include "process/beneath.h"
#include "process/unique_fd.h"
#include "process/utf8.h"

namespace quillmark::process {

namespace {

// Reads what `read` gives into `content` until it ends, up to `limit` bytes:
// one byte past the limit is enough to know the file is too large, so a
// file that never ends (/dev/zero, a runaway pipe) stops there.
template <typename Read>
std::optional<Error> readBounded(const std::string& path, Buffer& content,
                                 std::size_t limit, Read read) {
  constexpr std::size_t kPiece = 64 * 1024;
  for (;;) {
    if (content.size() > limit) {
      return systemError("read", path, EFBIG);
    }
    const std::size_t want = std::min(kPiece, limit + 1 - content.size());
    const std::size_t at = content.size();
    content.resize(at + want);
    Result<std::size_t> n = read(content.data() + at, want);
    if (!n) {
      content.resize(at);
      return n.error();
    }
    content.resize(at + n.value());
    if (n.value() == 0) {
      return std::nullopt;
    }
  }
}

}  // namespace

std::optional<Error> readHeaderFile(const ioHandle& io, const std::string& path,
                                    Buffer& content, std::size_t limit) {
  content.clear();
  // An empty path names no file: the open route would take it for the
  // working directory.
  if (path.empty()) {
    return systemError("open", path, ENOENT);
  }
  Result<std::unique_ptr<FileReader>> opened =
      io.OpenFile(path, ReadMode::anyFile, FileId{});
  if (!opened) {
    return opened.error();
  }
  FileReader& file = *opened.value();
  // A regular file's size tells at once; a pipe or a device only as it is
  // read.
  if (file.sizeAtOpen() > limit) {
    return systemError("read", path, EFBIG);
  }
  return readBounded(path, content, limit, [&](char* to, std::size_t want) {
    return file.read(to, want);
  });
}

std::optional<Error> readHeaderFileBeneath(int dirfd, const char* below,
                                           const std::string& shown,
                                           Buffer& content, std::size_t limit) {
  content.clear();
  // Non-blocking, so that a pipe is not waited on before it is refused; no
  // link followed out of the directory.
  Result<UniqueFd> opened =
      openPath(dirfd, below, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK,
               Resolve::beneathThroughLinks, shown);
  if (!opened) {
    if (opened.error().errnum == EXDEV) {
      return makeError("open " + shown + ": a link leads out of the work tree");
    }
    return opened.error();
  }
  const int fd = opened.value().get();
  // What is read is what was looked at: the same descriptor, never the path
  // again, so nothing put in the file's place since counts.
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    return systemError("read", shown, errno);
  }
  if (S_ISDIR(st.st_mode)) {
    return systemError("read", shown, EISDIR);
  }
  if (!S_ISREG(st.st_mode)) {
    return makeError("read " + shown + ": not a regular file");
  }
  if (static_cast<std::uint64_t>(st.st_size) > limit) {
    return systemError("read", shown, EFBIG);
  }
  return readBounded(shown, content, limit,
                     [&](char* to, std::size_t want) -> Result<std::size_t> {
                       for (;;) {
                         const ssize_t n = ::read(fd, to, want);
                         if (n >= 0) {
                           return static_cast<std::size_t>(n);
                         }
                         if (errno != EINTR) {
                           return systemError("read", shown, errno);
                         }
                       }
                     });
}

namespace {

std::string hex(unsigned value, int digits) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out(static_cast<std::size_t>(digits), '0');
  for (int i = digits - 1; i >= 0; --i, value >>= 4) {
    out[static_cast<std::size_t>(i)] = kDigits[value & 0xF];
  }
  return out;
}

// Why a comment in some file type cannot hold `cp`, or nothing.
const char* refusedCharacter(char32_t cp) {
  if (cp == 0x85 || cp == 0x2028 || cp == 0x2029) {
    return "which some languages read as a line end";
  }
  if ((cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069)) {
    return "a bidirectional control, which compilers refuse in a comment";
  }
  if ((cp < 0x20 && cp != '\t') || (cp >= 0x7F && cp <= 0x9F) || cp == 0xFEFF) {
    return "which TOML and YAML refuse in a comment";
  }
  return nullptr;
}

}  // namespace

std::optional<Error> headerTextError(const std::string& path,
                                     std::string_view file) {
  constexpr std::string_view kMustEnd =
      "; its lines must end in LF, or all in CR LF";
  if (file.starts_with("\xFF\xFE") || file.starts_with("\xFE\xFF")) {
    return makeError(path +
                     ": the license header file is UTF-16 text; save it as "
                     "UTF-8");
  }
  std::size_t at = file.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  std::size_t line = 1;
  std::string_view lineEnd;  // the first line's, once seen
  const auto atLine = [&](std::string_view what) {
    return makeError(path + ":" + std::to_string(line) +
                     ": the license header file " + std::string(what));
  };
  while (at < file.size()) {
    const char c = file[at];
    if (c == '\n' || c == '\r') {
      if (c == '\r' && file.substr(at + 1, 1) != "\n") {
        return atLine("ends a line in CR alone" + std::string(kMustEnd));
      }
      const std::string_view end = c == '\r' ? "\r\n" : "\n";
      if (!lineEnd.empty() && end != lineEnd) {
        return atLine("mixes LF and CR LF line ends" + std::string(kMustEnd));
      }
      lineEnd = end;
      at += end.size();
      ++line;
      continue;
    }
    if (c == '\0') {
      return atLine("holds a NUL byte, as UTF-16 text does; save it as UTF-8");
    }
    char32_t cp = 0;
    const std::size_t length = decodeCodePoint(file.substr(at), cp);
    if (length == 0) {
      return atLine("is not UTF-8 text (byte 0x" +
                    hex(static_cast<unsigned char>(c), 2) + ")");
    }
    if (const char* why = refusedCharacter(cp)) {
      return atLine("holds U+" + hex(static_cast<unsigned>(cp), 4) + ", " +
                    why);
    }
    at += length;
  }
  return std::nullopt;
}

std::optional<Error> blankHeaderError(const std::string& path,
                                      std::string_view trimmed) {
  if (!trimmed.empty()) {
    return std::nullopt;
  }
  return makeError(path + ": the license header file holds no text");
}

}  // namespace quillmark::process
