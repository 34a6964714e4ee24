#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "process/budget.h"  // usableCpus, listingThreads
#include "process/buffer.h"
#include <quillmark/process/error.h>

namespace quillmark::process {

/// What the walk knows of an entry, without following a symbolic link.
enum class EntryType { regular, directory, symlink, other };

/// Information about one walked entry.
struct FileInfo {
  EntryType type = EntryType::other;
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

/// Given the open file; reads what it needs of it.
using ReadFn = std::function<void(FileReader&)>;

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

  /// Opens the file as ReadFile does and hands it to `use`, so that a large
  /// file can be read in pieces into a bounded buffer; closes it afterwards.
  /// Errors: those of opening it, as ReadFile gives them.
  virtual std::optional<Error> OpenFile(const std::string& filename,
                                        ReadMode mode,
                                        const ReadFn& use) const = 0;

  /// Makes the file at `filePath` hold exactly the concatenation of `content`.
  /// Errors: "failed opening file: %w", "failed writing to file: %w",
  /// "failed deleting the file: %w".
  virtual std::optional<Error> ReplaceFileContent(
      const std::string& filePath,
      std::span<const std::string_view> content) const = 0;

  /// Calls `walkFn` for every entry of the tree rooted at `path`, depth first,
  /// names in ascending byte order, links never followed, on this thread.
  virtual std::optional<Error> Walk(const std::string& path,
                                    const WalkFn& walkFn) const = 0;
};

/// The disk implementation of ioHandle. Stateless.
class ioHandler final : public ioHandle {
 public:
  std::optional<Error> ReadFile(const std::string& filename, Buffer& content,
                                ReadMode mode) const override;
  std::optional<Error> OpenFile(const std::string& filename, ReadMode mode,
                                const ReadFn& use) const override;
  std::optional<Error> ReplaceFileContent(
      const std::string& filePath,
      std::span<const std::string_view> content) const override;
  std::optional<Error> Walk(const std::string& path,
                            const WalkFn& walkFn) const override;
};

/// Cleans a path lexically: repeated "/" become one, "." elements drop out,
/// an inner ".." removes the element before it, a trailing "/" drops; the
/// empty path becomes ".".
std::string cleanPath(std::string_view path);

}  // namespace quillmark::process
