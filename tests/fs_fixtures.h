/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#pragma once

// Small trees on disk for the file-access tests, and a walk written down as
// one line per call.

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "process/iohandler.h"

namespace quillmark::process::fixtures {

// Writes the bytes as given and then sets the exact mode, since the umask reduces the mode of a
// new file and truncating an old one leaves its mode alone. A failed assertion returns from this
// helper alone, so the calling test goes on.
inline void writeFile(const std::string& path, std::string_view content,
                      mode_t mode = 0644) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  // Closing flushes the buffer, so the check that follows also sees a write that failed late.
  out.close();
  ASSERT_TRUE(out) << path;
  ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
}

// Gives an empty string for a file that cannot be opened, the same as for an empty file.
inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The parent must exist, and a path that is already there fails the assertion.
inline void makeDir(const std::string& path, mode_t mode = 0755) {
  ASSERT_EQ(::mkdir(path.c_str(), mode), 0) << path;
  ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;  // not reduced by umask
}

// The target is stored as text and may name nothing; a relative one is resolved from the directory
// of the link.
inline void makeLink(const std::string& target, const std::string& path) {
  ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0) << path;
}

inline void makeFifo(const std::string& path) {
  ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0) << path;
}

inline std::vector<std::string> listDir(const std::string& path) {
  std::vector<std::string> names;
  if (DIR* dir = ::opendir(path.c_str())) {
    while (const dirent* d = ::readdir(dir)) {
      std::string name = d->d_name;
      if (name != "." && name != "..") {
        names.push_back(name);
      }
    }
    ::closedir(dir);
  }
  // readdir gives names in no set order, so they are sorted for comparing.
  std::sort(names.begin(), names.end());
  return names;
}

inline char typeLetter(EntryType type) {
  switch (type) {
    case EntryType::regular:
      return 'f';
    case EntryType::directory:
      return 'd';
    case EntryType::symlink:
      return 'l';
    case EntryType::other:
      return 'o';
  }
  return '?';
}

// One line per call: the path, the type letter ("-" without information)
// and the error text if any.
inline std::string walkLines(const std::string& root,
                             const IoSettings& settings = {},
                             const DescendFn& descend = {}) {
  ioHandler handler(settings);
  std::string lines;
  // The callback returns no error, so an entry that failed gets its line and the walk goes on.
  auto result = handler.WalkPruned(
      root,
      [&](const std::string& path, const FileInfo* info,
          const Error* err) -> std::optional<Error> {
        lines += path;
        lines += ' ';
        lines += info ? typeLetter(info->type) : '-';
        if (err) {
          lines += ' ' + err->message;
        }
        lines += '\n';
        return std::nullopt;
      },
      descend);
  if (result) {
    lines += "walk error: " + result->message + "\n";
  }
  return lines;
}

}  // namespace quillmark::process::fixtures
