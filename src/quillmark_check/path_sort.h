/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#pragma once

// The order a report prints its files in: by path, byte by byte.

#include <cstddef>
#include <span>

#include "quillmark_check/report.h"

namespace quillmark::check {

/// Sorts `entries` by path as `std::string_view`'s `<` orders them (entries
/// with equal paths in no particular order): cut into `parts` pieces, each
/// but the first sorted on a thread of its own (or here, when no thread can
/// be started), then neighbours merged pairwise, side by side, until one is
/// left.
void sortByPath(std::span<Entry> entries, std::size_t parts);

/// sortByPath in as many pieces as there are CPUs to run them, none smaller
/// than kMinPiece entries: by the time the report is sorted the run has
/// ended and its workers' CPUs are idle.
void sortByPath(std::span<Entry> entries);

inline constexpr std::size_t kMinPiece = 32 * 1024;

}  // namespace quillmark::check
