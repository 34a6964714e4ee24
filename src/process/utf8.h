/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#pragma once

// UTF-8 as the engine and the programs read it: one decoder, so that a
// header text the engine takes and a name a program prints are told apart
// from bytes that are not UTF-8 by the same rules.

#include <cstddef>
#include <string_view>

namespace quillmark::process {

/// Decodes one UTF-8 sequence at the start of `s` into `cp`, with the strict
/// rules of the standard (no overlong forms, no surrogates, nothing above
/// U+10FFFF). Gives its length, or 0 when `s` starts with no valid sequence.
std::size_t decodeCodePoint(std::string_view s, char32_t& cp);

}  // namespace quillmark::process
