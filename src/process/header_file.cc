/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#include "process/header_file.h"

#include <algorithm>
#include <cerrno>
#include <memory>

namespace quillmark::process {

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
  const Error tooLarge = systemError("read", path, EFBIG);
  // A regular file's size tells at once; a pipe or a device only as it is
  // read, one byte past the limit being enough to know.
  if (file.sizeAtOpen() > limit) {
    return tooLarge;
  }
  constexpr std::size_t kPiece = 64 * 1024;
  for (;;) {
    if (content.size() > limit) {
      return tooLarge;
    }
    const std::size_t want = std::min(kPiece, limit + 1 - content.size());
    const std::size_t at = content.size();
    content.resize(at + want);
    Result<std::size_t> n = file.read(content.data() + at, want);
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

std::optional<Error> blankHeaderError(const std::string& path,
                                      std::string_view trimmed) {
  if (!trimmed.empty()) {
    return std::nullopt;
  }
  return makeError(path + ": the license header file holds no text");
}

}  // namespace quillmark::process
