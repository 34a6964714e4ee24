/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "quillmark/print.h"
#include "quillmark_check/check.h"

int main(int argc, char** argv) {
  // A reader that goes away (`quillmark-check ... | head`) ends the process.
  std::signal(SIGPIPE, SIG_DFL);
  // A write past the file-size limit (ulimit -f, LimitFSIZE=) must fail
  // that one file with EFBIG, its old content intact, not kill the run with
  // its temporary file left behind. (An ignored signal stays ignored
  // across exec: a child started later must be given the default back.)
  std::signal(SIGXFSZ, SIG_IGN);
  std::vector<std::string> args(argv, argv + argc);
  quillmark::FdOutput err(STDERR_FILENO);
  int status =
      quillmark::check::runCheck(args, quillmark::standardOutput(), err);
  quillmark::standardOutput().flush();
  return status;
}
