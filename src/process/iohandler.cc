#include "process/iohandler.h"

#if defined(__linux__)
#include <sched.h>
#endif

#include <algorithm>
#include <cerrno>
#include <thread>
#include <utility>

#include "process/atomic_file.h"
#include "process/file_reader.h"
#include "process/paths.h"
#include "process/unique_fd.h"
#include "process/walker.h"

namespace quillmark::process {

std::optional<Error> ioHandler::Walk(const std::string& path,
                                     const WalkFn& walkFn) const {
  Walker walker(
      walkFn, settings_.listingThreads.value_or(listingThreads(usableCpus())));
  return walker.run(path);
}

Result<std::unique_ptr<FileReader>> ioHandler::OpenFile(
    const std::string& filename, ReadMode mode) const {
  Result<OpenedFile> opened = openForReading(filename, mode);
  if (!opened) {
    return opened.error();
  }
  return std::unique_ptr<FileReader>(
      std::make_unique<FdReader>(std::move(opened).value(), filename));
}

std::optional<Error> ioHandler::ReadFile(const std::string& filename,
                                         Buffer& content, ReadMode mode) const {
  content.clear();
  Result<OpenedFile> opened = openForReading(filename, mode);
  if (!opened) {
    return opened.error();
  }
  return readWhole(opened.value(), filename, content);
}

std::optional<Error> ioHandler::ReplaceFileContent(
    const std::string& filePath,
    std::span<const std::string_view> content) const {
  std::size_t slash = filePath.rfind('/');
  std::string_view directory;  // with its trailing "/", empty for the cwd
  std::string_view base = filePath;
  if (slash != std::string::npos) {
    directory = std::string_view(filePath).substr(0, slash + 1);
    base = std::string_view(filePath).substr(slash + 1);
  }

  // Paths are used from the working directory as they are; a path too long
  // for that is reached through a descriptor of its directory.
  UniqueFd dir;
  int dirfd = AT_FDCWD;
  std::string target = filePath;
  if (filePath.size() + kNameMax + 2 >= kPathMax) {
    std::string name =
        directory.empty() ? std::string(".") : std::string(directory);
    dir.reset(openLong(AT_FDCWD, name, kSearchFlags));
    if (!dir) {
      return wrapError("failed opening file", systemError("open", name, errno));
    }
    dirfd = dir.get();
    target.assign(base);
  }

  Result<AtomicFile> file =
      AtomicFile::create(dirfd, std::move(target), directory, 0600);
  if (!file) {
    return wrapError("failed opening file", file.error());
  }
  if (auto err = file.value().write(content)) {
    return wrapError("failed writing to file", *err);
  }
  if (auto err = file.value().close()) {
    return wrapError("failed writing to file", *err);
  }
  if (auto err = file.value().commit()) {
    return wrapError("failed deleting the file", *err);
  }
  return std::nullopt;
}

}  // namespace quillmark::process
