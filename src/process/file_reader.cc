#include "process/file_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "process/paths.h"

namespace quillmark::process {

Result<OpenedFile> openForReading(const std::string& filename, ReadMode mode) {
  int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY;
  if (mode == ReadMode::regularOnly) {
    // Opening a named pipe must not wait for a writer.
    flags |= O_NONBLOCK;
  }
  OpenedFile file;
  file.fd.reset(openLong(AT_FDCWD, filename, flags));
  if (!file.fd) {
    return systemError("open", filename, errno);
  }
  struct stat st;
  if (::fstat(file.fd.get(), &st) != 0) {
    return systemError("read", filename, errno);
  }
  file.regular = S_ISREG(st.st_mode);
  if (mode == ReadMode::regularOnly && !file.regular) {
    if (S_ISDIR(st.st_mode)) {
      return systemError("read", filename, EISDIR);
    }
    return makeError("read " + filename + ": not a regular file");
  }
  if (file.regular && st.st_size > 0) {
    file.size = static_cast<std::uint64_t>(st.st_size);
  }
  return file;
}

std::optional<Error> readWhole(const OpenedFile& file,
                               const std::string& filename, Buffer& content) {
  content.clear();
  // Ask for one byte more than the file holds: a short read then shows the
  // end, and a file read whole costs one read call.
  const std::size_t expected = static_cast<std::size_t>(file.size);
  std::size_t size = 0;
  content.reserve(file.regular ? expected + 1 : 64 * 1024);
  for (;;) {
    if (size == content.capacity()) {
      content.resize(size);
      content.reserve(size + size / 2 + 4096);
    }
    std::size_t want = content.capacity() - size;
    ssize_t n = ::read(file.fd.get(), content.data() + size, want);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      int err = errno;
      content.clear();
      return systemError("read", filename, err);
    }
    if (n == 0) {
      break;
    }
    size += static_cast<std::size_t>(n);
    if (file.regular && static_cast<std::size_t>(n) < want &&
        size >= expected) {
      break;
    }
  }
  content.resize(size);
  return std::nullopt;
}

Result<std::size_t> FdReader::read(char* dst, std::size_t n) {
  for (;;) {
    ssize_t got = ::read(file_.fd.get(), dst, n);
    if (got >= 0) {
      return static_cast<std::size_t>(got);
    }
    if (errno != EINTR) {
      return systemError("read", name_, errno);
    }
  }
}

}  // namespace quillmark::process
