#pragma once

// Opening a file for reading, and reading it in pieces or whole.

#include <quillmark/process/error.h>

#include <cstdint>
#include <string>

#include "process/buffer.h"
#include "process/iohandler.h"
#include "process/unique_fd.h"

namespace quillmark::process {

/// A file open for reading, with what fstat said of it at the open.
struct OpenedFile {
  UniqueFd fd;
  bool regular = false;
  std::uint64_t size = 0;  // 0 unless regular
};

/// Opens `filename` from the working directory, refusing what cannot be read
/// to an end without waiting when `mode` asks for it.
/// Errors: "open PATH: REASON", "read PATH: REASON".
Result<OpenedFile> openForReading(const std::string& filename, ReadMode mode);

/// Reads the rest of `file` into `content`, replacing its old bytes.
/// Errors: "read PATH: REASON", naming `filename`.
std::optional<Error> readWhole(const OpenedFile& file,
                               const std::string& filename, Buffer& content);

/// A FileReader over an opened file; reading errors name `filename`.
class FdReader final : public FileReader {
 public:
  FdReader(OpenedFile file, std::string filename)
      : file_(std::move(file)), name_(std::move(filename)) {}
  Result<std::size_t> read(char* dst, std::size_t n) override;
  std::uint64_t sizeAtOpen() const override { return file_.size; }

 private:
  OpenedFile file_;
  std::string name_;
};

}  // namespace quillmark::process
