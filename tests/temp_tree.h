/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#pragma once

// A temporary directory tree for tests, open to the unprivileged user the
// permission cases run as, and removed afterwards whatever modes, depth or
// links the test left in it.

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "child_process.h"

extern char** environ;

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
  // chmod and rm cope with trees deeper than any path the system accepts
  // and with directories the test made unreadable.
  ~TempTree() {
    spawn({"chmod", "-R", "u+rwX", "--", root_.c_str(), nullptr});
    spawn({"rm", "-rf", "--", root_.c_str(), nullptr});
  }

  const std::string& root() const { return root_; }
  std::string path(std::string_view rel) const {
    return root_ + "/" + std::string(rel);
  }
  std::string operator/(std::string_view rel) const { return path(rel); }

  /// Writes `content` to `rel`, making its directories (mode 0755); the
  /// file is world-readable so unprivileged runs can read it.
  void write(const std::string& rel, std::string_view content,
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
  /// Makes the unprivileged user that runs the permission cases the owner
  /// of the whole tree, so that it may rewrite files as the tests' own user
  /// would. Nothing to do when the tests do not run as root.
  void handToUnprivileged() const {
    if (!isRoot()) {
      return;
    }
    ::lchown(root_.c_str(), kNobody, kNobody);
    for (const auto& e : std::filesystem::recursive_directory_iterator(root_)) {
      ::lchown(e.path().c_str(), kNobody, kNobody);
    }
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
  static void spawn(std::initializer_list<const char*> args) {
    std::vector<char*> argv;
    for (const char* a : args) {
      argv.push_back(const_cast<char*>(a));
    }
    pid_t pid;
    if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) ==
        0) {
      int status;
      ::waitpid(pid, &status, 0);
    }
  }

  void makeDirs(const std::filesystem::path& dir) const {
    std::filesystem::create_directories(dir);
    // create_directories honours the umask; unprivileged runs need 0755.
    for (auto p = dir; !p.empty() && p.string().size() > root_.size();
         p = p.parent_path()) {
      struct stat st;
      if (::stat(p.c_str(), &st) == 0 && (st.st_mode & 0755) != 0755) {
        ::chmod(p.c_str(), st.st_mode | 0755);
      }
    }
  }

  std::string root_;
};

}  // namespace quillmark::testing
