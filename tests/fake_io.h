/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#pragma once

// An in-memory ioHandle for engine tests: a scripted walk, file contents,
// and faults injected per path.

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "process/iohandler.h"

namespace quillmark::testing {

namespace qp = quillmark::process;

class FakeIo : public qp::ioHandle {
 public:
  struct Entry {
    std::string path;
    std::optional<qp::FileInfo> info;  // absent: examining it failed
    std::optional<std::string> error;  // examining or listing failed
  };

  // The walk: entries in the order given.
  std::vector<Entry> entries;
  std::optional<std::string> walkError;
  // File contents by path; a path absent here cannot be read.
  std::map<std::string, std::string> files;
  std::set<std::string> failingWrites;
  // Runs inside ReadFile, before it answers (to hold a worker, say).
  std::function<void(const std::string&)> onRead;
  // Runs after the last entry, before Walk returns.
  std::function<void()> afterWalk;

  void addFile(const std::string& path, std::string content) {
    entries.push_back({path, qp::FileInfo{qp::EntryType::regular}, {}});
    files[path] = std::move(content);
  }
  void addDir(const std::string& path) {
    entries.push_back({path, qp::FileInfo{qp::EntryType::directory}, {}});
  }

  std::optional<qp::Error> ReadFile(const std::string& filename,
                                    qp::Buffer& content,
                                    qp::ReadMode mode) const override {
    const std::string* file = open(filename, mode);
    if (file == nullptr) {
      return notFound(filename);
    }
    content.resize(file->size());
    file->copy(content.data(), file->size());
    return std::nullopt;
  }

  // At most this many bytes per read of an opened file, so that readers
  // must loop.
  std::size_t maxPiece = 7;

  qp::Result<std::unique_ptr<qp::FileReader>> OpenFile(
      const std::string& filename, qp::ReadMode mode,
      const qp::FileId&) const override {
    const std::string* file = open(filename, mode);
    if (file == nullptr) {
      return notFound(filename);
    }
    struct Reader : qp::FileReader {
      std::string_view rest;
      std::size_t size, piece;
      qp::Result<std::size_t> read(char* dst, std::size_t n) override {
        std::size_t k = std::min({n, piece, rest.size()});
        rest.copy(dst, k);
        rest.remove_prefix(k);
        return k;
      }
      std::uint64_t sizeAtOpen() const override { return size; }
    };
    auto reader = std::make_unique<Reader>();
    reader->rest = *file;
    reader->size = file->size();
    reader->piece = maxPiece;
    return std::unique_ptr<qp::FileReader>(std::move(reader));
  }

  std::optional<qp::Error> ReplaceFileContent(
      const std::string& filePath,
      std::span<const std::string_view> content) const override {
    if (failingWrites.count(filePath) > 0) {
      return qp::makeError("failed writing to file: injected");
    }
    std::string joined;
    for (std::string_view piece : content) {
      joined.append(piece);
    }
    std::lock_guard lock(mutex_);
    written_[filePath] = std::move(joined);
    return std::nullopt;
  }

  std::optional<qp::Error> Walk(const std::string&,
                                const qp::WalkFn& walkFn) const override {
    for (const Entry& e : entries) {
      std::optional<qp::Error> err;
      if (e.error) {
        err = qp::makeError(*e.error);
      }
      if (auto stop = walkFn(e.path, e.info ? &*e.info : nullptr,
                             err ? &*err : nullptr)) {
        return stop;
      }
    }
    if (afterWalk) {
      afterWalk();
    }
    if (walkError) {
      return qp::makeError(*walkError);
    }
    return std::nullopt;
  }

  std::map<std::string, std::string> written() const {
    std::lock_guard lock(mutex_);
    return written_;
  }
  std::size_t readCount() const {
    std::lock_guard lock(mutex_);
    return reads_.size();
  }
  std::vector<std::pair<std::string, qp::ReadMode>> reads() const {
    std::lock_guard lock(mutex_);
    return reads_;
  }

 private:
  // Records the read and gives the file's content, or null for a file that
  // cannot be read.
  const std::string* open(const std::string& filename,
                          qp::ReadMode mode) const {
    {
      std::lock_guard lock(mutex_);
      reads_.push_back({filename, mode});
    }
    if (onRead) {
      onRead(filename);
    }
    auto it = files.find(filename);
    return it == files.end() ? nullptr : &it->second;
  }
  static qp::Error notFound(const std::string& filename) {
    return qp::makeError("open " + filename + ": no such file or directory");
  }

  mutable std::mutex mutex_;
  mutable std::map<std::string, std::string> written_;
  mutable std::vector<std::pair<std::string, qp::ReadMode>> reads_;
};

}  // namespace quillmark::testing
