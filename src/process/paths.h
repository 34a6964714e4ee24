/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#pragma once

// Path cleaning, the system's length limits and the engine's open flags.

#include <fcntl.h>
#include <limits.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace quillmark::process {

#ifdef PATH_MAX
inline constexpr std::size_t kPathMax = PATH_MAX;
#else
inline constexpr std::size_t kPathMax = 1024;
#endif

#ifdef NAME_MAX
inline constexpr std::size_t kNameMax = NAME_MAX;
#else
inline constexpr std::size_t kNameMax = 255;
#endif

// Flags for a directory that only serves as the base of *at calls. O_PATH
// needs no read permission on the directory itself, only search permission.
#ifdef O_PATH
inline constexpr int kSearchFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
inline constexpr int kSearchFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

// Flags for a directory about to be listed. O_NOFOLLOW makes a directory
// swapped for a link after it was examined fail instead of leading elsewhere.
inline constexpr int kListFlags =
    O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Flags for a listed directory opened again as a base for its children.
inline constexpr int kReopenFlags = kSearchFlags | O_NOFOLLOW;

/// Cleans a path lexically: repeated "/" become one, "." elements drop out,
/// an inner ".." removes the element before it, a trailing "/" drops; the
/// empty path becomes ".".
std::string cleanPath(std::string_view path);

}  // namespace quillmark::process
