/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

// The printed form of a file name: plain names as they are, any other in
// double quotes with C escapes, as git writes a name it quotes.

#include "cli/quote.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "companion/companion.h"
#include "run_binary.h"
#include "temp_tree.h"

namespace quillmark {
namespace {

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

// The fixed tool's own quoting: its messages are fixed texts, so each row
// is a byte-exact answer.
TEST(QuoteTest, FixedToolQuotesEveryArgumentWithHexEscapes) {
  struct Case {
    std::string_view in, want;
  };
  // clang-format off
  const Case cases[] = {
      {"", R"("")"},
      {"yes no", R"("yes no")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {std::string_view("\x00\x01\x1f\x7f", 4), R"("\x00\x01\x1f\x7f")"},
      {"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", "\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\""},
      {"\xef\xbf\xbd", "\"\xef\xbf\xbd\""},  // U+FFFD itself is printable
      // Bytes that start no valid sequence, one at a time.
      {"\xff", R"("\xff")"},
      {"\xe2\x82", R"("\xe2\x82")"},
      {"\xc0\x80", R"("\xc0\x80")"},  // overlong
      {"\xed\xa0\x80", R"("\xed\xa0\x80")"},  // surrogate
      {"\xf4\x90\x80\x80", R"("\xf4\x90\x80\x80")"},  // above U+10FFFF
      // Valid code points that are not printable.
      {"\xc2\x85", R"("\u0085")"},
      {"\xc2\xa0", R"("\u00a0")"},
      {"\xc2\xad", R"("\u00ad")"},
      {"\xe2\x80\x8b", R"("\u200b")"},
      {"\xe2\x80\xa8", R"("\u2028")"},
      {"\xe3\x80\x80", R"("\u3000")"},
      {"\xef\xbb\xbf", R"("\ufeff")"},
      {"\xef\xbf\xbe", R"("\ufffe")"},
      {"\xee\x80\x80", R"("\ue000")"},
      {"\xf4\x8f\xbf\xbf", R"("\U0010ffff")"},
      {"\xf3\xa0\x80\x81", R"("\U000e0001")"},
  };
  // clang-format on
  for (const Case& c : cases) {
    EXPECT_EQ(quote(c.in), c.want) << c.want;
  }
}

TEST(QuoteTest, NamesArePrintedAsTheTableSays) {
  for (const Name& n : kNames) {
    SCOPED_TRACE(std::string(n.what));
    EXPECT_EQ(quotePath(n.name), n.printed);
    // In a sentence, a plain value is quoted all the same.
    EXPECT_EQ(quoteArgument(n.name),
              n.printed.starts_with('"') ? n.printed : '"' + n.printed + '"');
  }
}

// A character to escape, or one to keep, however much plain ASCII lies
// around it: nearly every byte of a name is plain ASCII and is passed over
// without being decoded, and what is decoded must be judged alike.
struct Piece {
  std::string bytes;
  std::string printed;  // as written inside the quotes; empty: kept as is
};

std::string octal(unsigned char b) {
  std::string out = "\\";
  out += static_cast<char>('0' + (b >> 6));
  out += static_cast<char>('0' + ((b >> 3) & 7));
  out += static_cast<char>('0' + (b & 7));
  return out;
}

std::vector<Piece> pieces() {
  std::vector<Piece> out = {
      {"\xc2\x9b", "\\302\\233"},                    // U+009B
      {"\xc2\x80", "\\302\\200"},                    // U+0080
      {"\xc2\x9f", "\\302\\237"},                    // U+009F
      {"\xc2\xa0", ""},                              // U+00A0
      {"\xc3\xa9", ""},                              // é
      {"\xe6\x97\xa5", ""},                          // 日
      {"\xf0\x9f\x98\x80", ""},                      // U+1F600
      {"\xe2\x80\xa8", "\\342\\200\\250"},           // U+2028
      {"\xe2\x80\xa9", "\\342\\200\\251"},           // U+2029
      {"\xe2\x80\xae", "\\342\\200\\256"},           // U+202E
      {"\xe2\x81\xa6", "\\342\\201\\246"},           // U+2066
      {"\xe2\x80\x8e", "\\342\\200\\216"},           // U+200E
      {"\xd8\x9c", "\\330\\234"},                    // U+061C
      {"\xe2\x80", "\\342\\200"},                    // cut short
      {"\xf0\x9f\x98", "\\360\\237\\230"},           // cut short
      {"\xc0\xaf", "\\300\\257"},                    // overlong
      {"\xed\xa0\x80", "\\355\\240\\200"},           // a surrogate
      {"\xf4\x90\x80\x80", "\\364\\220\\200\\200"},  // past U+10FFFF
  };
  // Each byte alone: plain ASCII kept, other ASCII escaped, and every byte
  // from 0x80 up starts no sequence that the plain letters after it end.
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    std::string printed;
    const std::map<char, std::string> named = {
        {'\a', "\\a"}, {'\b', "\\b"}, {'\t', "\\t"},
        {'\n', "\\n"}, {'\v', "\\v"}, {'\f', "\\f"},
        {'\r', "\\r"}, {'"', "\\\""}, {'\\', "\\\\"}};
    if (auto it = named.find(c); it != named.end()) {
      printed = it->second;
    } else if (b < 0x20 || b >= 0x7F) {
      printed = octal(static_cast<unsigned char>(b));
    }
    out.push_back({std::string(1, c), printed});
  }
  return out;
}

TEST(QuoteTest, EveryCharacterIsJudgedAloneAndAmongPlainBytes) {
  const std::string longRun = "src/some/long/folder/name/";
  std::vector<std::pair<std::string, std::string>> around = {
      {"", ""},
      {"", ".c"},
      {longRun, ".c"},
      {longRun, ""},
      {"", "x" + longRun}};
  // Plain bytes are also passed over eight at a time: each character at
  // each place in a word.
  for (std::size_t k = 1; k <= 9; ++k) {
    around.emplace_back(longRun.substr(0, k), "0123456789.c");
  }
  for (const Piece& p : pieces()) {
    for (const auto& [before, after] : around) {
      const std::string name = before + p.bytes + after;
      SCOPED_TRACE(::testing::PrintToString(name));
      const std::string printed =
          p.printed.empty() ? name : "\"" + before + p.printed + after + "\"";
      EXPECT_EQ(quotePath(name), printed);
      StringOutput written;
      writeQuoted(written, name);
      EXPECT_EQ(written.text(), printed);
    }
  }
}

// Another program's message (git's) keeps its lines and its quotes, and
// loses as itself each character a path would have escaped as unsafe.
TEST(QuoteTest, AnotherProgramsWordsKeepTheirLinesButNoUnsafeCharacter) {
  for (const Piece& p : pieces()) {
    const bool kept = p.printed.empty() || p.bytes == "\n" || p.bytes == "\"" ||
                      p.bytes == "\\";
    const std::string text = "fatal: '" + p.bytes + "x'\n";
    SCOPED_TRACE(::testing::PrintToString(text));
    EXPECT_EQ(showText(text, LineEnds::kept),
              "fatal: '" + (kept ? p.bytes : p.printed) + "x'\n");
    // One line of ours: an LF in it is a name's, never a line end.
    const bool keptInLine = kept && p.bytes != "\n";
    EXPECT_EQ(showText(text, LineEnds::escaped),
              "fatal: '" + (keptInLine ? p.bytes : p.printed) + "x'\\n");
  }
}

// A text read from a file is shown in a message at most kShownBytes long,
// cut where a character begins, so that no character is split in two.
TEST(QuoteTest, LongTextsAreCutWhereACharacterBegins) {
  const std::string a199(199, 'a');
  const struct {
    const char* what;
    std::string text;
    std::size_t kept;  // bytes of it shown
  } rows[] = {
      {"short", "Acme Inc.", 9},
      {"just fits", std::string(200, 'a'), 200},
      {"one byte over", std::string(201, 'a'), 200},
      {"a line of a megabyte", std::string(1 << 20, 'a'), 200},
      {"é across the edge", a199 + "\xc3\xa9zz", 199},
      {"日 across the edge", a199 + "\xe6\x97\xa5zz", 199},
      {"U+1F600 across the edge", a199 + "\xf0\x9f\x98\x80z", 199},
      {"é ending at the edge", std::string(198, 'a') + "\xc3\xa9z", 200},
      {"bytes that are not UTF-8 count one each", a199 + "\xff\xfez", 200},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(cutAtCharacter(row.text, kShownBytes),
              row.text.substr(0, row.kept));
    StringOutput out;
    writeQuotedShort(out, row.text);
    const std::string kept = row.text.substr(0, row.kept);
    EXPECT_EQ(out.text(),
              quotePath(kept) + (row.kept < row.text.size() ? "..." : ""));
  }
  // A message names holders so, and the first ten of many.
  std::vector<std::string> holders = {std::string(300, 'H')};
  for (int i = 1; i < 12; ++i) {
    holders.push_back("H" + std::to_string(i));
  }
  StringOutput line;
  companion::writeOwner(line, holders, "");
  EXPECT_EQ(line.text(), " (" + std::string(200, 'H') +
                             "..., H1, H2, H3, H4, H5, H6, H7, H8, H9 and 2 "
                             "more)");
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
