/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#include <new>

#include "process/paths.h"
#include "process/tree_run.h"

namespace quillmark::process {

// The run over a sorted list: the root is walked as by any run, only
// where a listed path lies, and each listed entry the walk reaches is
// selected and judged as a walked one, its type and identity taken from
// its directory's listing. What the walk cannot tell of a listed path
// (that it is gone, that a directory on its way is a link or cannot be
// listed) is left to the path's own look afterwards, so that the report
// is the one the list would give looked up path by path.
//
// The list is read on a thread of its own while the walk starts: git
// spends a good part of its time reading its index before it writes a
// path. Until the list is whole, the walk goes everywhere and its
// selected entries are judged all the same, each outcome kept only once
// the list is found to name it.
//
// A run that writes reads the list whole first: a file the list leaves
// out is never touched.
std::optional<Error> Run::walkListed() {
  reading_.start(*options_.ListedFrom, options_.Add || options_.Replace,
                 settings_.afterListRead);
  // Below the root, the walk names an entry this prefix and its path
  // beneath the root.
  rootPrefix_ = cleanPath(options_.Path);
  if (rootPrefix_ == ".") {
    rootPrefix_.clear();
  } else if (rootPrefix_ != "/") {
    rootPrefix_.push_back('/');
  }
  const std::optional<Error> stopped = io_.WalkPruned(
      options_.Path,
      [this](const std::string& path, const FileInfo* info, const Error* err) {
        return onListedEntry(path, info, err);
      },
      [this](std::string_view below) {
        return !reading_.whole() ||
               reading_.index().holdsBelow(below, walkCursor_);
      });
  if (!reading_.finish()) {
    lost_ = true;
  }
  if (stopped) {
    return stopped;
  }
  if (lost_) {
    return outOfMemory();
  }
  settleSpeculated();
  const ListedIndex& index = reading_.index();
  std::string listed;
  for (std::size_t i = 0; i < index.size(); ++i) {
    if (!reached_[i]) {
      listed.assign(options_.ListedPrefix).append(index[i]);
      handOut(listed);
    }
  }
  return std::nullopt;
}

// The walk callback of a list run. Failures are left to the listed
// path's own look, which reports them as a list run does.
std::optional<Error> Run::onListedEntry(const std::string& path,
                                        const FileInfo* info,
                                        const Error* err) {
  if (err != nullptr || info == nullptr || path == options_.Path ||
      path.size() <= rootPrefix_.size() ||
      path.compare(0, rootPrefix_.size(), rootPrefix_) != 0) {
    return std::nullopt;
  }
  if (!reading_.whole()) {
    return onSpeculativeEntry(path, *info);
  }
  try {
    settleSpeculated();
  } catch (const std::bad_alloc&) {
    lost_ = true;
    return outOfMemory();
  }
  const std::size_t at = reading_.index().find(
      std::string_view(path).substr(rootPrefix_.size()), walkCursor_);
  if (at == ListedIndex::npos) {
    return std::nullopt;
  }
  reached_[at] = true;
  return onEntry(path, info, nullptr);
}

// An entry walked before the list is whole: judged, if selected, as if
// the list named it. Whether it does is settled once the list is whole.
std::optional<Error> Run::onSpeculativeEntry(const std::string& path,
                                             const FileInfo& info) {
  // Entries left out are kept until the list is whole, and no worker
  // takes them: past a bound (an ignored tree of other files, say), the
  // walk waits for the list itself.
  const std::size_t lead = settings_.speculativeLead;
  reading_.pace(speculated_.size() - reading_.handedSoFar(), lead,
                kLeftOutPerLead * lead, settings_.beforeWaitingForList);
  if (reading_.whole()) {
    return onListedEntry(path, &info, nullptr);
  }
  try {
    std::string_view kept;
    switch (pick(path, info.type)) {
      case Pick::leaveOut:
        kept = speculatedPaths_.keep(path);
        break;
      case Pick::notRegular:
        kept = submit(path, Task::Kind::speculative, {},
                      std::make_unique<std::string>("not a regular file"));
        reading_.handed();
        break;
      case Pick::decide:
        kept = submit(path, Task::Kind::speculative, info.id, nullptr);
        reading_.handed();
        break;
    }
    speculated_.push_back(kept.substr(rootPrefix_.size()));
  } catch (const std::bad_alloc&) {
    lost_ = true;
    return outOfMemory();
  }
  return std::nullopt;
}

// Once the list is whole, on the walking thread: the listed paths the
// walk reached before then.
void Run::settleSpeculated() {
  if (settled_) {
    return;
  }
  const ListedIndex& index = reading_.index();
  reached_.assign(index.size(), false);
  settled_ = true;
  for (const std::string_view path : speculated_) {
    const std::size_t at = index.find(path, walkCursor_);
    if (at != ListedIndex::npos) {
      reached_[at] = true;
    }
  }
  std::vector<std::string_view>().swap(speculated_);
}

// Whether the list, read whole, names the entry at `path`. A lookup
// that cannot get memory for its keys loses the outcome, and the run.
bool Run::namedInList(WorkerState& state, const char* path,
                      std::uint32_t size) {
  const std::string_view below =
      std::string_view(path, size).substr(rootPrefix_.size());
  try {
    return reading_.index().find(below, state.cursor) != ListedIndex::npos;
  } catch (const std::bad_alloc&) {
    lost_ = true;
    return false;
  }
}

// The outcomes a worker kept before the list was whole, let go once it
// is if it does not name them.
void Run::settleProvisional(WorkerState& state) {
  for (const std::size_t i : state.provisional) {
    Kept& kept = state.done[i];
    if (!namedInList(state, kept.path, kept.size)) {
      kept.size = KeptResults::kDropped;
      ++state.done.dropped;
      leftOut_.fetch_add(1, std::memory_order_relaxed);
    }
  }
  std::vector<std::size_t>().swap(state.provisional);
}

}  // namespace quillmark::process
