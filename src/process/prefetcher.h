/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "process/listing.h"
#include "process/types.h"
#include "process/unique_fd.h"

namespace quillmark::process {

/// Lists directories ahead of the walk on a few threads of its own, so that
/// the walking thread, which every worker waits on, spends its time on the
/// walk's calls and not on listing. A directory is opened beneath the root
/// without following any link, as the walk itself would reach it. Only a
/// listing made without any failure is handed over; on any failure the walk
/// lists the directory itself, so every error it reports is its own.
class Prefetcher {
 public:
  struct Slot {
    Listing listing;
    bool ok = false;      // listed without failure
    bool probed = false;  // the first entry was examined
    EntryType probeType = EntryType::other;
    FileId probeId;
    bool done = false;  // under the lock
    bool queued = true;
  };

  /// A prefetcher on `threads` threads below the directory open at
  /// `rootFd`. Null when `threads` is 0 or the system cannot open without
  /// following links.
  static std::unique_ptr<Prefetcher> make(int rootFd, std::size_t threads);

  Prefetcher(const Prefetcher&) = delete;
  Prefetcher& operator=(const Prefetcher&) = delete;
  ~Prefetcher();

  /// Asks for the directories `relatives` (paths below the root, in walk
  /// order) to be listed before the ones asked for earlier.
  void request(const std::vector<std::string>& relatives);

  /// The listing of `relative` when one was made without failure; waits for
  /// one being made. Null otherwise, and the caller lists it itself.
  std::unique_ptr<Slot> take(const std::string& relative);

 private:
  using Entry = std::pair<const std::string, std::unique_ptr<Slot>>;
  // Listings made but not yet taken, at most: enough that the listers stay
  // ahead of the walk through a run of small directories.
  static constexpr std::size_t kMaxAhead = 1024;

  Prefetcher(UniqueFd rootFd, std::size_t threads);
  /// Queues those of `relatives` not queued or listed yet; gives how many.
  std::size_t queueLocked(const std::vector<std::string>& relatives);
  void run();
  void list(const std::string& relative, Slot& slot,
            std::unique_ptr<char[]>& buffer);

  UniqueFd rootFd_;
  std::mutex mutex_;
  std::condition_variable work_;
  std::condition_variable done_;
  std::deque<Entry*> queue_;  // the next to list first
  std::unordered_map<std::string, std::unique_ptr<Slot>> slots_;
  std::vector<std::thread> threads_;
  bool stop_ = false;
  std::size_t idle_ = 0;  // listers waiting for work
};

}  // namespace quillmark::process
