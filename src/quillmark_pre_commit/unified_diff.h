/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#pragma once

// A unified diff of one file's old and new text, as `git apply` and
// `patch -p1` read it.

#include <string>
#include <string_view>

namespace quillmark::pre_commit {

/// The name of `path` as a diff header line writes it after `side` ("a/" or
/// "b/"): as it is, or in double quotes with C escapes (octal for bytes
/// outside printable ASCII) when it holds a control character, a double
/// quote, a backslash or a byte above 0x7f; a tab follows an unquoted name
/// that holds a space, so that no tool takes part of it for a date.
std::string diffHeaderName(std::string_view side, std::string_view path);

/// The diff that turns `before` into `after`, for the file at `path`:
/// empty when they are equal, else the two header lines and one hunk with
/// up to three lines of context on each side. Lines end at LF and are
/// compared byte for byte (a CR stays part of its line); a last line
/// without LF is marked so.
std::string unifiedDiff(std::string_view path, std::string_view before,
                        std::string_view after);

}  // namespace quillmark::pre_commit
