/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#include "process/file_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

#include "fs_fixtures.h"
#include "process/iohandler.h"
#include "temp_tree.h"

namespace quillmark::process {
namespace {

using namespace fixtures;
using testing::ChildUser;
using testing::runInChild;
using testing::TempTree;

// A selected file of 2 GiB or more opens beneath the root like any other
// (the kernel refuses it to an open that does not ask for large files).
TEST(FileReader, SelectedFileBeyondTwoGiBOpens) {
  TempTree tmp;
  const std::string big = tmp / "big.c";
  writeFile(big, "");
  // 3LL << 30 is 3221225472, more than the 2147483647 that a signed 32-bit offset can hold. The LL
  // keeps the shift itself from overflowing an int.
  ASSERT_EQ(::truncate(big.c_str(), 3LL << 30), 0);  // sparse
  ioHandler handler;
  std::string got;
  auto err = handler.Walk(
      tmp.root(),
      [&](const std::string& path, const FileInfo* info,
          const Error*) -> std::optional<Error> {
        if (info != nullptr && info->type == EntryType::regular) {
          // Opened while the walk is still running, with the identity the walk reported for the
          // entry. A failed open leaves its message in got, so the comparison at the end shows the
          // reason.
          auto file = handler.OpenFile(path, ReadMode::regularOnly, info->id);
          got = file ? std::to_string(file.value()->sizeAtOpen())
                     : file.error().message;
        }
        return std::nullopt;
      });
  EXPECT_FALSE(err);
  EXPECT_EQ(got, std::to_string(3LL << 30));
}

// One buffer takes the big, the small and the empty file in turn, in both modes, so bytes or a
// size left from a longer read would show.
TEST(FileReader, ReadsWholeFileIntoReusedBuffer) {
  TempTree tmp;
  std::string big;
  // 7 shares no factor with 256, so the pattern runs through all 256 byte values before it
  // repeats.
  for (int i = 0; i < 300000; ++i) {
    big.push_back(static_cast<char>(i * 7 % 256));  // NUL bytes included
  }
  writeFile(tmp / "big", big);
  writeFile(tmp / "empty", "");
  writeFile(tmp / "small", "small\r\n");

  ioHandler handler;
  Buffer content;
  // The first read has to replace these ten bytes, not append to them.
  content.resize(10);
  std::memcpy(content.data(), "old junk!!", 10);
  for (ReadMode mode : {ReadMode::anyFile, ReadMode::regularOnly}) {
    ASSERT_FALSE(handler.ReadFile(tmp / "big", content, mode));
    // Compared inside EXPECT_TRUE so that a mismatch does not print 300000 bytes.
    EXPECT_TRUE(content.view() == big);
    // The kernel copies page-cache pages into the buffer several times
    // slower when the buffer starts a little past a page boundary, as a
    // large allocation does.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(content.data()) % 4096, 0u);
    ASSERT_FALSE(handler.ReadFile(tmp / "small", content, mode));
    EXPECT_EQ(content.view(), "small\r\n");
    ASSERT_FALSE(handler.ReadFile(tmp / "empty", content, mode));
    EXPECT_EQ(content.size(), 0U);
  }
}

TEST(FileReader, Failures) {
  TempTree tmp;
  makeDir(tmp / "dir");
  makeLink("dir", tmp / "dirlink");
  makeFifo(tmp / "fifo");
  makeLink("fifo", tmp / "fifolink");
  writeFile(tmp / "secret", "x", 0000);  // not even for its owner

  struct Case {
    std::string path;
    ReadMode mode;
    std::string want;
  };
  const std::string notRegular = ": not a regular file";
  // The prefix tells which step failed: "open" for a missing or forbidden file, "read" for one
  // that opened but has the wrong type. A directory is named as such even under regularOnly, not
  // as "not a regular file".
  const Case cases[] = {
      {tmp / "missing", ReadMode::anyFile,
       "open " + tmp / "missing" + ": no such file or directory"},
      {tmp / "missing", ReadMode::regularOnly,
       "open " + tmp / "missing" + ": no such file or directory"},
      {tmp / "secret", ReadMode::anyFile,
       "open " + tmp / "secret" + ": permission denied"},
      {tmp / "dir", ReadMode::anyFile,
       "read " + tmp / "dir" + ": is a directory"},
      {tmp / "dirlink", ReadMode::regularOnly,
       "read " + tmp / "dirlink" + ": is a directory"},
      // None of these may wait for a writer or read without end.
      {tmp / "fifo", ReadMode::regularOnly,
       "read " + tmp / "fifo" + notRegular},
      {tmp / "fifolink", ReadMode::regularOnly,
       "read " + tmp / "fifolink" + notRegular},
      {"/dev/zero", ReadMode::regularOnly, "read /dev/zero" + notRegular},
  };
  std::string want;
  for (const Case& c : cases) {
    want += c.want + "\n";
  }
  // Root may read a file of mode 0000, so the cases run in a child without privileges, which
  // returns its messages as one string in table order.
  std::string got = runInChild(
      [&] {
        ioHandler handler;
        Buffer content;
        std::string out;
        for (const Case& c : cases) {
          auto err = handler.ReadFile(c.path, content, c.mode);
          // An unexpected success still adds a line, so the later messages stay level with their
          // cases.
          out += (err ? err->message : "no error for " + c.path) + "\n";
        }
        return out;
      },
      ChildUser::unprivileged);
  EXPECT_EQ(got, want);
}

// The data is 288890 bytes, more than a pipe holds by default on Linux, so the writer needs its
// own thread: it blocks until the reader drains the pipe.
TEST(FileReader, AnyFileReadsPipeToItsEnd) {
  TempTree tmp;
  const std::string fifo = tmp / "fifo";
  makeFifo(fifo);
  std::string data;
  for (int i = 0; i < 50000; ++i) {
    data += std::to_string(i) + ",";
  }
  std::string got = runInChild([&] {
    std::thread writer([&] {
      int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
      for (std::size_t done = 0; fd >= 0 && done < data.size();) {
        // Pieces of at most 3000 bytes make short reads likely, so the reader must go on until end
        // of file and not stop at the first partial read.
        std::size_t chunk = std::min<std::size_t>(3000, data.size() - done);
        ssize_t n = ::write(fd, data.data() + done, chunk);
        if (n <= 0) {
          break;
        }
        // A write may take less than it was offered, so the position moves by what was really
        // written.
        done += static_cast<std::size_t>(n);
      }
      ::close(fd);
    });
    ioHandler handler;
    Buffer content;
    auto err = handler.ReadFile(fifo, content, ReadMode::anyFile);
    writer.join();
    return err ? err->message : std::string(content.view());
  });
  // A mismatch prints the first 200 bytes, enough for an error message without the whole data.
  EXPECT_TRUE(got == data) << got.substr(0, 200);
}

}  // namespace
}  // namespace quillmark::process
