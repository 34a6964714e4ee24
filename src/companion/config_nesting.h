/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#pragma once

// How deeply a configuration file nests, told from its text alone: the TOML
// parser recurses once per level of tables, arrays, inline tables and
// dotted keys, so a file must be measured before the parser sees it.

#include <cstddef>
#include <optional>
#include <string_view>

namespace quillmark::companion {

/// The line where `text` first nests deeper than `limit` levels, counted as
/// the parser nests: the dotted parts of a table header and of a key, each
/// array and inline table; what strings and comments hold is no level.
/// Nothing when it does not. Linear in the text; where TOML that is not
/// valid leaves it to guess, it counts more, never fewer.
std::optional<std::size_t> lineNestedPast(std::string_view text,
                                          std::size_t limit);

}  // namespace quillmark::companion
