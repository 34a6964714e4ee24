/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#include "process/walker.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "process/beneath.h"
#include "process/fd_budget.h"
#include "process/paths.h"

namespace quillmark::process {

Walker::Walker(const WalkFn& walkFn, std::size_t listingThreads, RootFn onRoot,
               KeepFn keepRoot, DescendFn descend)
    : walkFn_(walkFn),
      listingThreads_(listingThreads),
      onRoot_(std::move(onRoot)),
      keepRoot_(std::move(keepRoot)),
      descend_(std::move(descend)),
      maxOpen_(walkDescriptors()) {}

Walker::~Walker() {
  prefetcher_.reset();
  if (!frames_.empty()) {
    release(frames_[0]);
  }
}

std::optional<Error> Walker::run(const std::string& root) {
  struct stat st;
  if (::fstatat(AT_FDCWD, root.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    Error err = systemError("lstat", root, errno);
    return walkFn_(root, nullptr, &err);
  }
  FileInfo info{typeOfMode(st.st_mode)};
  if (!info.isDir()) {
    return walkFn_(root, &info, nullptr);
  }
  std::string clean = cleanPath(root);
  if (clean == ".") {
    path_.clear();  // children of "." are named by their names alone
  } else if (clean == "/") {
    path_.assign(1, '/');  // not = "/": GCC 12 -O3 warns falsely (-Wrestrict)
  } else {
    path_ = std::move(clean);
    path_.push_back('/');
  }
  Result<UniqueFd> fd = openWaiting([&] {
    return openPath(AT_FDCWD, root.c_str(), kListFlags, Resolve::asGiven, root);
  });
  rootBase_ = path_.size();
  if (fd) {
    if (onRoot_) {
      onRoot_(fd.value().get(), path_);
    }
    prefetcher_ = Prefetcher::make(fd.value().get(), listingThreads_);
  }
  if (auto err = enterDirectory(root, std::move(fd), Place::root)) {
    return err;
  }
  while (depth_ > 0) {
    if (auto err = visitNext()) {
      return err;
    }
  }
  return std::nullopt;
}

// Lists the directory `opened` (or reports why it could not be), makes its one
// call, and when it can be descended into pushes it as the new top frame.
// For the root, path_ already holds the prefix of its children's paths; for
// any other directory path_ is its path, and reportPath is path_.
std::optional<Error> Walker::enterDirectory(const std::string& reportPath,
                                            Result<UniqueFd> opened,
                                            Place place) {
  if (frames_.size() <= depth_) {
    frames_.emplace_back();
  }
  std::size_t index = depth_;
  Frame& frame = frames_[index];
  frame.listing.clear();
  std::optional<Error> listError;
  if (!opened) {
    listError = opened.error();
  } else {
    const int dirfd = opened.value().get();
    adopt(index, std::move(opened).value());
    listError = readDirectory(dirfd, frame.listing, buffer_, reportPath);
  }
  FileInfo info{EntryType::directory};
  auto result = walkFn_(reportPath, &info, listError ? &*listError : nullptr);
  Frame& f = frames_[index];
  if (result || listError || f.listing.entries.empty()) {
    release(f);
    return result;
  }
  f.probed = false;
  return push(index, place);
}

// Makes the call of a directory that the prefetcher listed, and pushes it
// when it has entries. Its frame holds no descriptor until one is needed.
std::optional<Error> Walker::enterListed(const std::string& reportPath,
                                         Prefetcher::Slot& slot) {
  if (frames_.size() <= depth_) {
    frames_.emplace_back();
  }
  std::size_t index = depth_;
  std::swap(frames_[index].listing, slot.listing);
  FileInfo info{EntryType::directory};
  auto result = walkFn_(reportPath, &info, nullptr);
  Frame& f = frames_[index];
  if (result || f.listing.entries.empty()) {
    return result;
  }
  f.probed = slot.probed;
  f.probeType = slot.probeType;
  f.probeId = slot.probeId;
  return push(index, Place::below);
}

std::optional<Error> Walker::push(std::size_t index, Place place) {
  if (place == Place::below) {
    path_.push_back('/');
  }
  Frame& f = frames_[index];
  f.fdError = 0;
  f.base = path_.size();
  f.next = 0;
  f.probe = true;
  f.statAll = false;
  f.inoTrusted = false;
  f.dev = 0;
  depth_ = index + 1;
  trim(index);
  letGoOfTop(index);
  if (prefetcher_) {
    requests_.clear();
    for (const Listing::Entry& e : f.listing.entries) {
      if (e.dtype == DT_DIR && path_.size() - rootBase_ + e.length < kPathMax) {
        requests_.emplace_back(path_, rootBase_);
        requests_.back().append(f.listing.name(e), e.length);
        if (descend_ && !descend_(requests_.back())) {
          requests_.pop_back();  // never listed: not worth listing ahead
        }
      }
    }
    if (!requests_.empty()) {
      prefetcher_->request(requests_);
    }
  }
  return std::nullopt;
}

std::optional<Error> Walker::visitNext() {
  std::size_t index = depth_ - 1;
  Frame& top = frames_[index];
  if (top.next == top.listing.entries.size()) {
    pop();
    return std::nullopt;
  }
  const Listing::Entry entry = top.listing.entries[top.next++];
  const char* name = top.listing.name(entry);
  path_.resize(top.base);
  path_.append(name, entry.length);

  // The listing tells most types; fstatat is needed where it does not, and
  // once per directory to learn whether its entries can be examined at all
  // (a directory that can be listed but not searched lets every fstatat
  // fail, and then each child must report its own failure).
  EntryType type = EntryType::other;
  FileId id;
  std::optional<EntryType> listed;
  if (top.probe && top.probed && top.next == 1) {
    top.probe = false;  // the prefetcher examined this first entry
    type = top.probeType;
    id = top.probeId;
    top.inoTrusted = id.ino == entry.ino;
    top.dev = id.dev;
  } else if (top.statAll || top.probe ||
             !(listed = typeOfDirent(entry.dtype))) {
    int dirfd = directoryFd(index);
    struct stat st;
    int err = 0;
    if (dirfd < 0) {
      err = frames_[index].fdError;
    } else if (::fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      err = errno;
    }
    Frame& f = frames_[index];
    if (err != 0) {
      if (err == EACCES) {
        f.statAll = true;
        f.probe = false;
      }
      Error error = systemError("lstat", path_, err);
      return walkFn_(path_, nullptr, &error);
    }
    type = typeOfMode(st.st_mode);
    id = FileId{static_cast<std::uint64_t>(st.st_dev),
                static_cast<std::uint64_t>(st.st_ino)};
    if (f.probe) {
      f.probe = false;
      f.inoTrusted = id.ino == entry.ino;
      f.dev = id.dev;
    }
    letGoOfTop(index);
  } else {
    type = *listed;
    if (top.inoTrusted) {
      id = FileId{top.dev, entry.ino};
    }
  }

  FileInfo info{type, id};
  if (!info.isDir() ||
      (descend_ && !descend_(std::string_view(path_).substr(rootBase_)))) {
    return walkFn_(path_, &info, nullptr);
  }
  return descendInto(index, name);
}

// Enters the directory the walk is at, from the prefetcher's listing, or
// opened beneath the root or in its parent, `name` in frame `index`.
std::optional<Error> Walker::descendInto(std::size_t index, const char* name) {
  if (prefetcher_) {
    if (auto slot = prefetcher_->take(path_.substr(rootBase_))) {
      return enterListed(path_, *slot);
    }
  }
  if (maxOpen_ == 1 && index > 0 && path_.size() - rootBase_ < kPathMax) {
    // Opened from the root, no link followed on the way, so that the walk
    // needs no descriptor of its parent beside the directory's own.
    const std::string relative = path_.substr(rootBase_);
    const int rootFd = frames_[0].fd.get();
    Result<UniqueFd> fd =
        openPath(rootFd, relative.c_str(), kListFlags, Resolve::beneath, path_);
    return enterDirectory(path_, std::move(fd), Place::below);
  }
  const int dirfd = directoryFd(index);
  Result<UniqueFd> fd =
      dirfd < 0
          ? Result<UniqueFd>(systemError("open", path_, frames_[index].fdError))
          : openWaiting([&] {
              return openPath(dirfd, name, kListFlags, Resolve::asGiven, path_);
            });
  return enterDirectory(path_, std::move(fd), Place::below);
}

// Gives the descriptor of frame `index`, reopening it and the frames just
// above its nearest open ancestor when it was given up. -1 when that fails;
// the frame then keeps the errno in fdError.
int Walker::directoryFd(std::size_t index) {
  Frame& frame = frames_[index];
  if (frame.fd || frame.fdError != 0) {
    return frame.fd.get();
  }
  std::size_t anchor = index;
  while (!frames_[anchor].fd) {
    --anchor;  // frame 0 keeps its descriptor for the whole walk
  }
  // Where the walk may hold one directory, it reopens only the one it needs.
  const std::size_t window = maxOpen_ > 1 ? kReopenWindow : 1;
  std::size_t first = index + 1 > window ? index + 1 - window : 0;
  first = std::max(first, anchor + 1);
  // The relative path from the anchor to frame `first` is a slice of path_:
  // each frame's name sits between its parent's base and its own.
  std::string relative(path_, frames_[anchor].base,
                       frames_[first].base - 1 - frames_[anchor].base);
  // Resolved with no link followed: a directory on the way swapped for a
  // link since it was listed must not lead the walk elsewhere.
  const int anchorFd = frames_[anchor].fd.get();
  Result<UniqueFd> opened = openWaiting([&] {
    return openPath(anchorFd, relative.c_str(), kSearchFlags, Resolve::beneath,
                    relative);
  });
  if (!opened) {
    frame.fdError = opened.error().errnum;
    return -1;
  }
  adopt(first, std::move(opened).value());
  for (std::size_t i = first + 1; i <= index; ++i) {
    std::string name(path_, frames_[i - 1].base,
                     frames_[i].base - 1 - frames_[i - 1].base);
    const int parentFd = frames_[i - 1].fd.get();
    opened = openWaiting([&] {
      return openPath(parentFd, name.c_str(), kReopenFlags, Resolve::asGiven,
                      name);
    });
    if (!opened) {
      frame.fdError = opened.error().errnum;
      trim(first);
      return -1;
    }
    adopt(i, std::move(opened).value());
  }
  trim(first);
  return frames_[index].fd.get();
}

void Walker::adopt(std::size_t index, UniqueFd fd) {
  const bool held = fd.valid();
  frames_[index].fd = std::move(fd);
  if (held) {
    ++open_;
    if (index > 0 && index < lowest_) {
      lowest_ = index;
    }
  }
}

// Gives up the descriptors of the shallowest frames below `keepFrom` (frame
// 0 excepted) until no more than maxOpen_ are held.
void Walker::trim(std::size_t keepFrom) {
  while (open_ > maxOpen_ && lowest_ < keepFrom) {
    release(frames_[lowest_]);
    ++lowest_;
  }
}

void Walker::pop() {
  release(frames_[depth_ - 1]);
  --depth_;
}

void Walker::release(Frame& frame) {
  if (frame.fd) {
    if (&frame == &frames_[0] && keepRoot_) {
      keepRoot_(std::move(frame.fd));
    }
    frame.fd.reset();
    --open_;
  }
}

// Where the walk may hold only the root, the directory it visits gives its
// descriptor up once it has been listed or examined: a worker needs it more
// than the walk, which opens it again beneath the root if it must.
void Walker::letGoOfTop(std::size_t index) {
  if (maxOpen_ > 1 || index == 0) {
    return;
  }
  release(frames_[index]);
  if (lowest_ == index) {
    lowest_ = index + 1;
  }
}

}  // namespace quillmark::process
