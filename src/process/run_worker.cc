/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#include <algorithm>
#include <new>

#include "process/fd_budget.h"
#include "process/tree_run.h"

namespace quillmark::process {

void Run::work(std::span<Task> tasks, WorkerState& state) {
  if (!state.started) {
    // By the first task the walk holds open whatever the file access
    // shares with the workers. The walking thread, doing the work itself
    // when no worker could start, keeps the process's table.
    state.started = true;
    if (std::this_thread::get_id() != walkingThread_) {
      useOwnDescriptorTable();
    }
  }
  if (!state.provisional.empty() && reading_.whole()) {
    settleProvisional(state);
  }
  for (Task& task : tasks) {
    // An entry walked before the list was whole: by the time a worker
    // takes it, the list may say whether it is to be judged at all. The
    // walk can run far ahead of the workers.
    bool provisional = false;
    if (task.kind == Task::Kind::speculative) {
      reading_.taken();
      if (!reading_.whole()) {
        provisional = true;
      } else if (!namedInList(state, task.path, task.size)) {
        leftOut_.fetch_add(1, std::memory_order_relaxed);
        continue;
      }
    }
    Outcome outcome{Action::OperationError,
                    task.reason ? std::move(*task.reason) : std::string()};
    if (task.kind == Task::Kind::decide ||
        (task.kind == Task::Kind::speculative && !task.reason)) {
      try {
        state.path.assign(task.path, task.size);
        outcome = decideFile(state.path, task.id, state.buffer, license_,
                             options_, io_, settings_.chunkBytes, styles_);
      } catch (const std::bad_alloc&) {
        // The file fails, not the run. The reason is short enough to be
        // held without allocating.
        outcome = {Action::OperationError, "out of memory"};
      }
    } else if (task.kind == Task::Kind::listed) {
      try {
        state.path.assign(task.path, task.size);
        std::optional<Outcome> examined = examineListed(state);
        if (!examined) {
          leftOut_.fetch_add(1, std::memory_order_relaxed);
          continue;
        }
        outcome = std::move(*examined);
      } catch (const std::bad_alloc&) {
        outcome = {Action::OperationError, "out of memory"};
      }
    }
    if (provisional) {
      // Kept for now, and let go once the list is whole if it does not
      // name it.
      try {
        std::vector<std::size_t>& kept = state.provisional;
        if (kept.size() == kept.capacity()) {
          kept.reserve(std::max<std::size_t>(64, 2 * kept.size()));
        }
      } catch (const std::bad_alloc&) {
        lost_ = true;
        continue;
      }
      if (keep(state, task.path, task.size, std::move(outcome))) {
        state.provisional.push_back(state.done.size() - 1);
      }
      continue;
    }
    keep(state, task.path, task.size, std::move(outcome));
  }
}

// A result that cannot be kept is lost, and the run fails.
bool Run::keep(WorkerState& state, const char* path, std::uint32_t size,
               Outcome&& outcome) {
  KeptResults& done = state.done;
  try {
    if (settings_.beforeKeeping) {
      settings_.beforeKeeping();
    }
    std::vector<Failure>& failures = done.failures;
    if (outcome.action == Action::OperationError &&
        failures.size() == failures.capacity()) {
      failures.reserve(std::max<std::size_t>(16, 2 * failures.size()));
    }
    done.push_back(Kept{path, size, outcome.action});
    if (outcome.owner) {
      done.owners.push_back(HeaderOwner{done.size() - 1,
                                        std::move(outcome.owner->holders),
                                        std::move(outcome.owner->spdx)});
    }
  } catch (const std::bad_alloc&) {
    lost_ = true;
    return false;
  }
  if (outcome.action == Action::OperationError) {
    // Room was made above: neither the push nor the move allocates.
    done.failures.push_back(
        Failure{done.size() - 1, std::move(outcome.reason)});
  }
  return true;
}

}  // namespace quillmark::process
