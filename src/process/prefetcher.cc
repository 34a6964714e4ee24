/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#include "process/prefetcher.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <new>
#include <system_error>

#include "process/beneath.h"
#include "process/fd_budget.h"
#include "process/paths.h"

namespace quillmark::process {

std::unique_ptr<Prefetcher> Prefetcher::make(int rootFd, std::size_t threads) {
  // Without openat2 each open would cost a call per component: then the
  // walk lists everything itself.
  if (threads == 0 || !haveOpenat2()) {
    return nullptr;
  }
  // A file of its own, not a duplicate: threads opening relative to one
  // open file contend on its reference count.
  Result<UniqueFd> fd =
      openPath(rootFd, ".", kSearchFlags, Resolve::asGiven, ".");
  if (!fd) {
    return nullptr;
  }
  return std::unique_ptr<Prefetcher>(
      new Prefetcher(std::move(fd).value(), threads));
}

Prefetcher::Prefetcher(UniqueFd rootFd, std::size_t threads)
    : rootFd_(std::move(rootFd)) {
  for (std::size_t i = 0; i < threads; ++i) {
    try {
      threads_.emplace_back([this] { run(); });
    } catch (const std::system_error&) {
      break;  // fewer helpers; the walk lists the rest itself
    } catch (const std::bad_alloc&) {
      break;
    }
  }
}

Prefetcher::~Prefetcher() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
    work_.notify_all();
  }
  for (std::thread& t : threads_) {
    t.join();
  }
}

// Called by the walking thread, which every worker waits on: it wakes a
// lister only for work that none of them has queued already (a lister
// queues the subdirectories of what it lists itself) and only when one is
// asleep, since a wake-up costs the waker a system call.
void Prefetcher::request(const std::vector<std::string>& relatives) {
  std::unique_lock lock(mutex_);
  const std::size_t fresh = queueLocked(relatives);
  if (fresh == 0 || idle_ == 0) {
    return;
  }
  if (fresh == 1) {
    work_.notify_one();
  } else {
    work_.notify_all();
  }
}

std::unique_ptr<Prefetcher::Slot> Prefetcher::take(
    const std::string& relative) {
  std::unique_lock lock(mutex_);
  auto it = slots_.find(relative);
  if (it == slots_.end()) {
    return nullptr;
  }
  if (it->second->queued) {
    queue_.erase(std::find(queue_.begin(), queue_.end(), &*it));
    slots_.erase(it);
    return nullptr;
  }
  // Listers add slots while we wait, and a rehash moves iterators, not
  // elements: wait on the slot itself, then find it again.
  Slot* slot = it->second.get();
  done_.wait(lock, [&] { return slot->done; });
  it = slots_.find(relative);
  std::unique_ptr<Slot> owned = std::move(it->second);
  slots_.erase(it);
  return owned->ok ? std::move(owned) : nullptr;
}

std::size_t Prefetcher::queueLocked(const std::vector<std::string>& relatives) {
  std::size_t queued = 0;
  for (auto it = relatives.rbegin(); it != relatives.rend(); ++it) {
    if (slots_.size() >= kMaxAhead) {
      continue;
    }
    auto [slot, fresh] = slots_.try_emplace(*it);
    if (fresh) {
      slot->second = std::make_unique<Slot>();
      queue_.push_front(&*slot);
      ++queued;
    }
  }
  return queued;
}

// Lists what is queued, and queues the subdirectories of what it lists
// in front, so that listing runs ahead of the walk in the walk's order.
void Prefetcher::run() {
  useOwnDescriptorTable();  // the root is open by now
  std::unique_ptr<char[]> buffer;
  std::vector<std::string> children;
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    work_.wait(lock, [&] { return stop_ || !queue_.empty(); });
    --idle_;
    if (stop_) {
      return;
    }
    Entry* entry = queue_.front();
    queue_.pop_front();
    Slot& slot = *entry->second;
    slot.queued = false;
    const std::string& relative = entry->first;
    lock.unlock();
    list(relative, slot, buffer);
    children.clear();
    if (slot.ok) {
      for (const Listing::Entry& e : slot.listing.entries) {
        if (e.dtype == DT_DIR && relative.size() + 1 + e.length < kPathMax) {
          children.emplace_back(relative).append(1, '/').append(
              slot.listing.name(e), e.length);
        }
      }
    }
    lock.lock();
    slot.done = true;
    done_.notify_all();
    if (!children.empty()) {
      queueLocked(children);
      work_.notify_all();
    }
  }
}

void Prefetcher::list(const std::string& relative, Slot& slot,
                      std::unique_ptr<char[]>& buffer) {
  // A failure is the walk's to report: it lists the directory itself.
  Result<UniqueFd> opened = openPath(rootFd_.get(), relative.c_str(),
                                     kListFlags, Resolve::beneath, relative);
  if (!opened) {
    return;
  }
  const UniqueFd& fd = opened.value();
  if (readDirectory(fd.get(), slot.listing, buffer, relative)) {
    return;
  }
  slot.ok = true;
  if (!slot.listing.entries.empty()) {
    struct stat st;
    const char* first = slot.listing.name(slot.listing.entries[0]);
    if (::fstatat(fd.get(), first, &st, AT_SYMLINK_NOFOLLOW) == 0) {
      slot.probed = true;
      slot.probeType = typeOfMode(st.st_mode);
      slot.probeId = FileId{static_cast<std::uint64_t>(st.st_dev),
                            static_cast<std::uint64_t>(st.st_ino)};
    }
  }
}

}  // namespace quillmark::process
