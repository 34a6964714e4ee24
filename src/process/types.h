/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#pragma once

// The words the engine's file access speaks: what an entry is, which file it
// is, how a file is read, the walk's callback and a reader of one file. The
// listing, the walker and the reader share them without depending on the
// file-access interface itself.

#include <quillmark/process/error.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quillmark::process {

/// What the walk knows of an entry, without following a symbolic link.
enum class EntryType { regular, directory, symlink, other };

/// Which file an entry is: its device and inode numbers as the walk listed
/// them. An inode number of 0 means unknown, and then nothing is checked.
struct FileId {
  std::uint64_t dev = 0;
  std::uint64_t ino = 0;
  bool known() const { return ino != 0; }
};

/// Information about one walked entry.
struct FileInfo {
  FileInfo(EntryType t = EntryType::other, FileId i = {}) : type(t), id(i) {}
  EntryType type;
  FileId id;  // the entry itself, not what a link names
  bool isDir() const { return type == EntryType::directory; }
};

/// How ReadFile treats an entry that is not a regular file.
enum class ReadMode {
  /// Read whatever the path names to its end (a pipe, a device): the caller
  /// chose the path, as with the header file.
  anyFile,
  /// Never block and never read without end: an entry that is not a regular
  /// file once links are followed is an error, found without waiting.
  regularOnly,
};

/// Called once per walked entry. `info` is null when examining the entry
/// failed; `err` is set when examining it or, for a directory, listing it
/// failed. An error returned stops the walk.
using WalkFn = std::function<std::optional<Error>(
    const std::string& path, const FileInfo* info, const Error* err)>;

/// Whether a walk goes into the directory at `below` (its path beneath the
/// root, never empty). Asked on the walking thread only.
using DescendFn = std::function<bool(std::string_view below)>;

/// A file opened for reading, read in pieces.
class FileReader {
 public:
  virtual ~FileReader() = default;
  /// Reads up to `n` bytes into `dst`; 0 at the end of the file.
  /// Errors: "read PATH: REASON".
  virtual Result<std::size_t> read(char* dst, std::size_t n) = 0;
  /// The file's size when it was opened (0 when it has none, as for a pipe).
  /// A regular file that gives fewer bytes than asked has reached its end.
  virtual std::uint64_t sizeAtOpen() const = 0;
};

}  // namespace quillmark::process
