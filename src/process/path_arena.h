/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#pragma once

// Where a run keeps the paths of its counted entries: every path is held
// for the whole run and handed to the caller with the outcome, so they are
// copied once into large blocks, with no allocation per path and a handful
// of frees at the end rather than one per path.

#include <quillmark/process/process.h>

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

namespace quillmark::process {

/// Filled by one thread. What keep() gives stays where it is until the
/// blocks are handed on and freed.
class PathArena {
 public:
  using Block = std::unique_ptr<char, CompactStats::FreeBlock>;
  using Blocks = std::vector<Block>;

  /// A copy of `path`. Throws std::bad_alloc when it cannot be held.
  std::string_view keep(std::string_view path);

  /// Hands the blocks over; what keep() gave lives as long as they do.
  Blocks release() {
    left_ = 0;
    return std::move(blocks_);
  }

 private:
  // One huge page: the paths are read back in the order the results
  // arrived, which is not the order they were kept in, and with small
  // pages nearly every path would cost a miss in the address translation.
  static constexpr std::size_t kBlock = 2 << 20;

  /// A block of `size` bytes, aligned to kBlock. Throws std::bad_alloc.
  static Block allocate(std::size_t size);

  Blocks blocks_;
  char* at_ = nullptr;
  std::size_t left_ = 0;
};

/// The engine's side of CompactStats.
class CompactStatsBuilder {
 public:
  /// Throws std::bad_alloc; `stats` is unchanged then.
  static void reserve(CompactStats& stats, std::size_t n) {
    stats.records_.reserve(n);
  }
  /// Adds one operation; `path` must lie in blocks given to adopt(), or to
  /// be given to it. Throws std::bad_alloc; `stats` is unchanged then.
  static void add(CompactStats& stats, Action action, std::string_view path) {
    stats.records_.push_back(CompactStats::Record{
        path.data(), static_cast<std::uint32_t>(path.size()), action});
  }
  /// Takes over the blocks the paths lie in (once).
  static void adopt(CompactStats& stats, PathArena::Blocks blocks);
};

}  // namespace quillmark::process
