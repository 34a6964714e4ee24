/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#pragma once

// Reading the license header file: the one input that the user names and the
// tool holds whole, so it is read up to a bound.

#include <quillmark/process/error.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "process/buffer.h"
#include "process/iohandler.h"

namespace quillmark::process {

/// Far above any license header, well below a small runner's memory: a
/// header file that never ends (/dev/zero, a runaway pipe) stops here
/// instead of taking the machine's memory.
inline constexpr std::size_t kHeaderFileLimit = std::size_t{256} << 20;

/// Reads the header file at `path` whole into `content`, as a file or a pipe
/// may be read (a `<(...)` path works). Errors: "open PATH: REASON" (an
/// empty path too: "open : no such file or directory"), "read PATH:
/// REASON", and "read PATH: file too large" past `limit` bytes.
std::optional<Error> readHeaderFile(const ioHandle& io, const std::string& path,
                                    Buffer& content,
                                    std::size_t limit = kHeaderFileLimit);

/// Reads the header file at `below`, a path beneath the directory open at
/// `dirfd`, whole into `content`: the route for a header that another party
/// names (a repository's configuration), which must be a regular file
/// reached by no link out of that directory. It is opened once and read
/// through that descriptor, so the file judged is the file read. Errors,
/// naming `shown`: those of openPath, "open SHOWN: a link leads out of the
/// work tree", "read SHOWN: is a directory", "read SHOWN: not a regular
/// file" (a pipe or a device, never waited on or read), "read SHOWN: REASON"
/// and "read SHOWN: file too large" past `limit` bytes.
std::optional<Error> readHeaderFileBeneath(
    int dirfd, const char* below, const std::string& shown, Buffer& content,
    std::size_t limit = kHeaderFileLimit);

/// Why the header file's bytes `file` cannot go into the comments of every
/// file type, or nothing. Refused, naming the line: UTF-16 (a byte-order
/// mark or NUL bytes) and other text that is not UTF-8; a line end of CR
/// alone, or LF and CR LF both; a character that a language reads as a line
/// end (U+0085, U+2028, U+2029), and so ends the comment early; a control
/// character other than tab, a bidirectional control or a byte-order mark
/// past the start, which TOML, YAML or a compiler refuse in a comment. A
/// byte-order mark in front is UTF-8's and stays out of the text.
std::optional<Error> headerTextError(const std::string& path,
                                     std::string_view file);

/// The error for a header whose text, once trimmed, is empty: such a header
/// is held by every file, so a gate built on it would pass any tree.
/// Nothing when `trimmed` holds text.
std::optional<Error> blankHeaderError(const std::string& path,
                                      std::string_view trimmed);

}  // namespace quillmark::process
