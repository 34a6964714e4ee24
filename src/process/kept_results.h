/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#pragma once

// Where a worker keeps its results until the run ends, in blocks of its own
// that are given back one by one as the run's outcome takes them.

#include <quillmark/process/process.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

namespace quillmark::process {

// One result as a worker keeps it until the run ends: as compact as the
// run's outcome holds it, the path in the run's arena.
struct Kept {
  const char* path;
  std::uint32_t size;
  Action action;
};
static_assert(sizeof(Kept) <= 16);

// The results of one worker, in the order it reached them, with the reasons
// of its failures apart (each indexed among this worker's results). They
// lie in blocks mapped from the system one by one, which never move and each
// go back to it as soon as its results have joined the run's outcome, so
// that the results are not held twice over at the end. (Blocks from the
// allocator could stay in the worker's heap until the process ends.)
class KeptResults {
 public:
  KeptResults() = default;
  KeptResults(KeptResults&&) noexcept = default;
  KeptResults& operator=(KeptResults&&) noexcept = default;

  std::size_t size() const { return size_; }

  /// The size a result is marked with once it is found not to belong to
  /// the run's outcome after all: drain() hands it on all the same.
  static constexpr std::uint32_t kDropped = static_cast<std::uint32_t>(-1);

  /// The result kept `i`th.
  Kept& operator[](std::size_t i) {
    return blocks_[i / kPerBlock].get()[i % kPerBlock];
  }

  /// Keeps `k`. Throws std::bad_alloc when it cannot.
  void push_back(const Kept& k) {
    const std::size_t at = size_ % kPerBlock;
    if (at == 0) {
      blocks_.reserve(blocks_.size() + 1);
      void* mapped = ::mmap(nullptr, kBlockBytes, PROT_READ | PROT_WRITE,
                            MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (mapped == MAP_FAILED) {
        throw std::bad_alloc();
      }
      blocks_.emplace_back(static_cast<Kept*>(mapped));
    }
    blocks_.back().get()[at] = k;
    ++size_;
  }

  /// Hands every result to `take`, oldest first, letting each block go once
  /// its results are taken.
  template <class Take>
  void drain(Take&& take) {
    for (std::size_t b = 0; b < blocks_.size(); ++b) {
      const std::size_t n = std::min(kPerBlock, size_ - b * kPerBlock);
      for (std::size_t i = 0; i < n; ++i) {
        take(blocks_[b].get()[i]);
      }
      blocks_[b].reset();
    }
    blocks_.clear();
    size_ = 0;
  }

  /// Hands every result to the run's outcome, after those it holds, with
  /// its reason and owner; those marked kDropped are left out. Room for
  /// all of them must have been made: nothing allocates.
  void appendTo(CompactStats& stats);

  std::vector<Failure> failures;
  std::vector<HeaderOwner> owners;  // indexed as the failures are
  std::size_t dropped = 0;          // results marked kDropped

 private:
  void appendKeptTo(CompactStats& stats);

  static constexpr std::size_t kBlockBytes = std::size_t{1} << 20;
  static constexpr std::size_t kPerBlock = kBlockBytes / sizeof(Kept);

  struct Unmap {
    void operator()(Kept* block) const noexcept {
      ::munmap(block, kBlockBytes);
    }
  };

  std::vector<std::unique_ptr<Kept, Unmap>> blocks_;
  std::size_t size_ = 0;
};

}  // namespace quillmark::process
