/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#include "quillmark_pre_commit/staging.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "quillmark_pre_commit/locator.h"

namespace quillmark::pre_commit {

namespace {

// The name git gives the file that lies at `where`: its path from the top
// of the work tree (from the current directory outside one), as git apply
// reads a diff's names; nothing when it lies outside.
std::optional<std::string> gitName(const std::optional<std::string>& where,
                                   const std::string& top) {
  if (!where) {
    return std::nullopt;
  }
  const std::string prefix = top == "/" ? top : top + "/";
  if (!where->starts_with(prefix) || where->size() == prefix.size()) {
    return std::nullopt;
  }
  return where->substr(prefix.size());
}

// The directory entry a given path names: its directory's device and
// inode, and its name there. Two spellings of one file ("x.c", "./x.c",
// "sub/../x.c", an absolute path, a path through a linked directory or a
// second mount) name one entry. A path whose directory is not looked up
// is known by its spelling alone.
struct EntryKey {
  std::uint64_t dev = 0, ino = 0;  // 0, 0: known by its spelling
  std::string_view name;
  auto operator<=>(const EntryKey&) const = default;
};

// The name of the entry `path` names in its directory, and that directory;
// no name for a path that names none ("d/", "d/..").
struct Split {
  std::string_view dir, name;
};

Split splitPath(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  Split split{slash == std::string_view::npos ? "."
              : slash == 0                    ? "/"
                                              : path.substr(0, slash),
              slash == std::string_view::npos ? path : path.substr(slash + 1)};
  if (split.name == "." || split.name == "..") {
    split.name = {};
  }
  return split;
}

// Keys each file by its name alone, and gives the files whose name's hash
// another file's shares, sorted by that hash.
std::vector<std::size_t> sharingAHash(std::span<const std::string> files,
                                      std::vector<EntryKey>& keys,
                                      std::vector<std::uint64_t>& hashes) {
  const std::size_t n = files.size();
  std::vector<bool> shares(n);
  std::size_t slots = 16;
  while (slots < 2 * n) {
    slots *= 2;
  }
  std::vector<std::size_t> table(slots, 0);  // a file's index + 1; 0: none
  for (std::size_t i = 0; i < n; ++i) {
    const Split split = splitPath(files[i]);
    keys[i].name = split.name.empty() ? std::string_view(files[i]) : split.name;
    hashes[i] = std::hash<std::string_view>{}(keys[i].name);
    for (std::size_t at = hashes[i] & (slots - 1);;
         at = (at + 1) & (slots - 1)) {
      if (table[at] == 0) {
        table[at] = i + 1;
        break;
      }
      if (const std::size_t j = table[at] - 1; hashes[j] == hashes[i]) {
        shares[i] = shares[j] = true;
        break;
      }
    }
  }
  std::vector<std::size_t> order;  // the files that share a hash
  for (std::size_t i = 0; i < n; ++i) {
    if (shares[i]) {
      order.push_back(i);
    }
  }
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return std::tie(hashes[a], a) < std::tie(hashes[b], b);
  });
  return order;
}

// Keys each file of `order` by its directory too, and sorts each group that
// shares a hash by key, so that the spellings of one file lie together.
void keyByDirectory(std::span<const std::string> files,
                    std::vector<std::size_t>& order,
                    const std::vector<std::uint64_t>& hashes,
                    std::vector<EntryKey>& keys) {
  std::unordered_map<std::string_view, std::optional<std::pair<dev_t, ino_t>>>
      dirs;
  for (std::size_t k = 0; k < order.size();) {
    std::size_t end = k + 1;
    while (end < order.size() && hashes[order[end]] == hashes[order[k]]) {
      ++end;
    }
    for (std::size_t m = k; m < end; ++m) {
      const std::size_t i = order[m];
      const Split split = splitPath(files[i]);
      if (split.name.empty()) {
        continue;
      }
      auto [at, added] = dirs.try_emplace(split.dir);
      struct stat st;
      if (added && ::stat(std::string(split.dir).c_str(), &st) == 0 &&
          S_ISDIR(st.st_mode)) {
        at->second.emplace(st.st_dev, st.st_ino);
      }
      keys[i] = at->second ? EntryKey{at->second->first, at->second->second,
                                      split.name}
                           : EntryKey{0, 0, files[i]};
    }
    std::sort(order.begin() + static_cast<std::ptrdiff_t>(k),
              order.begin() + static_cast<std::ptrdiff_t>(end),
              [&](std::size_t a, std::size_t b) {
                return std::tie(keys[a], a) < std::tie(keys[b], b);
              });
    k = end;
  }
}

}  // namespace

Staging stage(std::span<const std::string> files, const std::string* diffTop) {
  // Two spellings of one file end in one name, so only files that share a
  // name with another need their directory looked up: most commits give
  // every name once, and none costs a system call. The files that share a
  // hash of their name are found through a table of the hashes; a group
  // whose names differ only shares a hash, and is told apart by the keys.
  // A directory is looked up once, however many such files it holds.
  const std::size_t n = files.size();
  std::vector<EntryKey> keys(n);
  std::vector<std::uint64_t> hashes(n);
  std::vector<std::size_t> order = sharingAHash(files, keys, hashes);
  keyByDirectory(files, order, hashes, keys);
  // Of each entry given more than once, the first given is judged.
  Staging out;
  out.judgedAs.assign(n, 0);  // numbered below, in the given order
  for (std::size_t k = 1; k < order.size(); ++k) {
    if (keys[order[k]] == keys[order[k - 1]]) {
      out.judgedAs[order[k]] = kRepeated;
    }
  }
  const bool named = diffTop != nullptr && !diffTop->empty();
  Locator locator;
  out.staged.reserve(files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (out.judgedAs[i] == kRepeated) {
      continue;
    }
    out.judgedAs[i] = out.staged.size();
    out.staged.push_back(
        {&files[i],
         named ? gitName(locator.locate(files[i]), *diffTop) : std::nullopt});
  }
  return out;
}

}  // namespace quillmark::pre_commit
