/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "quillmark/print.h"
#include "quillmark_pre_commit/pre_commit.h"

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_DFL);
  // A write past the file-size limit (ulimit -f, LimitFSIZE=) must fail
  // that one file with EFBIG, its old content intact, not kill the run with
  // its temporary file left behind. (An ignored signal stays ignored
  // across exec: a child started later must be given the default back.)
  std::signal(SIGXFSZ, SIG_IGN);
  // Each rewritten file is created with the bits of the one it replaces,
  // which the mask would otherwise cut down (0664 to 0644 under 022).
  ::umask(0);
  std::vector<std::string> args(argv, argv + argc);
  quillmark::FdOutput err(STDERR_FILENO);
  int status = quillmark::pre_commit::runPreCommit(
      args, quillmark::standardOutput(), err);
  quillmark::standardOutput().flush();
  return status;
}
