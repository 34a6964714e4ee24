/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#pragma once

// The decision on one file: whether it holds the header, carries another
// licence or none, and its rewrite where the options ask for it.

#include <quillmark/process/process.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "process/buffer.h"
#include "process/file_rules.h"
#include "process/iohandler.h"

namespace quillmark::process {

/// What one task decided: the action, and for a failure the text of the
/// error behind it. Successes carry an empty reason, which costs no
/// allocation.
struct Outcome {
  Action action = Action::OperationError;
  std::string reason;
  /// Whose the file's first comment is, when it was read as a licence
  /// header (in comment styles).
  std::optional<LicenceOwner> owner = {};
};

/// The failure `error` stands for.
Outcome failed(const Error& error);

/// Decides on a content held whole and rewrites the file where the options
/// ask for it. `header` is the run's header, trimmed once for the run.
Outcome decideContent(const std::string& filePath, std::string_view fileContent,
                      std::string_view header, const Options& options,
                      const ioHandle& io);

/// decideContent for a run in comment styles, by `rules`, for a file of
/// `style`.
Outcome decideStyledContent(const std::string& filePath,
                            std::string_view fileContent,
                            const std::optional<FileStyle>& style,
                            const StyleRules& rules, const Options& options,
                            const ioHandle& io);

/// Opens the file the walk listed as `listed`, reads it into the worker's
/// `buffer` (given `bufferBytes` of room when memory allows, whatever the
/// header) or through windows of it when larger, and decides. `header` is
/// the run's, trimmed once for the run; with `styles`, the file is judged
/// in its comment style by them instead. Throws std::bad_alloc only when
/// not even a small buffer is to be had.
Outcome decideFile(const std::string& path, const FileId& listed,
                   Buffer& buffer, std::string_view header,
                   const Options& options, const ioHandle& io,
                   std::size_t bufferBytes, const StyleRules* styles = nullptr);

}  // namespace quillmark::process
