/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#pragma once

// Opening a file for reading, and reading it in pieces or whole.

#include <quillmark/process/error.h>
#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>

#include "process/buffer.h"
#include "process/types.h"
#include "process/unique_fd.h"

namespace quillmark::process {

/// What must stay the same for a file to count as unchanged.
struct FileStamp {
  std::uint64_t dev = 0;
  std::uint64_t ino = 0;
  std::int64_t size = 0;
  std::int64_t mtimeSec = 0, mtimeNsec = 0;
  std::int64_t ctimeSec = 0, ctimeNsec = 0;

  static FileStamp of(const struct stat& st);
  bool operator==(const FileStamp&) const = default;
};

/// A file open for reading, with what fstat said of it at the open.
struct OpenedFile {
  UniqueFd fd;
  bool regular = false;
  std::uint64_t size = 0;  // 0 unless regular
  FileStamp stamp;
};

/// Opens `filename` from the working directory as given. With regularOnly,
/// what the path names once links are followed is examined first, and
/// anything but a regular file is refused without being opened.
/// Errors: "open PATH: REASON", "read PATH: REASON".
Result<OpenedFile> openForReading(const std::string& filename, ReadMode mode);

/// Opens a selected file as regularOnly does, `relative` resolved beneath
/// the directory open at `root` with no link followed on the way; a link as
/// the last component is read through when it names a regular file. When
/// `listed` is known, the entry must still be the one the walk listed.
/// Errors name `filename`, as openForReading's do.
Result<OpenedFile> openBelow(int root, const char* relative,
                             const std::string& filename, const FileId& listed);

/// openBelow and, from the working directory, openForReading with
/// regularOnly, each tried once without waiting, for a caller that must let
/// go of what it holds before it waits for a descriptor: a failure for want
/// of one carries EMFILE as its number.
Result<OpenedFile> openBelowOnce(int root, const char* relative,
                                 const std::string& filename,
                                 const FileId& listed);
Result<OpenedFile> openRegularOnce(const std::string& filename);

/// Reads the rest of `file` into `content`, replacing its old bytes.
/// Errors: "read PATH: REASON", naming `filename`.
std::optional<Error> readWhole(const OpenedFile& file,
                               const std::string& filename, Buffer& content);

/// A FileReader over an opened file; reading errors name `filename`, which
/// must outlive the reader (a copy per file would cost an allocation).
class FdReader final : public FileReader {
 public:
  FdReader(OpenedFile file, const std::string& filename)
      : file_(std::move(file)), name_(filename) {}
  Result<std::size_t> read(char* dst, std::size_t n) override;
  std::uint64_t sizeAtOpen() const override { return file_.size; }

 private:
  OpenedFile file_;
  const std::string& name_;
};

}  // namespace quillmark::process
