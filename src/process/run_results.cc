/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#include <algorithm>
#include <new>

#include "process/tree_run.h"

namespace quillmark::process {

// A worker's last act: its results go to the run, in the order the
// workers end. Moving them allocates nothing.
void Run::finish(WorkerState& state) {
  // The list is whole by now: the run reads it before its last tasks.
  settleProvisional(state);
  finished_[nextFinished_.fetch_add(1)] = std::move(state.done);
}

// Joins the results, once every worker has ended: those of the work done
// on this thread (when no worker could start), then each worker's in the
// order they ended.
CompactStats Run::collect() {
  // Work done on this thread, when no worker could start, is settled
  // here: no worker's end settles it.
  settleProvisional(pool_.inlineState());
  CompactStats stats;
  std::size_t failures = pool_.inlineState().done.failures.size();
  std::size_t owners = pool_.inlineState().done.owners.size();
  for (std::size_t i = 0; i < nextFinished_; ++i) {
    failures += finished_[i].failures.size();
    owners += finished_[i].owners.size();
  }
  try {
    CompactStatsBuilder::reserve(stats, files_);
    stats.Failures.reserve(failures);
    stats.Owners.reserve(owners);
  } catch (const std::bad_alloc&) {
    lost_ = true;
    return stats;
  }
  pool_.inlineState().done.appendTo(stats);
  for (std::size_t i = 0; i < nextFinished_; ++i) {
    finished_[i].appendTo(stats);
  }
  return stats;
}

}  // namespace quillmark::process
