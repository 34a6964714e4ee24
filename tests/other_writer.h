/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#pragma once

// Another writer of a file that a rewrite is replacing. A rewrite holds a
// lease on the file it replaces, and the kernel holds up a writer's open of
// that file until the lease is released: so the writer runs on a thread of
// its own, and the test goes on once the writer has either finished (no
// lease was held) or is held up by the lease, which the kernel shows in
// /proc/locks. That point is reached by the system's state, not by a delay.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

namespace quillmark::testing {

class OtherWriter {
 public:
  /// Starts `write`, which writes to `path`, and returns once it has
  /// finished or is held up by a lease on the file.
  OtherWriter(const std::string& path, std::function<void()> write) {
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) {
      char id[64];
      std::snprintf(id, sizeof id, " %02x:%02x:%llu ", ::major(st.st_dev),
                    ::minor(st.st_dev),
                    static_cast<unsigned long long>(st.st_ino));
      fileId_ = id;
    }
    thread_ = std::thread([this, write = std::move(write)] {
      write();
      done_ = true;
    });
    const auto giveUp =
        std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!done_ && !leaseBreaking()) {
      if (std::chrono::steady_clock::now() > giveUp) {
        ADD_FAILURE() << "the other writer neither finished nor was held up";
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    heldUp_ = !done_;
  }
  OtherWriter(const OtherWriter&) = delete;
  OtherWriter& operator=(const OtherWriter&) = delete;
  ~OtherWriter() { join(); }

  /// Whether the writer was held up by a lease when the constructor
  /// returned.
  bool heldUp() const { return heldUp_; }

  /// Waits for the writer to finish.
  void join() {
    if (thread_.joinable()) {
      thread_.join();
    }
  }

 private:
  // Whether /proc/locks shows a lease on the file being broken.
  bool leaseBreaking() const {
    if (fileId_.empty()) {
      return false;
    }
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line)) {
      if (line.find("LEASE") != std::string::npos &&
          line.find("BREAKING") != std::string::npos &&
          line.find(fileId_) != std::string::npos) {
        return true;
      }
    }
    return false;
  }

  std::string fileId_;  // " MAJ:MIN:INODE " as /proc/locks shows it
  std::atomic<bool> done_{false};
  bool heldUp_ = false;
  std::thread thread_;
};

}  // namespace quillmark::testing
