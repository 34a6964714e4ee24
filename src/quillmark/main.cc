/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#include <quillmark/process/process.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <new>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "quillmark/options.h"
#include "quillmark/print.h"

namespace quillmark {
namespace {

constexpr std::string_view version = "v1.2.0";

void writeStderr(std::string_view text) {
  FdOutput err(STDERR_FILENO);
  err.write(text);
}

// The local date and time that begin a fatal line, with its space.
void formatStamp(char (&stamp)[32]) {
  stamp[0] = '\0';
  std::time_t now = std::time(nullptr);
  std::tm local{};
  if (::localtime_r(&now, &local) != nullptr) {
    std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S ", &local);
  }
}

// One line on standard error, stamped with the local date and time.
int fatal(std::string_view message) {
  char stamp[32];
  formatStamp(stamp);
  std::string line = stamp;
  line += message;
  line += '\n';
  writeStderr(line);
  return 1;
}

// The fatal line for memory that ran out outside the engine, written
// without allocating any.
int fatalOutOfMemory() {
  char stamp[32];
  formatStamp(stamp);
  constexpr std::string_view kText = "cannot allocate memory\n";
  const iovec pieces[] = {{stamp, std::strlen(stamp)},
                          {const_cast<char*>(kText.data()), kText.size()}};
  ssize_t ignored = ::writev(STDERR_FILENO, pieces, 2);
  (void)ignored;
  return 1;
}

int run(const std::vector<std::string>& args) {
  ParseResult parsed = parseOptions(args);
  if (const ParserExit* exit = std::get_if<ParserExit>(&parsed)) {
    writeStderr(exit->stderrText);
    return exit->status;
  }
  if (const process::Error* error = std::get_if<process::Error>(&parsed)) {
    return fatal(error->message);
  }
  const Options& options = std::get<Options>(parsed);
  if (options.ShowVersion) {
    standardOutput().write("version: " + std::string(version) + "\n");
    standardOutput().flush();
    return 0;
  }
  process::Result<process::CompactStats> result =
      process::FilesCompact(*options.Process);
  if (!result) {
    return fatal(result.error().message);
  }
  printStats(options.Verbose, result.value(), *options.Process);
  standardOutput().flush();
  return 0;
}

}  // namespace
}  // namespace quillmark

int main(int argc, char** argv) {
  // A reader that goes away (`quillmark -v ... | head -1`) ends the process
  // at once, whatever disposition the parent left us.
  std::signal(SIGPIPE, SIG_DFL);
  // A write past the file-size limit (ulimit -f, LimitFSIZE=) must fail
  // that one file with EFBIG, its old content intact, not kill the run with
  // its temporary file left behind. (An ignored signal stays ignored
  // across exec: a child started later must be given the default back.)
  std::signal(SIGXFSZ, SIG_IGN);
  try {
    std::vector<std::string> args(argv, argv + argc);
    return quillmark::run(args);
  } catch (const std::bad_alloc&) {
    return quillmark::fatalOutOfMemory();
  }
}
