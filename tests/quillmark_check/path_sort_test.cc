/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

// The order of a report's files, whether sorted whole or in pieces side by
// side, each on a thread of its own, and merged.

#include "quillmark_check/path_sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace quillmark {
namespace {

using check::Entry;

// Paths that share long beginnings, that begin one another, and bytes past
// 0x7F, which sort after every ASCII byte.
std::vector<std::string> treeOfPaths() {
  std::vector<std::string> out = {
      "",
      "a",
      "a/",
      "a/b",
      "a/b/",
      "a.c",
      "a\xff.c",
      "a\x80.c",
      "a\x7f.c",
      "a b.c",
      "A.c",
      "a\tb.c",
      "\xc3\xa9.c",
      "\xe6\x97\xa5.h",
      std::string("a\0b.c", 5),
  };
  const std::string root = "/tmp/a/rather/long/root/that/every/path/shares/";
  for (int d = 0; d < 12; ++d) {
    for (int f = 0; f < 40; ++f) {
      std::string dir = root + "dir_" + std::to_string(d) + "/";
      out.push_back(dir + "file_" + std::to_string(f) + ".c");
      out.push_back(dir + "sub/file_" + std::to_string(f) + ".h");
      out.push_back(dir + "file_" + std::to_string(f));
    }
    out.push_back(root + "dir_" + std::to_string(d));
  }
  return out;
}

// Entries for `paths` in a shuffled order, each carrying its path's index
// as its owner so that what moves with the path can be seen.
std::vector<Entry> shuffled(const std::vector<std::string>& paths,
                            unsigned seed) {
  std::vector<Entry> entries;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    entries.push_back(Entry{paths[i], process::Action::SkippedAdd,
                            static_cast<std::uint32_t>(i), paths[i]});
  }
  std::mt19937 random(seed);
  std::shuffle(entries.begin(), entries.end(), random);
  return entries;
}

void expectSortedWhole(const std::vector<Entry>& entries,
                       const std::vector<std::string>& paths) {
  std::vector<std::string_view> expected(paths.begin(), paths.end());
  std::sort(expected.begin(), expected.end());
  ASSERT_EQ(entries.size(), expected.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    ASSERT_EQ(entries[i].path, expected[i]) << "at " << i;
    // The entry moved whole: its owner and reason are still its path's.
    ASSERT_EQ(paths[entries[i].owner], entries[i].path);
    ASSERT_EQ(entries[i].reason, entries[i].path);
  }
}

TEST(ConcurrencyPathSort, PiecesSortedApartMergeToTheWholeOrder) {
  const std::vector<std::string> paths = treeOfPaths();
  // One piece, two, an odd number whose last merge has no partner, more
  // pieces than a power of two, and more pieces than entries.
  for (std::size_t parts : {1u, 2u, 3u, 5u, 8u, 13u, 5000u}) {
    SCOPED_TRACE("parts " + std::to_string(parts));
    std::vector<Entry> entries = shuffled(paths, 7);
    check::sortByPath(entries, parts);
    expectSortedWhole(entries, paths);
  }
}

TEST(ConcurrencyPathSort, FewOrNoEntries) {
  for (std::size_t parts : {0u, 1u, 4u}) {
    std::vector<Entry> none;
    check::sortByPath(none, parts);
    EXPECT_TRUE(none.empty());
    const std::vector<std::string> paths = {"b", "a"};
    std::vector<Entry> two = shuffled(paths, 1);
    check::sortByPath(two, parts);
    expectSortedWhole(two, paths);
  }
}

TEST(ConcurrencyPathSort, ALargeReportSortsInAsManyPiecesAsThereAreCpus) {
  std::vector<std::string> paths;
  for (std::size_t i = 0; i < 3 * check::kMinPiece + 17; ++i) {
    paths.push_back("tree/" + std::to_string(i % 97) + "/" + std::to_string(i) +
                    ".c");
  }
  std::vector<Entry> entries = shuffled(paths, 3);
  check::sortByPath(entries);
  expectSortedWhole(entries, paths);
}

}  // namespace
}  // namespace quillmark
