#include "process/iohandler.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

#if defined(__linux__)
#include <linux/openat2.h>
#include <sched.h>
#include <sys/syscall.h>
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quillmark::process {

namespace {

#ifdef PATH_MAX
constexpr std::size_t kPathMax = PATH_MAX;
#else
constexpr std::size_t kPathMax = 1024;
#endif

#ifdef NAME_MAX
constexpr std::size_t kNameMax = NAME_MAX;
#else
constexpr std::size_t kNameMax = 255;
#endif

#ifdef IOV_MAX
constexpr int kIovMax = IOV_MAX < 64 ? IOV_MAX : 64;
#else
constexpr int kIovMax = 16;
#endif

// Flags for a directory that only serves as the base of *at calls. O_PATH
// needs no read permission on the directory itself, only search permission.
#ifdef O_PATH
constexpr int kSearchFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int kSearchFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

// Flags for a directory about to be listed. O_NOFOLLOW makes a directory
// swapped for a link after it was examined fail instead of leading elsewhere.
constexpr int kListFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Flags for a listed directory opened again as a base for its children.
constexpr int kReopenFlags = kSearchFlags | O_NOFOLLOW;

void closeFd(int fd) {
  // The descriptor is gone even when close reports an error; retrying could
  // close one that another thread has just been given.
  if (fd >= 0) {
    ::close(fd);
  }
}

/// Owns a descriptor for the length of a scope.
class FdGuard {
 public:
  explicit FdGuard(int fd = -1) : fd_(fd) {}
  FdGuard(const FdGuard&) = delete;
  FdGuard& operator=(const FdGuard&) = delete;
  ~FdGuard() { closeFd(fd_); }
  int get() const { return fd_; }
  void reset(int fd) {
    closeFd(fd_);
    fd_ = fd;
  }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

/// Like openat, but also for a path too long for one call: the directories
/// on the way are then opened in pieces short enough for the system, each
/// relative to the one before. Gives the descriptor, or -1 with errno set.
int openLong(int dirfd, const std::string& path, int flags, mode_t mode = 0) {
  int fd = ::openat(dirfd, path.c_str(), flags, mode);
  if (fd >= 0 || errno != ENAMETOOLONG || path.size() < kPathMax) {
    return fd;
  }
  FdGuard base;
  int at = dirfd;
  std::size_t pos = 0;
  std::string piece;
  while (path.size() - pos >= kPathMax) {
    // Cut at the last "/" that leaves a piece shorter than the limit.
    std::size_t cut = path.rfind('/', pos + kPathMax - 1);
    if (cut == std::string::npos || cut < pos) {
      errno = ENAMETOOLONG;  // a single name longer than any path may be
      return -1;
    }
    piece.assign(path, pos, cut - pos);
    if (piece.empty()) {
      piece.assign(1, '/');  // the leading "/" of an absolute path
    }
    int next = ::openat(at, piece.c_str(), kSearchFlags);
    if (next < 0) {
      return -1;
    }
    base.reset(next);
    at = next;
    pos = cut + 1;
    while (pos < path.size() && path[pos] == '/') {
      ++pos;
    }
  }
  // A path that ends with "/" has nothing left after its last piece.
  return ::openat(at, pos < path.size() ? path.c_str() + pos : ".", flags,
                  mode);
}

EntryType typeOfMode(mode_t mode) {
  if (S_ISREG(mode)) {
    return EntryType::regular;
  }
  if (S_ISDIR(mode)) {
    return EntryType::directory;
  }
  if (S_ISLNK(mode)) {
    return EntryType::symlink;
  }
  return EntryType::other;
}

/// The type a directory listing reports; false when it does not know.
bool typeOfDirent(unsigned char dtype, EntryType& type) {
  switch (dtype) {
    case DT_UNKNOWN:
      return false;
    case DT_REG:
      type = EntryType::regular;
      return true;
    case DT_DIR:
      type = EntryType::directory;
      return true;
    case DT_LNK:
      type = EntryType::symlink;
      return true;
    default:
      type = EntryType::other;
      return true;
  }
}

// ---------------------------------------------------------------------------
// Walk

/// The names of one directory, sorted: one block of NUL-terminated names and
/// an index into it, so that a directory costs two allocations, not one per
/// name, and the storage is reused from directory to directory.
struct Listing {
  struct Entry {
    std::uint32_t offset;
    std::uint32_t length;
    unsigned char dtype;
  };
  std::vector<char> names;
  std::vector<Entry> entries;

  void clear() {
    names.clear();
    entries.clear();
  }
  const char* name(const Entry& e) const { return names.data() + e.offset; }
  void add(const char* name, std::size_t length, unsigned char dtype) {
    if (length == 0 ||
        (name[0] == '.' && (length == 1 || (length == 2 && name[1] == '.')))) {
      return;
    }
    entries.push_back({static_cast<std::uint32_t>(names.size()),
                       static_cast<std::uint32_t>(length), dtype});
    names.insert(names.end(), name, name + length);
    names.push_back('\0');
  }
  void sort() {
    const char* base = names.data();
    std::sort(entries.begin(), entries.end(),
              [base](const Entry& a, const Entry& b) {
                std::size_t n = std::min(a.length, b.length);
                int c = std::memcmp(base + a.offset, base + b.offset, n);
                return c != 0 ? c < 0 : a.length < b.length;
              });
  }
};

/// Reads all names of the directory open at `fd` into `out`, sorted in
/// ascending byte order. Gives 0 or the errno of the failure. Leaves `fd`
/// open and usable as the base of *at calls.
#if defined(__linux__)
int readDirectory(int fd, Listing& out, std::unique_ptr<char[]>& buffer) {
  constexpr std::size_t kBufferSize = 32 * 1024;
  if (!buffer) {
    buffer.reset(new char[kBufferSize]);
  }
  out.clear();
  for (;;) {
    ssize_t n = ::getdents64(fd, buffer.get(), kBufferSize);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      int err = errno;
      out.clear();
      return err;
    }
    if (n == 0) {
      break;
    }
    for (ssize_t pos = 0; pos < n;) {
      const auto* d =
          reinterpret_cast<const struct dirent64*>(buffer.get() + pos);
      out.add(d->d_name, std::strlen(d->d_name), d->d_type);
      pos += d->d_reclen;
    }
  }
  out.sort();
  return 0;
}
#else
int readDirectory(int fd, Listing& out, std::unique_ptr<char[]>&) {
  out.clear();
  // fdopendir takes the descriptor it is given; give it a copy, since the
  // walk still needs the directory for its children.
  int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) {
    return errno;
  }
  DIR* dir = ::fdopendir(copy);
  if (dir == nullptr) {
    int err = errno;
    closeFd(copy);
    return err;
  }
  int err = 0;
  for (;;) {
    errno = 0;
    struct dirent* d = ::readdir(dir);
    if (d == nullptr) {
      err = errno;
      break;
    }
    out.add(d->d_name, std::strlen(d->d_name), d->d_type);
  }
  ::closedir(dir);
  if (err != 0) {
    out.clear();
    return err;
  }
  out.sort();
  return 0;
}
#endif

/// Lists directories ahead of the walk on a few threads of its own, so that
/// the walking thread, which every worker waits on, spends its time on the
/// walk's calls and not on listing. A directory is opened relative to the
/// root without following any link (openat2 with RESOLVE_NO_SYMLINKS), as the
/// walk itself would reach it. Only a listing made without any failure is
/// handed over; on any failure the walk lists the directory itself, so every
/// error it reports is its own.
class Prefetcher {
 public:
  struct Slot {
    Listing listing;
    bool ok = false;      // listed without failure
    bool probed = false;  // the first entry was examined
    EntryType probeType = EntryType::other;
    bool done = false;
    bool queued = true;
  };

  /// Null when the system cannot open without following links, or when
  /// there are too few CPUs for extra threads to pay off.
  static std::unique_ptr<Prefetcher> make(int rootFd);

  ~Prefetcher() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
      work_.notify_all();
    }
    for (std::thread& t : threads_) {
      t.join();
    }
    closeFd(rootFd_);
  }

  /// Asks for the directories `relatives` (paths below the root, in walk
  /// order) to be listed before the ones asked for earlier.
  void request(const std::vector<std::string>& relatives) {
    std::lock_guard lock(mutex_);
    queueLocked(relatives);
    work_.notify_all();
  }

  /// The listing of `relative` when one was made without failure; waits for
  /// one being made. Null otherwise, and the caller lists it itself.
  std::unique_ptr<Slot> take(const std::string& relative) {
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

 private:
  using Entry = std::pair<const std::string, std::unique_ptr<Slot>>;
  static constexpr std::size_t kMaxAhead = 256;

  Prefetcher(int rootFd, std::size_t threads) : rootFd_(rootFd) {
    for (std::size_t i = 0; i < threads; ++i) {
      try {
        threads_.emplace_back([this] { run(); });
      } catch (const std::system_error&) {
        break;  // fewer helpers; the walk lists the rest itself
      }
    }
  }

  void queueLocked(const std::vector<std::string>& relatives) {
    for (auto it = relatives.rbegin(); it != relatives.rend(); ++it) {
      if (slots_.size() >= kMaxAhead) {
        continue;
      }
      auto [slot, fresh] = slots_.try_emplace(*it);
      if (fresh) {
        slot->second = std::make_unique<Slot>();
        queue_.push_front(&*slot);
      }
    }
  }

  // Lists what is queued, and queues the subdirectories of what it lists
  // in front, so that listing runs ahead of the walk in the walk's order.
  void run() {
    std::unique_ptr<char[]> buffer;
    std::vector<std::string> children;
    std::unique_lock lock(mutex_);
    for (;;) {
      work_.wait(lock, [&] { return stop_ || !queue_.empty(); });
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

  void list(const std::string& relative, Slot& slot,
            std::unique_ptr<char[]>& buffer) {
    FdGuard fd(openBelowRoot(rootFd_, relative));
    if (fd.get() < 0 || readDirectory(fd.get(), slot.listing, buffer) != 0) {
      return;
    }
    slot.ok = true;
    if (!slot.listing.entries.empty()) {
      struct stat st;
      const char* first = slot.listing.name(slot.listing.entries[0]);
      if (::fstatat(fd.get(), first, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        slot.probed = true;
        slot.probeType = typeOfMode(st.st_mode);
      }
    }
  }

  static int openBelowRoot(int rootFd, const std::string& relative) {
#if defined(__linux__) && defined(SYS_openat2)
    struct open_how how {};
    how.flags = static_cast<std::uint64_t>(kListFlags);
    how.resolve = RESOLVE_NO_SYMLINKS;
    for (;;) {
      long fd =
          ::syscall(SYS_openat2, rootFd, relative.c_str(), &how, sizeof how);
      if (fd >= 0 || errno != EINTR) {
        return static_cast<int>(fd);
      }
    }
#else
    (void)rootFd;
    (void)relative;
    errno = ENOSYS;
    return -1;
#endif
  }

  int rootFd_;
  std::mutex mutex_;
  std::condition_variable work_;
  std::condition_variable done_;
  std::deque<Entry*> queue_;  // the next to list first
  std::unordered_map<std::string, std::unique_ptr<Slot>> slots_;
  std::vector<std::thread> threads_;
  bool stop_ = false;
};

std::unique_ptr<Prefetcher> Prefetcher::make(int rootFd) {
#if defined(__linux__) && defined(SYS_openat2)
  const std::size_t threads = listingThreads(usableCpus());
  if (threads == 0) {
    return nullptr;
  }
  int fd = ::fcntl(rootFd, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) {
    return nullptr;
  }
  // Kernels before 5.6 have no openat2: then the walk lists everything.
  int probe = openBelowRoot(fd, ".");
  if (probe < 0) {
    closeFd(fd);
    return nullptr;
  }
  closeFd(probe);
  return std::unique_ptr<Prefetcher>(new Prefetcher(fd, threads));
#else
  (void)rootFd;
  return nullptr;
#endif
}

/// One walk, depth first, with an explicit stack so that the depth of the
/// tree does not bound the depth of the C++ stack. Directories are reached
/// through descriptors relative to their parents, so no path is resolved
/// twice and paths longer than the system allows still work. At most
/// kMaxOpen descriptors are held: the shallowest ancestors give theirs up
/// and reopen them, relative to the nearest open ancestor, when needed.
class Walker {
 public:
  explicit Walker(const WalkFn& walkFn) : walkFn_(walkFn) {}
  Walker(const Walker&) = delete;
  Walker& operator=(const Walker&) = delete;
  ~Walker() {
    for (Frame& f : frames_) {
      closeFd(f.fd);
    }
  }

  std::optional<Error> run(const std::string& root);

 private:
  static constexpr std::size_t kMaxOpen = 32;
  // How many frames a reopen restores at once, so that climbing out of a
  // deep chain costs one long open per kReopenWindow levels, not one each.
  static constexpr std::size_t kReopenWindow = 16;

  struct Frame {
    int fd = -1;
    int fdError = 0;       // reopening failed: children cannot be examined
    std::size_t base = 0;  // path_ up to here names the directory, "/" added
    std::size_t next = 0;  // the next entry to visit
    bool probe = true;     // no child examined with fstatat yet
    bool statAll = false;  // the listing's types cannot be trusted
    bool probed = false;   // the lister examined the first entry already
    EntryType probeType = EntryType::other;
    Listing listing;
  };

  std::optional<Error> enterDirectory(const std::string& reportPath, int fd,
                                      int openError, bool isRoot);
  std::optional<Error> enterListed(const std::string& reportPath,
                                   Prefetcher::Slot& slot);
  std::optional<Error> push(std::size_t index, bool isRoot);
  std::optional<Error> visitNext();
  int directoryFd(std::size_t index);
  void adopt(std::size_t index, int fd);
  void trim(std::size_t keepFrom);
  void pop();

  const WalkFn& walkFn_;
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
  int fd = ::openat(AT_FDCWD, root.c_str(), kListFlags);
  int openError = fd < 0 ? errno : 0;
  rootBase_ = path_.size();
  if (fd >= 0) {
    prefetcher_ = Prefetcher::make(fd);
  }
  if (auto err = enterDirectory(root, fd, openError, true)) {
    return err;
  }
  while (depth_ > 0) {
    if (auto err = visitNext()) {
      return err;
    }
  }
  return std::nullopt;
}

// Lists the directory open at `fd` (or reports `openError`), makes its one
// call, and when it can be descended into pushes it as the new top frame.
// For the root, path_ already holds the prefix of its children's paths; for
// any other directory path_ is its path, and reportPath is path_.
std::optional<Error> Walker::enterDirectory(const std::string& reportPath,
                                            int fd, int openError,
                                            bool isRoot) {
  if (frames_.size() <= depth_) {
    frames_.emplace_back();
  }
  std::size_t index = depth_;
  Frame& frame = frames_[index];
  frame.listing.clear();
  adopt(index, fd);
  std::optional<Error> listError;
  if (fd < 0) {
    listError = systemError("open", reportPath, openError);
  } else if (int err = readDirectory(fd, frame.listing, buffer_); err != 0) {
    listError = systemError("readdirent", reportPath, err);
  }
  FileInfo info{EntryType::directory};
  auto result = walkFn_(reportPath, &info, listError ? &*listError : nullptr);
  Frame& f = frames_[index];
  if (result || listError || f.listing.entries.empty()) {
    if (f.fd >= 0) {
      closeFd(f.fd);
      f.fd = -1;
      --open_;
    }
    return result;
  }
  f.probed = false;
  return push(index, isRoot);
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
  return push(index, false);
}

std::optional<Error> Walker::push(std::size_t index, bool isRoot) {
  if (!isRoot) {
    path_.push_back('/');
  }
  Frame& f = frames_[index];
  f.fdError = 0;
  f.base = path_.size();
  f.next = 0;
  f.probe = true;
  f.statAll = false;
  depth_ = index + 1;
  trim(index);
  if (prefetcher_) {
    requests_.clear();
    for (const Listing::Entry& e : f.listing.entries) {
      if (e.dtype == DT_DIR && path_.size() - rootBase_ + e.length < kPathMax) {
        requests_.emplace_back(path_, rootBase_);
        requests_.back().append(f.listing.name(e), e.length);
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
  if (top.probe && top.probed && top.next == 1) {
    top.probe = false;  // the prefetcher examined this first entry
    type = top.probeType;
  } else if (top.statAll || top.probe || !typeOfDirent(entry.dtype, type)) {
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
    f.probe = false;
    type = typeOfMode(st.st_mode);
  }

  FileInfo info{type};
  if (!info.isDir()) {
    return walkFn_(path_, &info, nullptr);
  }
  if (prefetcher_) {
    if (auto slot = prefetcher_->take(path_.substr(rootBase_))) {
      return enterListed(path_, *slot);
    }
  }
  int dirfd = directoryFd(index);
  int fd = -1;
  int openError = frames_[index].fdError;
  if (dirfd >= 0) {
    fd = ::openat(dirfd, name, kListFlags);
    openError = fd < 0 ? errno : 0;
  }
  return enterDirectory(path_, fd, openError, false);
}

// Gives the descriptor of frame `index`, reopening it and the frames just
// above its nearest open ancestor when it was given up. -1 when that fails;
// the frame then keeps the errno in fdError.
int Walker::directoryFd(std::size_t index) {
  Frame& frame = frames_[index];
  if (frame.fd >= 0 || frame.fdError != 0) {
    return frame.fd;
  }
  std::size_t anchor = index;
  while (frames_[anchor].fd < 0) {
    --anchor;  // frame 0 keeps its descriptor for the whole walk
  }
  std::size_t first = index + 1 > kReopenWindow ? index + 1 - kReopenWindow : 0;
  first = std::max(first, anchor + 1);
  // The relative path from the anchor to frame `first` is a slice of path_:
  // each frame's name sits between its parent's base and its own.
  std::string relative(path_, frames_[anchor].base,
                       frames_[first].base - 1 - frames_[anchor].base);
  int fd = openLong(frames_[anchor].fd, relative, kReopenFlags);
  if (fd < 0) {
    frame.fdError = errno;
    return -1;
  }
  adopt(first, fd);
  for (std::size_t i = first + 1; i <= index; ++i) {
    std::string name(path_, frames_[i - 1].base,
                     frames_[i].base - 1 - frames_[i - 1].base);
    fd = ::openat(frames_[i - 1].fd, name.c_str(), kReopenFlags);
    if (fd < 0) {
      frame.fdError = errno;
      trim(first);
      return -1;
    }
    adopt(i, fd);
  }
  trim(first);
  return frames_[index].fd;
}

void Walker::adopt(std::size_t index, int fd) {
  frames_[index].fd = fd;
  if (fd >= 0) {
    ++open_;
    if (index > 0 && index < lowest_) {
      lowest_ = index;
    }
  }
}

// Gives up the descriptors of the shallowest frames below `keepFrom` (frame
// 0 excepted) until no more than kMaxOpen are held.
void Walker::trim(std::size_t keepFrom) {
  while (open_ > kMaxOpen && lowest_ < keepFrom) {
    Frame& f = frames_[lowest_];
    if (f.fd >= 0) {
      closeFd(f.fd);
      f.fd = -1;
      --open_;
    }
    ++lowest_;
  }
}

void Walker::pop() {
  Frame& f = frames_[depth_ - 1];
  if (f.fd >= 0) {
    closeFd(f.fd);
    f.fd = -1;
    --open_;
  }
  --depth_;
}

// ---------------------------------------------------------------------------
// ReplaceFileContent

/// Random bytes for temporary names: a per-thread generator, seeded from
/// the system once per thread, so that rewrites on many threads neither
/// share state nor make a system call per name.
std::uint64_t randomWord() {
  thread_local std::uint64_t state = [] {
    std::uint64_t seed = 0;
    if (::getentropy(&seed, sizeof seed) != 0) {
      seed = static_cast<std::uint64_t>(
                 std::chrono::steady_clock::now().time_since_epoch().count()) ^
             std::hash<std::thread::id>{}(std::this_thread::get_id()) ^
             (static_cast<std::uint64_t>(::getpid()) << 32);
    }
    return seed;
  }();
  // splitmix64
  std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

/// "." + base + "." + 8 random letters and digits: hidden, and with an
/// extension no one selects, so that a file left behind by a killed run is
/// not taken for a source file. The base is shortened to keep the name
/// within NAME_MAX, at a UTF-8 character boundary.
std::string temporaryName(std::string_view base) {
  static constexpr char kAlphabet[] =
      "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  constexpr std::size_t kSuffix = 8;
  constexpr std::size_t kMaxBase = kNameMax - kSuffix - 2;
  if (base.size() > kMaxBase) {
    std::size_t n = kMaxBase;
    while (n > 0 && (static_cast<unsigned char>(base[n]) & 0xC0) == 0x80) {
      --n;
    }
    base = base.substr(0, n);
  }
  std::string name;
  name.reserve(base.size() + kSuffix + 2);
  name.push_back('.');
  name.append(base);
  name.push_back('.');
  std::uint64_t bits = randomWord();
  for (std::size_t i = 0; i < kSuffix; ++i) {
    name.push_back(kAlphabet[bits % 62]);
    bits /= 62;
  }
  return name;
}

/// Writes all of `pieces` to `fd`. Gives 0 or the errno of the failure.
int writeAll(int fd, std::span<const std::string_view> pieces) {
  std::size_t piece = 0;
  std::size_t offset = 0;  // bytes of pieces[piece] already written
  for (;;) {
    struct iovec iov[kIovMax];
    int count = 0;
    for (std::size_t i = piece; i < pieces.size() && count < kIovMax; ++i) {
      std::string_view p = pieces[i];
      std::size_t skip = i == piece ? offset : 0;
      if (p.size() > skip) {
        iov[count].iov_base = const_cast<char*>(p.data() + skip);
        iov[count].iov_len = p.size() - skip;
        ++count;
      }
    }
    if (count == 0) {
      return 0;
    }
    ssize_t n = ::writev(fd, iov, count);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return errno;
    }
    if (n == 0) {
      return EIO;  // no progress and no reason: do not spin
    }
    auto left = static_cast<std::size_t>(n);
    while (left > 0) {
      std::size_t rest = pieces[piece].size() - offset;
      if (left < rest) {
        offset += left;
        left = 0;
      } else {
        left -= rest;
        ++piece;
        offset = 0;
      }
    }
    while (piece < pieces.size() && pieces[piece].size() == offset) {
      ++piece;
      offset = 0;
    }
  }
}

}  // namespace

// ---------------------------------------------------------------------------

std::string cleanPath(std::string_view path) {
  if (path.empty()) {
    return ".";
  }
  const bool rooted = path[0] == '/';
  const std::size_t n = path.size();
  std::string out;
  out.reserve(n);
  std::size_t r = 0;
  std::size_t dotdot = 0;  // out[0, dotdot) cannot be backtracked over
  if (rooted) {
    out.push_back('/');
    r = 1;
    dotdot = 1;
  }
  while (r < n) {
    if (path[r] == '/') {
      ++r;
    } else if (path[r] == '.' && (r + 1 == n || path[r + 1] == '/')) {
      ++r;
    } else if (path[r] == '.' && path[r + 1] == '.' &&
               (r + 2 == n || path[r + 2] == '/')) {
      r += 2;
      if (out.size() > dotdot) {
        std::size_t w = out.size() - 1;
        while (w > dotdot && out[w] != '/') {
          --w;
        }
        out.resize(w);
      } else if (!rooted) {
        if (!out.empty()) {
          out.push_back('/');
        }
        out.append("..");
        dotdot = out.size();
      }
    } else {
      if (out.size() > (rooted ? 1U : 0U)) {
        out.push_back('/');
      }
      for (; r < n && path[r] != '/'; ++r) {
        out.push_back(path[r]);
      }
    }
  }
  if (out.empty()) {
    return ".";
  }
  return out;
}

std::optional<Error> ioHandler::Walk(const std::string& path,
                                     const WalkFn& walkFn) const {
  Walker walker(walkFn);
  return walker.run(path);
}

namespace {

// Opens a file for reading, refusing what cannot be read to an end without
// waiting when asked to. Gives the descriptor, or an error.
Result<int> openForReading(const std::string& filename, ReadMode mode,
                           struct stat& st) {
  int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY;
  if (mode == ReadMode::regularOnly) {
    // Opening a named pipe must not wait for a writer.
    flags |= O_NONBLOCK;
  }
  FdGuard fd(openLong(AT_FDCWD, filename, flags));
  if (fd.get() < 0) {
    return systemError("open", filename, errno);
  }
  if (::fstat(fd.get(), &st) != 0) {
    return systemError("read", filename, errno);
  }
  if (mode == ReadMode::regularOnly && !S_ISREG(st.st_mode)) {
    if (S_ISDIR(st.st_mode)) {
      return systemError("read", filename, EISDIR);
    }
    return makeError("read " + filename + ": not a regular file");
  }
  return fd.release();
}

class FdReader final : public FileReader {
 public:
  FdReader(int fd, const std::string& name, std::uint64_t size)
      : fd_(fd), name_(name), size_(size) {}

  Result<std::size_t> read(char* dst, std::size_t n) override {
    for (;;) {
      ssize_t got = ::read(fd_, dst, n);
      if (got >= 0) {
        return static_cast<std::size_t>(got);
      }
      if (errno != EINTR) {
        return systemError("read", name_, errno);
      }
    }
  }
  std::uint64_t sizeAtOpen() const override { return size_; }

 private:
  int fd_;
  const std::string& name_;
  std::uint64_t size_;
};

}  // namespace

std::optional<Error> ioHandler::OpenFile(const std::string& filename,
                                         ReadMode mode,
                                         const ReadFn& use) const {
  struct stat st;
  Result<int> opened = openForReading(filename, mode, st);
  if (!opened) {
    return opened.error();
  }
  FdGuard fd(opened.value());
  const std::uint64_t size = S_ISREG(st.st_mode) && st.st_size > 0
                                 ? static_cast<std::uint64_t>(st.st_size)
                                 : 0;
  FdReader reader(fd.get(), filename, size);
  use(reader);
  return std::nullopt;
}

std::optional<Error> ioHandler::ReadFile(const std::string& filename,
                                         Buffer& content, ReadMode mode) const {
  content.clear();
  struct stat st;
  Result<int> opened = openForReading(filename, mode, st);
  if (!opened) {
    return opened.error();
  }
  FdGuard fd(opened.value());
  const bool regular = S_ISREG(st.st_mode);
  // Ask for one byte more than the file holds: a short read then shows the
  // end, and a file read whole costs one read call.
  std::size_t expected =
      regular && st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : 0;
  std::size_t size = 0;
  content.reserve(regular ? expected + 1 : 64 * 1024);
  for (;;) {
    if (size == content.capacity()) {
      content.resize(size);
      content.reserve(size + size / 2 + 4096);
    }
    std::size_t want = content.capacity() - size;
    ssize_t n = ::read(fd.get(), content.data() + size, want);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      int err = errno;
      content.clear();
      return systemError("read", filename, err);
    }
    if (n == 0) {
      break;
    }
    size += static_cast<std::size_t>(n);
    if (regular && static_cast<std::size_t>(n) < want && size >= expected) {
      break;
    }
  }
  content.resize(size);
  return std::nullopt;
}

std::optional<Error> ioHandler::ReplaceFileContent(
    const std::string& filePath,
    std::span<const std::string_view> content) const {
  std::size_t slash = filePath.rfind('/');
  std::string_view directory;  // with its trailing "/", empty for the cwd
  std::string_view base = filePath;
  if (slash != std::string::npos) {
    directory = std::string_view(filePath).substr(0, slash + 1);
    base = std::string_view(filePath).substr(slash + 1);
  }

  // Paths are used from the working directory as they are; a path too long
  // for that is reached through a descriptor of its directory.
  FdGuard dirGuard;
  int dirfd = AT_FDCWD;
  std::string target = filePath;
  if (filePath.size() + kNameMax + 2 >= kPathMax) {
    std::string dir =
        directory.empty() ? std::string(".") : std::string(directory);
    int fd = openLong(AT_FDCWD, dir, kSearchFlags);
    if (fd < 0) {
      return wrapError("failed opening file", systemError("open", dir, errno));
    }
    dirGuard.reset(fd);
    dirfd = fd;
    target.assign(base);
  }
  const std::string_view prefix =
      dirfd == AT_FDCWD ? directory : std::string_view();

  std::string temp;   // as used in system calls
  std::string shown;  // as named in errors
  FdGuard out;
  for (int attempt = 0;; ++attempt) {
    std::string name = temporaryName(base);
    temp.assign(prefix).append(name);
    shown.assign(directory).append(name);
    int fd = ::openat(dirfd, temp.c_str(),
                      O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd >= 0) {
      out.reset(fd);
      break;
    }
    // A clash with another name is retried; anything else is final.
    if (errno != EEXIST || attempt == 99) {
      return wrapError("failed opening file",
                       systemError("open", shown, errno));
    }
  }

  auto discard = [&] { ::unlinkat(dirfd, temp.c_str(), 0); };
  if (int err = writeAll(out.get(), content); err != 0) {
    out.reset(-1);
    discard();
    return wrapError("failed writing to file",
                     systemError("write", shown, err));
  }
  if (::close(out.release()) != 0) {
    int err = errno;
    discard();
    return wrapError("failed writing to file",
                     systemError("close", shown, err));
  }
  if (::renameat(dirfd, temp.c_str(), dirfd, target.c_str()) != 0) {
    int err = errno;
    discard();
    return wrapError(
        "failed deleting the file",
        makeError("rename " + shown + " " + filePath + ": " + errnoText(err)));
  }
  return std::nullopt;
}

}  // namespace quillmark::process
