/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#include "quillmark_check/path_sort.h"

#include <algorithm>
#include <system_error>
#include <thread>
#include <vector>

#include "process/budget.h"

namespace quillmark::check {

namespace {

bool byPath(const Entry& a, const Entry& b) { return a.path < b.path; }

// Runs `work` on a thread of its own, or here when no thread can be had:
// a sort that cannot spread out still ends sorted.
template <typename Work>
void spawn(std::vector<std::jthread>& threads, Work work) {
  try {
    threads.emplace_back(work);
  } catch (const std::system_error&) {
    work();
  }
}

}  // namespace

void sortByPath(std::span<Entry> entries, std::size_t parts) {
  parts = std::clamp<std::size_t>(parts, 1,
                                  std::max<std::size_t>(entries.size(), 1));
  // The pieces' bounds: piece i is [bounds[i], bounds[i + 1]).
  std::vector<std::size_t> bounds(parts + 1);
  for (std::size_t i = 0; i <= parts; ++i) {
    bounds[i] = entries.size() * i / parts;
  }
  const auto at = [&](std::size_t i) { return entries.begin() + bounds[i]; };
  {
    std::vector<std::jthread> threads;
    for (std::size_t i = 1; i < parts; ++i) {
      spawn(threads, [&at, i] { std::sort(at(i), at(i + 1), byPath); });
    }
    std::sort(at(0), at(1), byPath);
  }
  // Merges neighbouring pieces, pairs side by side, until one is left.
  for (std::size_t width = 1; width < parts; width *= 2) {
    std::vector<std::jthread> threads;
    for (std::size_t first = 0; first + width < parts; first += 2 * width) {
      const std::size_t last = std::min(first + 2 * width, parts);
      spawn(threads, [&at, first, width, last] {
        std::inplace_merge(at(first), at(first + width), at(last), byPath);
      });
    }
  }
}

void sortByPath(std::span<Entry> entries) {
  const std::size_t pieces = entries.size() / kMinPiece;
  sortByPath(entries,
             std::min(process::usableCpus(), std::max<std::size_t>(pieces, 1)));
}

}  // namespace quillmark::check
