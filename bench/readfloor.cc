/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

// readfloor: the read limit for the tool's work on a tree.
//
//   readfloor [-j N] [--rewrite HEADER_FILE | --rename HEADER_FILE] ROOT EXT...
//
// Walks ROOT relative to directory descriptors, selects regular files whose
// extension (from the last "." of the name, dot included) equals one of
// EXT... byte for byte, and reads each with one read() into a buffer that
// the thread reuses. Nothing is searched or decided: this is what walking
// and reading alone cost. With -j N, N threads share a stack of directories
// still to list; each lists a directory and reads the files in it.
//
// --rewrite adds the in-place rewrite floor: after the read, one pwritev()
// at offset 0 of the header file's bytes followed by the content behind the
// first header-length bytes, so that a file keeps its size and as many bytes
// are written as were read (what a replace with an equally long header
// writes). It changes the files: use it on a tree that may be spoilt.
//
// --rename is the floor of the safe rewrite: the same bytes go into a new
// file beside the old one (created exclusive, mode 0600), which is then
// renamed over it. On most file systems a new inode and a rename cost far
// more than an in-place write, so this is the fair floor for a tool that
// must never leave a half-written file.
//
// Prints "files F bytes B" (and "written W" with --rewrite).

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

struct Config {
  std::vector<std::string> extensions;  // with the dot
  std::string header;
  bool rewrite = false;
  bool rename = false;
};

// Directories still to list, and how many are listed right now: the walk
// is over when both are zero.
class DirStack {
 public:
  void push(std::vector<std::string>& dirs) {
    if (dirs.empty())
      return;
    {
      std::lock_guard lock(mu_);
      for (auto& d : dirs)
        stack_.push_back(std::move(d));
    }
    dirs.clear();
    cv_.notify_all();
  }
  bool pop(std::string& out) {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return !stack_.empty() || busy_ == 0; });
    if (stack_.empty())
      return false;
    out = std::move(stack_.back());
    stack_.pop_back();
    ++busy_;
    return true;
  }
  void done() {
    std::lock_guard lock(mu_);
    if (--busy_ == 0 && stack_.empty())
      cv_.notify_all();
  }
  void seed(std::string root) {
    std::lock_guard lock(mu_);
    stack_.push_back(std::move(root));
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> stack_;
  int busy_ = 0;
};

struct Totals {
  std::atomic<std::uint64_t> files{0}, bytes{0}, written{0}, errors{0};
};

bool selected(std::string_view name, const Config& cfg) {
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos)
    return false;
  std::string_view ext = name.substr(dot);
  for (const auto& e : cfg.extensions)
    if (ext == e)
      return true;
  return false;
}

class Worker {
 public:
  Worker(const Config& cfg, DirStack& dirs, Totals& totals)
      : cfg_(cfg), dirs_(dirs), totals_(totals), buf_(1 << 20) {}

  void run() {
    std::string dir;
    while (dirs_.pop(dir)) {
      listAndRead(dir);
      dirs_.done();
    }
    totals_.files += files_;
    totals_.bytes += bytes_;
    totals_.written += written_;
    totals_.errors += errors_;
  }

 private:
  void listAndRead(const std::string& dir) {
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0) {
      ++errors_;
      return;
    }
    DIR* d = ::fdopendir(dfd);
    if (!d) {
      ::close(dfd);
      ++errors_;
      return;
    }
    while (dirent* e = ::readdir(d)) {
      std::string_view name = e->d_name;
      if (name == "." || name == "..")
        continue;
      unsigned type = e->d_type;
      if (type == DT_UNKNOWN) {
        struct stat st;
        if (::fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
          ++errors_;
          continue;
        }
        type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : 0;
      }
      if (type == DT_DIR) {
        subdirs_.push_back(dir + "/" + e->d_name);
      } else if ((type == DT_REG || type == DT_LNK) && selected(name, cfg_)) {
        readFile(dfd, e->d_name);
      }
    }
    ::closedir(d);
    dirs_.push(subdirs_);
  }

  void readFile(int dfd, const char* name) {
    int fd = ::openat(
        dfd, name,
        (cfg_.rewrite && !cfg_.rename ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    if (fd < 0) {
      ++errors_;
      return;
    }
    std::size_t have = 0;
    for (;;) {
      ssize_t n = ::read(fd, buf_.data() + have, buf_.size() - have);
      if (n < 0) {
        if (errno == EINTR)
          continue;
        ++errors_;
        ::close(fd);
        return;
      }
      have += static_cast<std::size_t>(n);
      // One read is enough unless the file filled the buffer.
      if (n == 0 || have < buf_.size())
        break;
      buf_.resize(buf_.size() * 2);
    }
    ++files_;
    bytes_ += have;
    if (cfg_.rewrite) {
      std::size_t h = cfg_.header.size();
      std::size_t skip = have < h ? have : h;
      iovec iov[2] = {
          {const_cast<char*>(cfg_.header.data()), h},
          {buf_.data() + skip, have - skip},
      };
      ssize_t w = -1;
      if (cfg_.rename) {
        tmp_.assign(name).append(".floor-tmp");
        int out = ::openat(dfd, tmp_.c_str(),
                           O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (out >= 0) {
          w = ::pwritev(out, iov, 2, 0);
          ::close(out);
          if (w < 0 || ::renameat(dfd, tmp_.c_str(), dfd, name) != 0) {
            ::unlinkat(dfd, tmp_.c_str(), 0);
            w = -1;
          }
        }
      } else {
        w = ::pwritev(fd, iov, 2, 0);
      }
      if (w < 0)
        ++errors_;
      else
        written_ += static_cast<std::size_t>(w);
    }
    ::close(fd);
  }

  const Config& cfg_;
  DirStack& dirs_;
  Totals& totals_;
  std::vector<char> buf_;
  std::vector<std::string> subdirs_;
  std::string tmp_;
  std::uint64_t files_ = 0, bytes_ = 0, written_ = 0, errors_ = 0;
};

int usage() {
  std::fprintf(stderr,
               "usage: readfloor [-j N] [--rewrite|--rename HEADER_FILE] ROOT "
               "EXT...\n"
               "  EXT without the dot, e.g.: readfloor -j 8 linux c h\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  Config cfg;
  unsigned threads = 1;
  int i = 1;
  for (; i < argc && argv[i][0] == '-'; ++i) {
    std::string_view a = argv[i];
    if (a == "-j" && i + 1 < argc) {
      threads = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
      if (threads == 0)
        threads = std::thread::hardware_concurrency();
    } else if ((a == "--rewrite" || a == "--rename") && i + 1 < argc) {
      cfg.rewrite = true;
      cfg.rename = a == "--rename";
      FILE* f = std::fopen(argv[++i], "rb");
      if (!f) {
        std::perror(argv[i]);
        return 1;
      }
      char buf[65536];
      std::size_t k;
      while ((k = std::fread(buf, 1, sizeof buf, f)) > 0)
        cfg.header.append(buf, k);
      std::fclose(f);
    } else {
      return usage();
    }
  }
  if (argc - i < 2)
    return usage();
  std::string root = argv[i++];
  while (root.size() > 1 && root.back() == '/')
    root.pop_back();
  for (; i < argc; ++i)
    cfg.extensions.push_back(std::string(".") + argv[i]);

  DirStack dirs;
  Totals totals;
  dirs.seed(root);
  if (threads <= 1) {
    Worker(cfg, dirs, totals).run();
  } else {
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t)
      pool.emplace_back([&] { Worker(cfg, dirs, totals).run(); });
    for (auto& t : pool)
      t.join();
  }
  std::printf("files %llu bytes %llu",
              static_cast<unsigned long long>(totals.files.load()),
              static_cast<unsigned long long>(totals.bytes.load()));
  if (cfg.rewrite)
    std::printf(" written %llu",
                static_cast<unsigned long long>(totals.written.load()));
  if (totals.errors)
    std::printf(" errors %llu",
                static_cast<unsigned long long>(totals.errors.load()));
  std::printf("\n");
  return 0;
}
