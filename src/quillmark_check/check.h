/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#pragma once

// quillmark-check: judges a tree as quillmark does, writes nothing, and ends
// with a status a CI job can act on.

#include <string>
#include <string_view>
#include <vector>

#include "quillmark/print.h"
#include "quillmark_check/encodings.h"

namespace quillmark::check {

/// Runs the whole program on `args` (program name first), writing results to
/// `out` and usage errors to `err`; gives the exit status.
int runCheck(const std::vector<std::string>& args, Output& out, Output& err);

}  // namespace quillmark::check
