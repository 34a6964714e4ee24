/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#include "quillmark_pre_commit/unified_diff.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "cli/quote.h"

namespace quillmark::pre_commit {

namespace {

constexpr std::size_t kContext = 3;

// The lines of `text`, each with its LF; the last may lack one.
std::vector<std::string_view> splitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t lf = text.find('\n', at);
    // The LF belongs to its line: "a\nb" gives "a\n" and "b", while "a\n" gives one line and an
    // empty text none. The views point into `text`, which must outlive them.
    const std::size_t end = lf == std::string_view::npos ? text.size() : lf + 1;
    lines.push_back(text.substr(at, end - at));
    at = end;
  }
  return lines;
}

// "l,n" of a hunk side: a side of no lines names the line before it, and a
// count of one is left out.
std::string range(std::size_t start, std::size_t count) {
  // `start` counts from 0 and the hunk header from 1: start 4 with 7 lines gives "5,7", start 0
  // with 1 line gives "1", and start 0 with none gives "0,0".
  const std::size_t first = count == 0 ? start : start + 1;
  std::string text = std::to_string(first);
  if (count != 1) {
    text += ',' + std::to_string(count);
  }
  return text;
}

void appendLine(std::string& out, char mark, std::string_view line) {
  out += mark;
  out += line;
  if (!line.ends_with('\n')) {
    out += "\n\\ No newline at end of file\n";
  }
}

}  // namespace

std::string diffHeaderName(std::string_view side, std::string_view path) {
  std::string name(side);
  name += path;
  std::string quoted = quoteDiffName(name);
  if (quoted.size() != name.size()) {
    return quoted;
  }
  if (name.find(' ') != std::string::npos) {
    name += '\t';
  }
  return name;
}

std::string unifiedDiff(std::string_view path, std::string_view before,
                        std::string_view after) {
  // Without this return, equal texts would give headers and a hunk that changes nothing.
  if (before == after) {
    return {};
  }
  const std::vector<std::string_view> old = splitLines(before);
  const std::vector<std::string_view> now = splitLines(after);
  // The changed region lies between the lines both texts begin with and
  // those both end with; a header only ever goes in near the top, so one
  // hunk holds all of it.
  std::size_t prefix = 0;
  while (prefix < old.size() && prefix < now.size() &&
         old[prefix] == now[prefix]) {
    ++prefix;
  }
  std::size_t suffix = 0;
  // Lines already counted in the prefix are off limits. From "x\n" to "x\nx\n" the prefix is 1 and
  // the suffix stays 0; otherwise the one old line would count twice.
  while (suffix < old.size() - prefix && suffix < now.size() - prefix &&
         old[old.size() - 1 - suffix] == now[now.size() - 1 - suffix]) {
    ++suffix;
  }
  // Taking the minimum first keeps the unsigned subtraction from wrapping: prefix 2 starts at 0,
  // prefix 10 at 7.
  const std::size_t start = prefix - std::min(prefix, kContext);
  const std::size_t tail = std::min(suffix, kContext);
  const std::size_t oldEnd = old.size() - suffix + tail;
  const std::size_t newEnd = now.size() - suffix + tail;

  std::string out = "--- " + diffHeaderName("a/", path) + "\n+++ " +
                    diffHeaderName("b/", path) + "\n@@ -" +
                    range(start, oldEnd - start) + " +" +
                    range(start, newEnd - start) + " @@\n";
  for (std::size_t i = start; i < prefix; ++i) {
    appendLine(out, ' ', old[i]);
  }
  for (std::size_t i = prefix; i < old.size() - suffix; ++i) {
    appendLine(out, '-', old[i]);
  }
  for (std::size_t i = prefix; i < now.size() - suffix; ++i) {
    appendLine(out, '+', now[i]);
  }
  for (std::size_t i = old.size() - suffix; i < oldEnd; ++i) {
    appendLine(out, ' ', old[i]);
  }
  return out;
}

}  // namespace quillmark::pre_commit
