/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#include "process/listed_path.h"

#include <quillmark/process/error.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>

#include "process/paths.h"

namespace quillmark::process {

namespace {

// Where the part of `p` beneath `r` starts in it, both cleaned and written
// alike (both absolute, or both from the same directory); nothing when `p`
// is not written beneath `r`.
std::optional<std::size_t> writtenBelow(std::string_view p,
                                        std::string_view r) {
  if (r == ".") {
    if (p == "." || p.front() == '/' || p == ".." ||
        p.compare(0, 3, "../") == 0) {
      return std::nullopt;
    }
    return 0;
  }
  if (r == "/") {
    if (p.size() > 1 && p.front() == '/') {
      return 1;
    }
    return std::nullopt;
  }
  if (p.size() > r.size() && p.compare(0, r.size(), r) == 0 &&
      p[r.size()] == '/') {
    return r.size() + 1;
  }
  return std::nullopt;
}

// `rel` (a path beneath a directory) named from that directory, `dir`,
// into `out`.
void joinBelow(const std::string& dir, std::string_view rel, std::string& out) {
  out.clear();
  if (dir != ".") {
    out.append(dir);
    if (dir != "/") {
      out.push_back('/');
    }
  }
  out.append(rel);
}

}  // namespace

ListedRoot::ListedRoot(std::string_view root) : root_(cleanPath(root)) {
  std::string cwd(4096, '\0');
  if (::getcwd(cwd.data(), cwd.size()) == nullptr) {
    cwdError_ = "the working directory: " + errnoText(errno);
  } else {
    cwd.resize(std::char_traits<char>::length(cwd.c_str()));
    cwd_ = std::move(cwd);
  }
  if (root_.front() == '/') {
    absolute_ = root_;
  } else if (!cwd_.empty()) {
    absolute_ = cleanPath(cwd_ + "/" + root_);
  }
  const std::unique_ptr<char, decltype(&std::free)> real(
      ::realpath(root_.c_str(), nullptr), &std::free);
  if (real != nullptr) {
    resolved_ = real.get();
  }
  struct stat st {};
  if (::stat(root_.c_str(), &st) == 0) {
    dev_ = static_cast<std::uint64_t>(st.st_dev);
    ino_ = static_cast<std::uint64_t>(st.st_ino);
    known_ = true;
  }
}

std::optional<std::string_view> ListedRoot::beneath(const std::string& path,
                                                    std::string& room) const {
  if ((path.front() == '/') == (root_.front() == '/')) {
    if (std::optional<std::size_t> at = writtenBelow(path, root_)) {
      return std::string_view(path).substr(*at);
    }
  }
  return placedAbsolute(path, room);
}

// A path the strings as written do not place: compared from "/", against
// the root as written and with its links resolved, and failing both, by
// the identity of each directory it names, from the top, so that the part
// beneath the root starts where the path first reaches the root. A link
// below that stays in the part beneath, for the way check to refuse.
std::optional<std::string_view> ListedRoot::placedAbsolute(
    const std::string& path, std::string& room) const {
  std::string joined;
  if (path.front() != '/') {
    if (cwd_.empty()) {
      return std::nullopt;
    }
    joined = cleanPath(cwd_ + "/" + path);
  }
  const std::string& whole = path.front() == '/' ? path : joined;
  std::optional<std::size_t> at;
  if (!absolute_.empty()) {
    at = writtenBelow(whole, absolute_);
  }
  if (!at && !resolved_.empty()) {
    at = writtenBelow(whole, resolved_);
  }
  if (!at && known_) {
    for (std::size_t slash = whole.find('/'); slash + 1 < whole.size();
         slash = whole.find('/', slash + 1)) {
      if (isRoot(slash == 0 ? std::string("/") : whole.substr(0, slash))) {
        at = slash + 1;
        break;
      }
      if (whole.find('/', slash + 1) == std::string::npos) {
        break;  // the last name is the file, not a directory above it
      }
    }
  }
  if (!at) {
    return std::nullopt;
  }
  const std::string_view below = std::string_view(whole).substr(*at);
  // Written at the end of the path as given: viewed there.
  if (path.size() >= below.size() &&
      std::string_view(path).substr(path.size() - below.size()) == below &&
      (path.size() == below.size() ||
       path[path.size() - below.size() - 1] == '/')) {
    return std::string_view(path).substr(path.size() - below.size());
  }
  room.assign(below);
  return std::string_view(room);
}

bool ListedRoot::isRoot(const std::string& dir) const {
  struct stat st {};
  return ::stat(dir.c_str(), &st) == 0 &&
         static_cast<std::uint64_t>(st.st_dev) == dev_ &&
         static_cast<std::uint64_t>(st.st_ino) == ino_;
}

std::string ListedRoot::refusal(std::string_view listed,
                                std::string_view path) const {
  if ((path.front() == '/') != (root_.front() == '/') && cwd_.empty()) {
    return cwdError_;
  }
  for (std::size_t at = 0; at <= listed.size();) {
    std::size_t end = listed.find('/', at);
    if (end == std::string_view::npos) {
      end = listed.size();
    }
    if (listed.substr(at, end - at) == "..") {
      return "climbs out of the root " + root_ + " with \"..\"";
    }
    at = end + 1;
  }
  return "not beneath the root " + root_;
}

std::optional<std::string> ListedWayCheck::linkOnTheWay(
    const std::string& root, std::string_view below) {
  const std::size_t slash = below.rfind('/');
  if (slash == std::string_view::npos) {
    return std::nullopt;
  }
  const std::string_view parent = below.substr(0, slash);
  // The directories from the root down, each looked at once while the
  // paths stay below it: those this parent shares with the last one
  // checked (beneath the same root) are known to be none.
  std::size_t from = 0;
  if (root == checkedRoot_ && !checkedParent_.empty()) {
    if (parent == checkedParent_) {
      return std::nullopt;
    }
    const std::size_t common =
        std::mismatch(parent.begin(), parent.end(), checkedParent_.begin(),
                      checkedParent_.end())
            .first -
        parent.begin();
    // The longest directory of both: it ends where both have a "/" or end.
    for (std::size_t at = common; at > 0; --at) {
      const bool endsHere = at == parent.size() || parent[at] == '/';
      const bool endsThere =
          at == checkedParent_.size() || checkedParent_[at] == '/';
      if (endsHere && endsThere) {
        from = at + 1;
        break;
      }
    }
  }
  for (std::size_t at = below.find('/', from);
       at != std::string_view::npos && at <= slash;
       at = below.find('/', at + 1)) {
    joinBelow(root, below.substr(0, at), dir_);
    struct stat st {};
    if (::lstat(dir_.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
      return "the directory " + dir_ + " on its way is a link";
    }
  }
  checkedRoot_ = root;
  checkedParent_.assign(parent);
  return std::nullopt;
}

}  // namespace quillmark::process
