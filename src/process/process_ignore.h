/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quillmark::process {

/// True when the extension of `path` (from the last "." of its last element,
/// the dot included; empty when there is none) is not one of `extensions`,
/// compared byte for byte.
bool shouldIgnoreExtension(std::string_view path,
                           const std::vector<std::string>& extensions);

/// True when some entry of `ignorePaths`, split at "/", equals a run of
/// consecutive whole segments of `path` split the same way.
bool shouldIgnorePath(std::string_view path,
                      const std::vector<std::string>& ignorePaths);

}  // namespace quillmark::process
