/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#include "process/path_arena.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <string>

namespace quillmark::process {

std::string_view PathArena::keep(std::string_view path) {
  if (path.empty()) {
    return {};
  }
  if (path.size() > std::numeric_limits<std::uint32_t>::max()) {
    throw std::bad_alloc();
  }
  if (path.size() > left_) {
    blocks_.reserve(blocks_.size() + 1);
    if (path.size() > kBlock / 4) {
      // A path too long to share a block gets one of its own, and the
      // block being filled stays the one to fill.
      blocks_.push_back(allocate(path.size()));
      std::memcpy(blocks_.back().get(), path.data(), path.size());
      return {blocks_.back().get(), path.size()};
    }
    blocks_.push_back(allocate(kBlock));
    at_ = blocks_.back().get();
    left_ = kBlock;
  }
  std::memcpy(at_, path.data(), path.size());
  const std::string_view kept(at_, path.size());
  at_ += path.size();
  left_ -= path.size();
  return kept;
}

PathArena::Block PathArena::allocate(std::size_t size) {
  const std::size_t rounded = (size + kBlock - 1) / kBlock * kBlock;
  Block block(static_cast<char*>(std::aligned_alloc(kBlock, rounded)));
  if (!block) {
    throw std::bad_alloc();
  }
  // Only a hint: without huge pages the block works all the same.
  ::madvise(block.get(), rounded, MADV_HUGEPAGE);
  return block;
}

void CompactStats::FreeBlock::operator()(char* block) const noexcept {
  std::free(block);
}

void CompactStatsBuilder::adopt(CompactStats& stats, PathArena::Blocks blocks) {
  stats.blocks_ = std::move(blocks);
}

CompactStats::CompactStats() = default;
CompactStats::~CompactStats() = default;
CompactStats::CompactStats(CompactStats&&) noexcept = default;
CompactStats& CompactStats::operator=(CompactStats&&) noexcept = default;

Stats CompactStats::toStats() const {
  Stats stats;
  stats.Operations.reserve(records_.size());
  for (const Record& r : records_) {
    stats.Operations.push_back(
        Operation{r.action, std::string(r.path, r.path + r.size)});
  }
  stats.ElapsedMs = ElapsedMs;
  stats.Failures = Failures;
  stats.Owners = Owners;
  return stats;
}

}  // namespace quillmark::process
