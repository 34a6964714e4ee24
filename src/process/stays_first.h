/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#pragma once

// What must stay in front of a header for a file to keep working: a
// byte-order mark, a "#!" line, and the lines a language or a tool reads
// only at the very top of a file. A line is kept only where the file's
// syntax lets the header follow it: never one that leaves a comment open.

#include <cstddef>
#include <string_view>

#include "process/comment_style.h"

namespace quillmark::process {

/// Where a file's header goes.
struct StaysFirst {
  /// Bytes at the start that stay in front of the header. A line among them
  /// that ends the file has no line end: the caller adds one.
  std::size_t length = 0;
  /// False for a file that cannot take a header at all and is left alone
  /// (a PHP file that does not begin with a bare "<?php" line).
  bool headerFits = true;
  /// The last line kept opens a comment that goes on below it
  /// ("<?xml ...?><!--"): a header behind it would land inside that
  /// comment, so the file is left alone.
  bool commentOpens = false;
  /// An Emacs -*- line at `length` opens the file's first comment, which
  /// then starts there. Emacs reads the line only at the top, so a header
  /// may not go above it either: someone else's licence in that comment is
  /// seen as such, and otherwise the file is left alone.
  bool emacsComment = false;
};

/// What stays first in `content`, a file of a type with `lead`. Allocates
/// nothing.
StaysFirst staysFirst(std::string_view content, Lead lead);

}  // namespace quillmark::process
