#pragma once

// A temporary directory tree for end-to-end tests, open to the unprivileged
// user the permission tests run as, and removed afterwards whatever modes
// the test left in it.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace quillmark::testing {

class TempTree {
 public:
  TempTree() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "quillmark-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      std::abort();
    }
    root_ = pattern;
    ::chmod(root_.c_str(), 0755);
  }
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;
  ~TempTree() {
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(root_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator();
         it.increment(ec)) {
      if (!it->is_symlink(ec)) {
        ::chmod(it->path().c_str(), 0700);
      }
    }
    std::filesystem::remove_all(root_, ec);
  }

  const std::string& root() const { return root_; }
  std::string path(const std::string& rel) const { return root_ + "/" + rel; }

  /// Writes `content` to `rel`, making its directories (mode 0755); the
  /// file is world-readable so unprivileged runs can read it.
  void write(const std::string& rel, const std::string& content,
             mode_t mode = 0644) const {
    std::filesystem::path p = path(rel);
    makeDirs(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc) << content;
    ::chmod(p.c_str(), mode);
  }
  void mkdir(const std::string& rel, mode_t mode = 0755) const {
    makeDirs(path(rel));
    ::chmod(path(rel).c_str(), mode);
  }
  /// Opens a directory to writing by everyone, for unprivileged rewrites.
  void openUp(const std::string& rel) const {
    ::chmod(path(rel).c_str(), 0777);
  }

  std::string read(const std::string& rel) const {
    std::ifstream in(path(rel), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  bool exists(const std::string& rel) const {
    struct stat st;
    return ::lstat(path(rel).c_str(), &st) == 0;
  }

 private:
  static void makeDirs(const std::filesystem::path& dir) {
    std::filesystem::create_directories(dir);
    // create_directories honours the umask; unprivileged runs need 0755.
    for (auto p = dir; !p.empty() && p != p.root_path(); p = p.parent_path()) {
      struct stat st;
      if (::stat(p.c_str(), &st) == 0 && (st.st_mode & 0755) != 0755 &&
          p.string().rfind(std::filesystem::temp_directory_path().string(), 0) ==
              0) {
        ::chmod(p.c_str(), st.st_mode | 0755);
      }
    }
  }

  std::string root_;
};

}  // namespace quillmark::testing
