/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#pragma once

// How quillmark-check writes a text into the formats it reports in: JSON
// strings, base64 for bytes that are not UTF-8, and GitHub workflow
// commands.

#include <string>
#include <string_view>

namespace quillmark::check {

/// `bytes` as a JSON string, quotes included. Bytes that are not valid UTF-8
/// become U+FFFD; the caller carries such a text's bytes some other way.
std::string jsonString(std::string_view bytes);

/// True when `bytes` is valid UTF-8 (no overlong forms, no surrogates).
bool validUtf8(std::string_view bytes);

/// `bytes` in standard base64, with padding.
std::string base64(std::string_view bytes);

/// `text` escaped for the data part of a GitHub workflow command, and for
/// one of its properties, so that no name can end the command early or
/// start another.
std::string githubData(std::string_view text);
std::string githubProperty(std::string_view text);

}  // namespace quillmark::check
