/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

// The printed form of a file name: plain names as they are, any other in
// double quotes with C escapes, as git writes a name it quotes.

#include "quillmark_check/quote.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "run_binary.h"
#include "temp_tree.h"

namespace quillmark {
namespace {

using companion::quotePath;

struct Name {
  std::string_view what;
  std::string name;
  std::string printed;
  // Whether git quotes it too: git leaves alone bytes that are not UTF-8
  // and every character above U+007F, which we still escape.
  bool gitQuotes;
};

const Name kNames[] = {
    {"ESC sequence", "a\x1b[2Jb.c", "\"a\\033[2Jb.c\"", true},
    {"CR", "cr\rx.c", "\"cr\\rx.c\"", true},
    {"LF", "lf\nx.c", "\"lf\\nx.c\"", true},
    {"TAB", "tab\tx.c", "\"tab\\tx.c\"", true},
    {"DEL", "del\x7fx.c", "\"del\\177x.c\"", true},
    {"backslash", "back\\slash.c", "\"back\\\\slash.c\"", true},
    {"double quote", "say \"hi\".c", "\"say \\\"hi\\\".c\"", true},
    {"the other named escapes, and octal for the rest of C0",
     "\a\b\v\f\x01\x1f.c", "\"\\a\\b\\v\\f\\001\\037.c\"", true},
    {"plain UTF-8 kept inside the quotes", "caf\xc3\xa9\t.c",
     "\"caf\xc3\xa9\\t.c\"", true},
    {"invalid UTF-8, plain text beside it kept", "caf\xc3\xa9 \xff\xfe.c",
     "\"caf\xc3\xa9 \\377\\376.c\"", false},
    {"a sequence cut short, an overlong form, a surrogate",
     "\xe2\x80 \xc0\xaf \xed\xa0\x80.c",
     "\"\\342\\200 \\300\\257 \\355\\240\\200.c\"", false},
    {"U+009B, the one-byte CSI",
     "c1\xc2\x9b"
     "31m.c",
     "\"c1\\302\\23331m.c\"", false},
    {"U+0080, the first C1 control", "c1\xc2\x80.c", "\"c1\\302\\200.c\"",
     false},
    {"U+202E, a bidirectional override", "invoice\xe2\x80\xaegpj.exe",
     "\"invoice\\342\\200\\256gpj.exe\"", false},
    {"U+2067, a bidirectional isolate", "iso\xe2\x81\xa7.c",
     "\"iso\\342\\201\\247.c\"", false},
    {"U+200F, a direction mark", "rlm\xe2\x80\x8f.c",
     "\"rlm\\342\\200\\217.c\"", false},
    {"U+2028, a line separator", "ls\xe2\x80\xa8x.c",
     "\"ls\\342\\200\\250x.c\"", false},
    {"plain UTF-8", "caf\xc3\xa9/\xe6\x97\xa5\xe6\x9c\xac.c",
     "caf\xc3\xa9/\xe6\x97\xa5\xe6\x9c\xac.c", false},
    {"U+00A0, just past the C1 controls", "nb\xc2\xa0sp.c", "nb\xc2\xa0sp.c",
     false},
    {"spaces and other ASCII punctuation", "my dir/a b,'c'$%.c",
     "my dir/a b,'c'$%.c", false},
};

TEST(QuoteTest, NamesArePrintedAsTheTableSays) {
  for (const Name& n : kNames) {
    SCOPED_TRACE(std::string(n.what));
    EXPECT_EQ(quotePath(n.name), n.printed);
  }
}

std::optional<std::string> findGit() {
  const char* path = std::getenv("PATH");
  std::string_view dirs = path ? path : "/usr/bin:/bin";
  while (!dirs.empty()) {
    const std::size_t colon = dirs.find(':');
    const std::string candidate = std::string(dirs.substr(0, colon)) + "/git";
    if (!candidate.starts_with("/")) {
      // A relative entry would depend on the directory git is run in.
    } else if (::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
    if (colon == std::string_view::npos) {
      break;
    }
    dirs.remove_prefix(colon + 1);
  }
  return std::nullopt;
}

std::vector<std::string> split(std::string_view text, char end) {
  std::vector<std::string> out;
  while (!text.empty()) {
    const std::size_t at = text.find(end);
    out.emplace_back(text.substr(0, at));
    if (at == std::string_view::npos) {
      break;
    }
    text.remove_prefix(at + 1);
  }
  return out;
}

TEST(QuoteTest, QuotedNamesAreWrittenAsGitWritesThem) {
  const std::optional<std::string> git = findGit();
  if (!git) {
    GTEST_SKIP() << "git is not installed: only the table stands";
  }
  testing::TempTree t;
  // No configuration of the machine or the user may change what git prints.
  const std::vector<std::string> env = {"GIT_CONFIG_NOSYSTEM=1",
                                        "GIT_CONFIG_GLOBAL=/dev/null",
                                        "HOME=" + t.root(), "LC_ALL=C"};
  t.mkdir("repo");
  const std::string repo = t.path("repo");
  ASSERT_EQ(
      testing::runIn(*git, repo, {"init", "-q"}, testing::ChildUser::same, env)
          .status,
      0);
  for (const Name& n : kNames) {
    t.write("repo/" + n.name, "");
  }
  // The same untracked files listed twice, in one order: raw (NUL-ended) and
  // as git prints them (one a line).
  const testing::RunOutput raw = testing::runIn(
      *git, repo, {"-c", "core.quotePath=false", "ls-files", "-o", "-z"},
      testing::ChildUser::same, env);
  const testing::RunOutput shown = testing::runIn(
      *git, repo, {"-c", "core.quotePath=false", "ls-files", "-o"},
      testing::ChildUser::same, env);
  ASSERT_EQ(raw.status, 0) << raw.err;
  ASSERT_EQ(shown.status, 0) << shown.err;
  const std::vector<std::string> names = split(raw.out, '\0');
  const std::vector<std::string> lines = split(shown.out, '\n');
  ASSERT_EQ(names.size(), lines.size()) << shown.out;
  std::map<std::string, std::string> gitWrites;
  for (std::size_t i = 0; i < names.size(); ++i) {
    gitWrites[names[i]] = lines[i];
  }
  for (const Name& n : kNames) {
    SCOPED_TRACE(std::string(n.what));
    ASSERT_EQ(gitWrites.count(n.name), 1u);
    if (n.gitQuotes) {
      EXPECT_EQ(quotePath(n.name), gitWrites[n.name]);
    }
  }
}

}  // namespace
}  // namespace quillmark
