/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#include "process/header_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "expected_texts.h"
#include "process/beneath.h"
#include "process/iohandler.h"
#include "process/paths.h"
#include "run_binary.h"
#include "temp_tree.h"

namespace quillmark::testing {
namespace {

namespace qp = quillmark::process;

TEST(HeaderFile, ReadUpToItsBound) {
  TempTree t;
  t.write("at.txt", std::string(100, 'a'));
  t.write("over.txt", std::string(101, 'a'));
  const qp::ioHandler io;
  qp::Buffer content;
  EXPECT_FALSE(qp::readHeaderFile(io, t / "at.txt", content, 100));
  EXPECT_EQ(content.view(), std::string(100, 'a'));
  auto err = qp::readHeaderFile(io, t / "over.txt", content, 100);
  ASSERT_TRUE(err);
  EXPECT_EQ(err->message, "read " + (t / "over.txt") + ": file too large");

  // A pipe has no size to tell: it is read until one byte past the bound.
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const std::string endless(4000, 'z');  // within the pipe's buffer
  ASSERT_EQ(::write(fds[1], endless.data(), endless.size()),
            static_cast<ssize_t>(endless.size()));
  const std::string path = "/proc/self/fd/" + std::to_string(fds[0]);
  err = qp::readHeaderFile(io, path, content, 1000);
  ::close(fds[0]);
  ::close(fds[1]);
  ASSERT_TRUE(err);
  EXPECT_EQ(err->message, "read " + path + ": file too large");
}

// A header another party names is read beneath a directory: a regular file
// reached by no link out of it, up to the bound, and nothing else opened
// to be read or waited on.
TEST(HeaderFile, ReadBeneathADirectoryOnlyAsARegularFile) {
  TempTree t;
  t.write("tree/h.txt", "H\n");
  t.write("tree/over.txt", std::string(101, 'a'));
  t.write("outside.txt", "O\n");
  t.mkdir("tree/dir");
  ASSERT_EQ(::symlink("h.txt", (t / "tree/in.txt").c_str()), 0);
  ASSERT_EQ(::symlink("../outside.txt", (t / "tree/out.txt").c_str()), 0);
  ASSERT_EQ(::symlink("/dev/zero", (t / "tree/zero.txt").c_str()), 0);
  ASSERT_EQ(::mkfifo((t / "tree/pipe").c_str(), 0644), 0);
  const qp::Result<qp::UniqueFd> tree =
      qp::openPath(AT_FDCWD, (t / "tree").c_str(), qp::kSearchFlags,
                   qp::Resolve::asGiven, "tree");
  ASSERT_TRUE(tree);
  struct Row {
    const char* path;
    std::string result;  // the bytes read, or the error
  };
  const std::vector<Row> rows = {
      {"h.txt", "H\n"},
      {"in.txt", "H\n"},
      {"over.txt", "read S: file too large"},
      {"out.txt", "open S: a link leads out of the work tree"},
      {"zero.txt", "open S: a link leads out of the work tree"},
      {"pipe", "read S: not a regular file"},
      {"dir", "read S: is a directory"},
      {"gone.txt", "open S: no such file or directory"},
      {"../outside.txt", "open S: a link leads out of the work tree"},
  };
  for (const Row& row : rows) {
    qp::Buffer content;
    const auto err = qp::readHeaderFileBeneath(tree.value().get(), row.path,
                                               "S", content, 100);
    EXPECT_EQ(err ? err->message : std::string(content.view()), row.result)
        << row.path;
  }
}

// What each program says of a header file it must refuse, and its status.
struct Program {
  const char* name;
  std::string binary;
  int status;
  std::string prefix;  // before the error's text
};

std::vector<Program> programs() {
  return {{"quillmark", QUILLMARK_BINARY, 1, ""},
          {"quillmark-check", QUILLMARK_CHECK_BINARY, 2, "quillmark-check: "},
          {"quillmark-pre-commit", QUILLMARK_PRE_COMMIT_BINARY, 2,
           "quillmark-pre-commit: "}};
}

// The arguments that make `program` judge the tree's one file with `header`.
std::vector<std::string> argsFor(const Program& program,
                                 const std::string& header) {
  if (program.binary == QUILLMARK_PRE_COMMIT_BINARY) {
    return {"--check", header, "src/a.c"};
  }
  return {header, "src", "c"};
}

TEST(HeaderFile, EndlessOrHugeHeaderStopsAtTheBound) {
  TempTree t;
  t.write("src/a.c", "int a;\n");
  // Sparse: 300 MiB that take no disk.
  {
    const int fd = ::open((t / "huge.txt").c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, off_t{300} << 20), 0);
    ::close(fd);
  }
  for (const Program& p : programs()) {
    for (const std::string header : {"/dev/zero", "huge.txt"}) {
      SCOPED_TRACE(std::string(p.name) + " " + header);
      RunRequest request;
      request.args = argsFor(p, header);
      request.env = plainEnv();
      request.cwd = t.root();
      const RunOutput r = runProgram(p.binary, request);
      EXPECT_EQ(r.status, p.status);
      EXPECT_EQ(r.out, "");
      EXPECT_TRUE(
          r.err.ends_with(p.prefix + "read " + header + ": file too large\n"))
          << r.err;
    }
  }
}

TEST(HeaderFile, CompanionsRefuseABlankHeader) {
  TempTree t;
  t.write("src/a.c", "int a;\n");
  t.write("empty.txt", "");
  t.write("blank.txt", " \n\t\r\n\n");
  for (const Program& p : programs()) {
    for (const std::string header : {"empty.txt", "blank.txt"}) {
      SCOPED_TRACE(std::string(p.name) + " " + header);
      RunRequest request;
      request.args = argsFor(p, header);
      request.env = plainEnv();
      request.cwd = t.root();
      const RunOutput r = runProgram(p.binary, request);
      if (p.binary == QUILLMARK_BINARY) {
        // The fixed command line holds an empty header in every file.
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, summaryLine(false, 1, 0, 0));
        continue;
      }
      EXPECT_EQ(r.status, 2);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, p.prefix + header +
                           ": the license header file holds no text\n");
      EXPECT_EQ(t.read("src/a.c"), "int a;\n");
    }
  }
}

// What the companions refuse a header file for, before any file is looked
// at: its text would put bytes into every file that break it (code on a line
// without the comment's prefix, NULs, a control that TOML or YAML refuses in
// a comment, a bidirectional control that a compiler refuses). "" for a
// header file that is taken.
TEST(HeaderFile, TextsThatWouldBreakFilesAreRefused) {
  using namespace std::string_literals;
  struct Case {
    std::string file;
    std::string message;  // behind "h.txt"
  };
  const std::string kMustEnd = "; its lines must end in LF, or all in CR LF";
  const std::string kLineEnd = ", which some languages read as a line end";
  const std::string kControl = ", which TOML and YAML refuse in a comment";
  const Case cases[] = {
      {"/*\n * Copyright 2026 Ours Inc.\n */\n", ""},
      {"/*\r\n * Copyright 2026 Ours Inc.\r\n */\r\n", ""},
      {"\xEF\xBB\xBF# Copyright 2026 Ours Inc.\n", ""},
      {"# Copyright \xC2\xA9 2026 Soci\xC3\xA9t\xC3\xA9\t\xF0\x9F\x90\x8D", ""},
      // UTF-16, as Windows editors save "Unicode", with a byte-order mark or
      // without one.
      {"\xFF\xFE/\x00*\x00 \x00*\x00/\x00\n\x00"s,
       ": the license header file is UTF-16 text; save it as UTF-8"},
      {"\xFE\xFF\x00/\x00*"s,
       ": the license header file is UTF-16 text; save it as UTF-8"},
      {"/\x00*\x00 \x00*\x00/\x00"s,
       ":1: the license header file holds a NUL byte, as UTF-16 text does; "
       "save it as UTF-8"},
      {"# a\n# b\x00\n"s,
       ":2: the license header file holds a NUL byte, as UTF-16 text does; "
       "save it as UTF-8"},
      // Not UTF-8: Latin-1, an overlong "/", a surrogate, past U+10FFFF, a
      // sequence cut short.
      {"# Soci\xE9t\xE9\n",
       ":1: the license header file is not UTF-8 text (byte 0xE9)"},
      {"# a\xC0\xAF\n",
       ":1: the license header file is not UTF-8 text (byte 0xC0)"},
      {"# a\xED\xA0\x80\n",
       ":1: the license header file is not UTF-8 text (byte 0xED)"},
      {"# a\xF4\x90\x80\x80\n",
       ":1: the license header file is not UTF-8 text (byte 0xF4)"},
      {"# a\n# b\xE2\x80",
       ":2: the license header file is not UTF-8 text (byte 0xE2)"},
      // Line ends other than all LF or all CR LF.
      {"# Copyright 2026 Ours\r# MIT\r",
       ":1: the license header file ends a line in CR alone" + kMustEnd},
      {"# a\r\n# b\rx = 1\r\n",
       ":2: the license header file ends a line in CR alone" + kMustEnd},
      {"# a\n# b\r\n",
       ":2: the license header file mixes LF and CR LF line ends" + kMustEnd},
      {"# a\r\n# b\n",
       ":2: the license header file mixes LF and CR LF line ends" + kMustEnd},
      {"# Copyright 2026 Ours\xE2\x80\xA8x = 1\n",
       ":1: the license header file holds U+2028" + kLineEnd},
      {"# a\xE2\x80\xA9key: v\n",
       ":1: the license header file holds U+2029" + kLineEnd},
      {"# a\xC2\x85key = 1\n",
       ":1: the license header file holds U+0085" + kLineEnd},
      // Controls but tab, and a byte-order mark inside the text.
      {"# \x1B[31mred\n",
       ":1: the license header file holds U+001B" + kControl},
      {"# a\n\f# b\n", ":2: the license header file holds U+000C" + kControl},
      {"# a\x7F\n", ":1: the license header file holds U+007F" + kControl},
      {"# a\xC2\x9B\n", ":1: the license header file holds U+009B" + kControl},
      {"# a\xEF\xBB\xBF\n",
       ":1: the license header file holds U+FEFF" + kControl},
      {"# \xE2\x80\xAEsruO\n",
       ":1: the license header file holds U+202E, a bidirectional control, "
       "which compilers refuse in a comment"},
      {"# \xE2\x81\xA6x\xE2\x81\xA9\n",
       ":1: the license header file holds U+2066, a bidirectional control, "
       "which compilers refuse in a comment"},
  };
  for (const Case& c : cases) {
    const auto err = qp::headerTextError("h.txt", c.file);
    if (c.message.empty()) {
      EXPECT_FALSE(err) << c.file << ": " << err->message;
    } else {
      ASSERT_TRUE(err) << c.file;
      EXPECT_EQ(err->message, "h.txt" + c.message);
    }
  }
}

// Both companions stop on such a header with status 2 and write nothing;
// the fixed command line keeps its rules and takes the bytes as they are.
TEST(HeaderFile, CompanionsRefuseAHeaderThatWouldBreakFiles) {
  using namespace std::string_literals;
  TempTree t;
  const std::string source = "x = 1\n";
  t.write("src/a.py", source);
  t.write("utf16.txt", "\xFF\xFE#\x00 \x00(\x00c\x00)\x00 \x00O\x00\n\x00"s);
  t.write("cr.txt", "# Copyright 2026 Ours\r# MIT\r");
  t.write("ls.txt", "Copyright 2026 Ours\xE2\x80\xA8x = 2\n");
  const std::pair<std::string, std::string> headers[] = {
      {"utf16.txt",
       "utf16.txt: the license header file is UTF-16 text; save it as UTF-8"},
      {"cr.txt",
       "cr.txt:1: the license header file ends a line in CR alone; its lines "
       "must end in LF, or all in CR LF"},
      {"ls.txt",
       "ls.txt:1: the license header file holds U+2028, which some languages "
       "read as a line end"},
  };
  for (const Program& p : programs()) {
    for (const auto& [header, message] : headers) {
      SCOPED_TRACE(std::string(p.name) + " " + header);
      RunRequest request;
      request.env = plainEnv();
      request.cwd = t.root();
      if (p.binary == QUILLMARK_PRE_COMMIT_BINARY) {
        request.args = {header, "src/a.py"};
      } else {
        request.args = {header, "src", "py"};
      }
      const RunOutput r = runProgram(p.binary, request);
      EXPECT_EQ(t.read("src/a.py"), source);
      if (p.binary == QUILLMARK_BINARY) {
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        continue;
      }
      EXPECT_EQ(r.status, 2);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, p.prefix + message + "\n");
    }
  }
}

// Under a file-size limit, with SIGXFSZ at its default as shells leave it, a
// rewrite past the limit fails that file alone: the run goes on, the file
// keeps its old bytes and no temporary file is left.
TEST(HeaderFile, FileSizeLimitFailsOneFile) {
  const std::string big(270 * 1024, 'b');
  for (const Program& p : programs()) {
    if (p.binary == QUILLMARK_CHECK_BINARY) {
      continue;  // never writes
    }
    SCOPED_TRACE(p.name);
    TempTree t;
    t.write("h.txt", "/* Copyright NEW */\n");
    std::vector<std::string> files;
    for (int i = 0; i < 20; ++i) {
      files.push_back("src/f" + std::to_string(i) + ".c");
      t.write(files.back(), "int c;\n");
    }
    t.write("src/big.c", big);
    RunRequest request;
    request.env = plainEnv();
    request.cwd = t.root();
    request.limits = {{RLIMIT_FSIZE, 16 * 1024}};
    if (p.binary == QUILLMARK_BINARY) {
      request.args = {"-a", "h.txt", "src", "c"};
    } else {
      request.args = {"h.txt", "src/big.c"};
      request.args.insert(request.args.end(), files.begin(), files.end());
    }
    const RunOutput r = runProgram(p.binary, request);
    if (p.binary == QUILLMARK_BINARY) {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.out,
                summaryLine(false, 0, 0, 20) + warningLines(false, 0, 0, 1));
    } else {
      EXPECT_EQ(r.status, 1) << r.err;
      EXPECT_NE(r.out.find("src/big.c: error: failed writing to file: "),
                std::string::npos)
          << r.out;
      EXPECT_NE(r.out.find(": file too large\n"), std::string::npos) << r.out;
    }
    EXPECT_EQ(t.read("src/big.c"), big);
    for (const std::string& f : files) {
      EXPECT_EQ(t.read(f), "/* Copyright NEW */\n\nint c;\n") << f;
    }
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e :
         std::filesystem::directory_iterator(t / "src")) {
      ++entries;
    }
    EXPECT_EQ(entries, files.size() + 1);
  }
}

}  // namespace
}  // namespace quillmark::testing
