/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#include "process/kept_results.h"

#include <utility>

#include "process/path_arena.h"

namespace quillmark::process {

void KeptResults::appendTo(CompactStats& stats) {
  if (dropped > 0) {
    appendKeptTo(stats);
    return;
  }
  const std::size_t base = stats.size();
  for (Failure& f : failures) {
    stats.Failures.push_back(Failure{base + f.Operation, std::move(f.Reason)});
  }
  failures.clear();
  for (HeaderOwner& o : owners) {
    o.Operation += base;
    stats.Owners.push_back(std::move(o));
  }
  std::vector<HeaderOwner>().swap(owners);  // its memory, too
  drain([&](const Kept& k) {
    CompactStatsBuilder::add(stats, k.action, {k.path, k.size});
  });
}

// For results some of which were let go: the others close up, their
// reasons and owners with them.
void KeptResults::appendKeptTo(CompactStats& stats) {
  std::size_t old = 0;  // the result's place among the worker's
  std::size_t f = 0;
  std::size_t o = 0;
  drain([&](const Kept& k) {
    const bool kept = k.size != KeptResults::kDropped;
    const std::size_t now = stats.size();
    for (; f < failures.size() && failures[f].Operation == old; ++f) {
      if (kept) {
        stats.Failures.push_back(Failure{now, std::move(failures[f].Reason)});
      }
    }
    for (; o < owners.size() && owners[o].Operation == old; ++o) {
      if (kept) {
        owners[o].Operation = now;
        stats.Owners.push_back(std::move(owners[o]));
      }
    }
    if (kept) {
      CompactStatsBuilder::add(stats, k.action, {k.path, k.size});
    }
    ++old;
  });
  failures.clear();
  std::vector<HeaderOwner>().swap(owners);
  dropped = 0;
}

}  // namespace quillmark::process
