/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#pragma once

#include <quillmark/process/error.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "process/budget.h"  // usableCpus, listingThreads
#include "process/buffer.h"
#include "process/types.h"

namespace quillmark::process {

/// The engine's file access. Implementations must be safe to call from many
/// threads at once.
class ioHandle {
 public:
  virtual ~ioHandle() = default;

  /// Reads the whole file into `content` (its old bytes are replaced).
  /// Errors: "open PATH: REASON" or "read PATH: REASON".
  virtual std::optional<Error> ReadFile(const std::string& filename,
                                        Buffer& content,
                                        ReadMode mode) const = 0;

  /// Opens the file as ReadFile does, so that a large file can be read in
  /// pieces into a bounded buffer; the reader closes it when destroyed, and
  /// must not outlive `filename`, which its errors name.
  /// `listed` is the entry as the walk listed it: when known, a path that
  /// now names another entry fails. Errors: those of opening it, as
  /// ReadFile gives them.
  virtual Result<std::unique_ptr<FileReader>> OpenFile(
      const std::string& filename, ReadMode mode,
      const FileId& listed) const = 0;

  /// Makes the file at `filePath` hold exactly the concatenation of `content`.
  /// A file that changed since this thread read it is left as the other
  /// writer left it. Errors: "failed opening file: CAUSE", "failed writing to
  /// file: CAUSE", "failed deleting the file: CAUSE", where CAUSE is the
  /// underlying error's text.
  virtual std::optional<Error> ReplaceFileContent(
      const std::string& filePath,
      std::span<const std::string_view> content) const = 0;

  /// Makes the file at `filePath` hold the concatenation of `head` followed
  /// by what `tail` gives to its end, as ReplaceFileContent would with the
  /// whole of it, with the same errors (a failure to read `tail` fails the
  /// writing stage). `chunk` is room to copy through. This implementation
  /// reads `tail` whole and calls ReplaceFileContent; the disk's copies it
  /// through the temporary file, so that a large file is never held whole,
  /// and gives up once another writer waits for the file.
  virtual std::optional<Error> ReplaceFileContentFrom(
      const std::string& filePath, std::span<const std::string_view> head,
      FileReader& tail, Buffer& chunk) const;

  /// Calls `walkFn` for every entry of the tree rooted at `path`, depth first,
  /// names in ascending byte order, links never followed, on this thread.
  virtual std::optional<Error> Walk(const std::string& path,
                                    const WalkFn& walkFn) const = 0;

  /// As Walk, except that a directory below the root for which `descend`
  /// is false is passed to `walkFn` as an entry with nothing below it: a
  /// walk that wants only some of the tree need not list the rest. This
  /// implementation walks all of it, which the caller must allow for.
  virtual std::optional<Error> WalkPruned(const std::string& path,
                                          const WalkFn& walkFn,
                                          const DescendFn& descend) const {
    (void)descend;
    return Walk(path, walkFn);
  }

  /// For a run over a list of paths beneath `path` in place of a walk:
  /// holds the root as Walk does, so that the listed files are opened
  /// beneath it, by the same rules as walked ones. This implementation
  /// holds nothing.
  virtual void HoldRoot(const std::string& path) const { (void)path; }
};

/// How the disk handler does its work inside; what it reports does not
/// depend on it.
struct IoSettings {
  /// Threads that list directories ahead of the walk; unset: as many as
  /// listingThreads gives for the usable CPUs.
  std::optional<std::size_t> listingThreads;
};

struct RunRoot;

/// The disk implementation of ioHandle, composed of the walker, the listing
/// prefetcher, the reader and replaceSafely.
///
/// Walk opens the root once and the handler holds it until the next Walk
/// or its end, so that a run stays in the tree it walked: the files of
/// regularOnly reads and of rewrites whose paths lie below the root are
/// resolved beneath that directory, with no link followed on the way (a
/// selected link itself is read through, if it names a regular file).
/// HoldRoot holds a list run's root so, placing each path by where it lies
/// (ListedRoot), however it is written; when the root cannot be opened,
/// the paths beneath it fail. Other paths are used from the working
/// directory as given. A rewrite on
/// the thread that last read the same path puts its content in place only
/// if the path still names that file, unchanged. One Walk at a time; the
/// other calls may come from many threads at once.
class ioHandler final : public ioHandle {
 public:
  ioHandler();
  explicit ioHandler(const IoSettings& settings);
  ~ioHandler() override;
  ioHandler(const ioHandler&) = delete;
  ioHandler& operator=(const ioHandler&) = delete;

  std::optional<Error> ReadFile(const std::string& filename, Buffer& content,
                                ReadMode mode) const override;
  Result<std::unique_ptr<FileReader>> OpenFile(
      const std::string& filename, ReadMode mode,
      const FileId& listed) const override;
  std::optional<Error> ReplaceFileContent(
      const std::string& filePath,
      std::span<const std::string_view> content) const override;
  std::optional<Error> ReplaceFileContentFrom(
      const std::string& filePath, std::span<const std::string_view> head,
      FileReader& tail, Buffer& chunk) const override;
  std::optional<Error> Walk(const std::string& path,
                            const WalkFn& walkFn) const override;
  std::optional<Error> WalkPruned(const std::string& path, const WalkFn& walkFn,
                                  const DescendFn& descend) const override;
  void HoldRoot(const std::string& path) const override;

 private:
  IoSettings settings_;
  // Tells this handler's reads from those of any other, even one made later
  // at the same address.
  const std::uint64_t id_;
  // Set by Walk before its first callback; read by the calls that the
  // callbacks' tasks make, which start after it.
  mutable std::shared_ptr<const RunRoot> root_;
};

}  // namespace quillmark::process
