/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

// Checks a source tree for licence headers with the quillmark engine and
// prints how many files fell into each outcome. Nothing is rewritten: adding
// and replacing stay off, so this is a read-only check fit for CI.
//
//   app HEADER-FILE ROOT EXTENSION...
//
// Exits 0 when every selected file carries the header, 1 when some do not or
// could not be read, 2 on bad arguments or an unreadable header file.

#include <quillmark/quillmark.h>

#include <cstdio>
#include <string>

namespace qp = quillmark::process;

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s header-file root extension...\n", argv[0]);
    return 2;
  }
  qp::Options options;
  options.LicensePath = argv[1];
  options.Path = argv[2];
  for (int i = 3; i < argc; ++i) options.Extensions.push_back(std::string(".") + argv[i]);

  qp::Result<qp::Stats> result = qp::Files(options);
  if (!result) {
    std::fprintf(stderr, "%s\n", result.error().message.c_str());
    return 2;
  }

  int ok = 0, missing = 0, different = 0, failed = 0;
  for (const qp::Operation& op : result.value().Operations) {
    switch (op.Action) {
      case qp::Action::LicenseOk: ++ok; break;
      case qp::Action::SkippedAdd: ++missing; std::printf("no header: %s\n", op.Path.c_str()); break;
      case qp::Action::SkippedReplace: ++different; std::printf("other header: %s\n", op.Path.c_str()); break;
      default: ++failed; std::printf("failed: %s\n", op.Path.c_str()); break;
    }
  }
  std::printf("%d ok, %d without header, %d with another header, %d failed\n", ok, missing,
              different, failed);
  return missing + different + failed == 0 ? 0 : 1;
}
