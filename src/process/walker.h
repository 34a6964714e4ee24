/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "process/listing.h"
#include "process/prefetcher.h"
#include "process/types.h"
#include "process/unique_fd.h"

namespace quillmark::process {

/// One walk, depth first, with an explicit stack so that the depth of the
/// tree does not bound the depth of the C++ stack. Directories are reached
/// through descriptors relative to their parents, so no path is resolved
/// twice and paths longer than the system allows still work, and none is
/// reached through a link. At most walkDescriptors() descriptors are held:
/// the shallowest ancestors give theirs up and reopen them, beneath the
/// nearest open ancestor, when needed. With one allowed, the walk holds no
/// directory but the root between its own opens.
class Walker {
 public:
  /// Given the root directory, open, and the prefix of the paths the walk
  /// builds below it, before the root's call.
  using RootFn = std::function<void(int rootFd, const std::string& prefix)>;
  /// Given the root's descriptor, the same one onRoot was given, when the
  /// walk is done with it, instead of its being closed.
  using KeepFn = std::function<void(UniqueFd rootFd)>;

  /// A walk that calls `walkFn`, listing ahead of itself on
  /// `listingThreads` threads (none when 0), and tells `onRoot` (if set)
  /// which directory it walks, handing its descriptor to `keepRoot` (if
  /// set) at the end. A directory below the root for which `descend` (if
  /// set) is false is passed to `walkFn` as an entry and never listed.
  Walker(const WalkFn& walkFn, std::size_t listingThreads, RootFn onRoot,
         KeepFn keepRoot = {}, DescendFn descend = {});
  ~Walker();
  Walker(const Walker&) = delete;
  Walker& operator=(const Walker&) = delete;

  /// Walks the tree rooted at `root`; gives the error walkFn stopped with.
  std::optional<Error> run(const std::string& root);

 private:
  // How many frames a reopen restores at once, so that climbing out of a
  // deep chain costs one long open per kReopenWindow levels, not one each.
  static constexpr std::size_t kReopenWindow = 16;

  enum class Place { root, below };

  struct Frame {
    UniqueFd fd;
    int fdError = 0;       // reopening failed: children cannot be examined
    std::size_t base = 0;  // path_ up to here names the directory, "/" added
    std::size_t next = 0;  // the next entry to visit
    bool probe = true;     // no child examined with fstatat yet
    bool statAll = false;  // the listing's types cannot be trusted
    bool probed = false;   // the lister examined the first entry already
    EntryType probeType = EntryType::other;
    FileId probeId;
    // The listing's inode numbers agree with what fstatat gives (not so on
    // every file system); dev is the directory's device.
    bool inoTrusted = false;
    std::uint64_t dev = 0;
    Listing listing;
  };

  std::optional<Error> enterDirectory(const std::string& reportPath,
                                      Result<UniqueFd> opened, Place place);
  std::optional<Error> enterListed(const std::string& reportPath,
                                   Prefetcher::Slot& slot);
  std::optional<Error> push(std::size_t index, Place place);
  std::optional<Error> visitNext();
  std::optional<Error> descendInto(std::size_t index, const char* name);
  int directoryFd(std::size_t index);
  void adopt(std::size_t index, UniqueFd fd);
  void release(Frame& frame);
  void letGoOfTop(std::size_t index);
  void trim(std::size_t keepFrom);
  void pop();

  const WalkFn& walkFn_;
  const std::size_t listingThreads_;
  const RootFn onRoot_;
  const KeepFn keepRoot_;
  const DescendFn descend_;
  const std::size_t maxOpen_;
  std::vector<Frame> frames_;  // frames_[0, depth_) are in use
  std::size_t depth_ = 0;
  std::size_t open_ = 0;    // descriptors held by frames
  std::size_t lowest_ = 1;  // frames in [1, lowest_) hold no descriptor
  std::string path_;        // path of the entry being visited
  std::unique_ptr<char[]> buffer_;
  std::unique_ptr<Prefetcher> prefetcher_;
  std::size_t rootBase_ = 0;  // path_ up to here names the root
  std::vector<std::string> requests_;
};

}  // namespace quillmark::process
