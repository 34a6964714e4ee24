/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

// quillmark-check run as a CI job runs it: a tree, a command line, and the
// status and lines it ends with.

#include "quillmark_check/check.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "json_reader.h"
#include "quillmark_check/encodings.h"
#include "run_binary.h"
#include "temp_tree.h"

namespace quillmark {
namespace {

using testing::Json;
using testing::JsonParser;
using testing::RunOutput;
using testing::TempTree;

// Runs the quillmark-check binary in a temporary tree and compares its exit status, standard
// output and standard error with what each case expects. A test writes its files, calls check()
// with the arguments, and reads the captured result either line by line or as parsed JSON. Status
// 0 stands for a run where the selected files hold the header, 1 for findings, unreadable files or
// an empty selection, and 2 for a faulty command line. The base64 test calls the library directly
// instead of starting the binary.
const std::string kHeader = "/*\n * Copyright 2026 Example Ltd.\n */\n";
// The header already ends in a newline, so the newline added here becomes the blank line between
// the comment and the code. Files with this content count as ok when h.txt holds kHeader.
const std::string kHeld = kHeader + "\nint ok;\n";

// Starts the binary in the tree's root, so arguments such as "h.txt" and "fine/a.c" are relative
// to the tree and appear in the same short form in the output.
RunOutput check(const TempTree& tree, std::vector<std::string> args,
                bool unprivileged = false) {
  return testing::runIn(QUILLMARK_CHECK_BINARY, tree.root(), std::move(args),
                        unprivileged ? testing::ChildUser::unprivileged
                                     : testing::ChildUser::same);
}

// Splits without keeping the newlines: "a\nb\n" and "a\nb" both give two entries. A test that must
// pin the final newline compares the raw output instead. A carriage return stays part of its line.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    out.push_back(line);
  }
  return out;
}

// Builds the report's last line without its newline; callers that compare raw output append one. A
// path that fails still counts as a file, so one missing root is totals(1, 0, 0, 0, 1).
std::string totals(int files, int ok, int none, int other, int errors) {
  return "checked " + std::to_string(files) + " files: " + std::to_string(ok) +
         " ok, " + std::to_string(none) + " no license header, " +
         std::to_string(other) + " another license header, " +
         std::to_string(errors) + " errors";
}

// A small tree with one file of each kind, each kind under its own
// directory so that a case can pick the kinds it wants by root.
void writeTree(const TempTree& t) {
  // The header file lies beside the roots fine and mixed, not below them, so it is not among the
  // files checked.
  t.write("h.txt", kHeader);
  t.write("fine/a.c", kHeld);
  t.write("fine/sub/b.h", kHeld);
  // Its extension is not asked for in these tests, so it must not show up in the counts for fine.
  t.write("fine/notes.txt", "not selected\n");
  t.write("mixed/z.c", kHeld);
  t.write("mixed/a.c", "int a;\n");
  // The notice is there to be read: the text report puts its holder, without the final period, in
  // parentheses behind the outcome.
  t.write("mixed/m/b.c", "/* Copyright 1999 Old Corp. */\nint b;\n");
  // The directories vendor and m exist for the -i cases, where ignoring both leaves only a.c and
  // z.c of mixed.
  t.write("mixed/vendor/v.c", "int v;\n");
}

// Runs all cases against one tree, which works because the checker leaves files as they are. For
// mixed with extension c there are four files: z.c is ok and gets no line, a.c and vendor/v.c lack
// a header, m/b.c has another one, hence totals(4, 1, 2, 1, 0) and three lines above it.
TEST(CheckTest, TreesAndOptionsGiveStatusAndLines) {
  TempTree t;
  writeTree(t);
  struct Case {
    std::vector<std::string> args;
    int status;
    std::vector<std::string> lines;
  };
  const std::string absolute = t.path("fine");
  // The last component of the tree's own path: for a root /tmp/x1 it is x1. As an -i entry it
  // names a directory above the absolute root, which must count as matching the root too.
  const std::string parent = t.root().substr(t.root().rfind('/') + 1);
  const Case cases[] = {
      {{"h.txt", "fine", "c", "h"}, 0, {totals(2, 2, 0, 0, 0)}},
      {{"h.txt", "mixed", "c"},
       1,
       {"mixed/a.c: no license header",
        "mixed/m/b.c: another license header (Old Corp)",
        "mixed/vendor/v.c: no license header", totals(4, 1, 2, 1, 0)}},
      {{"-i", "vendor,m", "h.txt", "mixed", "c"},
       1,
       {"mixed/a.c: no license header", totals(2, 1, 1, 0, 0)}},
      {{"--", "h.txt", "fine/a.c", "c"}, 0, {totals(1, 1, 0, 0, 0)}},
      // Nothing selected never passes: a mistyped extension, an ignore
      // entry naming the root itself (relative or absolute).
      {{"h.txt", "fine", "cc"},
       1,
       {"no file selected: no file under \"fine\" has one of the extensions "
        ".cc",
        totals(0, 0, 0, 0, 0)}},
      {{"-i=fine", "h.txt", "./fine/", "c"},
       1,
       {"no file selected: the -i entry \"fine\" matches the root "
        "\"./fine/\" itself, so every file is ignored",
        totals(0, 0, 0, 0, 0)}},
      {{"-i", parent, "h.txt", absolute, "c"},
       1,
       {"no file selected: the -i entry \"" + parent +
            "\" matches the root \"" + absolute +
            "\" itself, so every file is ignored",
        totals(0, 0, 0, 0, 0)}},
      {{"h.txt", "missing", "c"},
       1,
       {"missing: error: lstat missing: no such file or directory",
        totals(1, 0, 0, 0, 1)}},
  };
  for (const Case& c : cases) {
    // The cases share the checks below, so the arguments are what tells a reader which one failed.
    SCOPED_TRACE(::testing::PrintToString(c.args));
    RunOutput r = check(t, c.args);
    EXPECT_EQ(r.status, c.status);
    // Comparing the whole list makes a surplus line or a changed order fail as well as a missing
    // one.
    EXPECT_EQ(lines(r.out), c.lines);
    // Findings and file errors belong to the report on standard output, even when the status is 1.
    EXPECT_EQ(r.err, "");
  }
}

TEST(CheckTest, UnreadableFileFailsWithItsReason) {
  TempTree t;
  writeTree(t);
  // Mode 0000 takes away every permission, so opening the file fails for an ordinary user although
  // its directory can still be listed.
  t.write("fine/locked.c", "int x;\n", 0000);
  // Root reads everything: run as an ordinary user then.
  RunOutput r = check(t, {"h.txt", "fine", "c"}, ::geteuid() == 0);
  EXPECT_EQ(r.status, 1);
  // Only .c files are asked for, so b.h is not counted. The locked file is one error and a.c is
  // still checked and ok: a failure does not end the walk.
  EXPECT_EQ(lines(r.out),
            (std::vector<std::string>{
                "fine/locked.c: error: open fine/locked.c: permission denied",
                totals(2, 1, 0, 0, 1)}));
}

TEST(CheckTest, UsageErrorsSayWhatIsWrongAndGiveTwo) {
  TempTree t;
  writeTree(t);
  // Follows a message about the arguments themselves. A header file that cannot be opened gets its
  // message alone, so those cases leave this text out.
  const std::string usage =
      "usage: quillmark-check [--format text|json|github] [-i path1,...] "
      "[--style TYPE=STYLE]... [--all-types] license-header-path src-path "
      "extensions...\n";
  // No status field is needed, since each case here must give 2, distinct from the 1 that findings
  // give.
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{},
       "quillmark-check: missing arguments: a license header file, a "
       "source path and at least one extension\n" +
           usage},
      {{"h.txt", "fine"},
       "quillmark-check: missing arguments: a license "
       "header file, a source path and at least one "
       "extension\n" +
           usage},
      {{"-x", "h.txt", "fine", "c"},
       "quillmark-check: unknown option -x\n" + usage},
      {{"--format", "xml", "h.txt", "fine", "c"},
       "quillmark-check: unknown format \"xml\" (text, json or github)\n" +
           usage},
      {{"-i"}, "quillmark-check: option -i needs a value\n" + usage},
      {{"--version=1", "h.txt", "fine", "c"},
       "quillmark-check: option --version takes no value\n" + usage},
      {{"nothere.txt", "fine", "c"},
       "quillmark-check: open nothere.txt: no such file or directory\n"},
      // What a message echoes reaches the terminal escaped: ESC, CR, LF
      // and a byte that is not UTF-8.
      {{"-\x1b[2J\r\n\xff", "h.txt", "fine", "c"},
       "quillmark-check: unknown option \"-\\033[2J\\r\\n\\377\"\n" + usage},
      {{"--format", "x\x1b[2J\xff", "h.txt", "fine", "c"},
       "quillmark-check: unknown format \"x\\033[2J\\377\" (text, json or "
       "github)\n" +
           usage},
      {{"--version=\x1b[2J", "h.txt", "fine", "c"},
       "quillmark-check: option --version takes no value\n" + usage},
      {{"--\x1b[2J=1", "h.txt", "fine", "c"},
       "quillmark-check: unknown option \"--\\033[2J=1\"\n" + usage},
      {{"no\x1b[2J\r\n\xff.txt", "fine", "c"},
       "quillmark-check: open no\\033[2J\\r\\n\\377.txt: no such file or "
       "directory\n"},
  };
  for (const Case& c : cases) {
    // Prints the arguments in escaped form, which matters here because some of them hold control
    // bytes.
    SCOPED_TRACE(::testing::PrintToString(c.args));
    RunOutput r = check(t, c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, c.err);
    // A refused command line leaves standard output empty, so a program reading the report does
    // not receive part of one.
    EXPECT_EQ(r.out, "");
  }
  // Help needs none of the required arguments and goes to standard output, unlike the same usage
  // text after a mistake.
  RunOutput help = check(t, {"--help"});
  EXPECT_EQ(help.status, 0);
  // Searching backwards from position 0 can only match at the very start, so this is a prefix test
  // that lets further help text follow.
  EXPECT_EQ(help.out.rfind(usage, 0), 0u) << help.out;
  EXPECT_EQ(check(t, {"-version"}).out, "version: v1.2.0\n");
}

// Reads the report's base64 fields back without using the library's own code. Each character adds
// six bits and a byte is taken once eight are there. For "//4=" the values are 63, 63 and 56:
// after the second, 12 bits give 0xFF and leave 4; after the third, 10 bits give 0xFE and leave 2,
// which are dropped at the padding.
std::string decodeBase64(std::string_view in) {
  const std::string alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::uint32_t bits = 0;
  int have = 0;
  for (char c : in) {
    if (c == '=') {
      break;
    }
    // The bits already used are not cleared. They move up and out of the unsigned value, and the
    // mask below keeps them out of the next byte. The input must hold only characters of the
    // alphabet before its padding.
    bits = (bits << 6) | static_cast<std::uint32_t>(alphabet.find(c));
    have += 6;
    // At most six bits are left over from the previous character, so there are at most 12 here and
    // one byte per step is enough.
    if (have >= 8) {
      have -= 8;
      out += static_cast<char>((bits >> have) & 0xFF);
    }
  }
  return out;
}

TEST(CheckTest, JsonReportHoldsEveryFileAndReadsBackWithoutLoss) {
  TempTree t;
  writeTree(t);
  // The bytes FF and FE cannot occur in UTF-8, so JSON text cannot carry this name directly. The
  // quotes, backslash and newline test the string escapes as well.
  const std::string odd = "mixed/bad\xff\xfe name \"q\"\\\n.c";
  t.write(odd, "int odd;\n");
  t.write("mixed/caf\xc3\xa9.c", kHeld);
  RunOutput r = check(t, {"--format", "json", "h.txt", "mixed", "c"});
  EXPECT_EQ(r.status, 1);
  std::optional<Json> doc = JsonParser(r.out).document();
  ASSERT_TRUE(doc) << r.out;
  const Json& files = (*doc)["files"];
  // Four files from writeTree and the two added above. Unlike the text report, the JSON one lists
  // files that are ok too.
  ASSERT_EQ(files.items.size(), 6u);
  std::map<std::string, std::string> outcomes;
  for (const Json& f : files.items) {
    std::string path = f["path"].s;
    // A path that is not valid UTF-8 comes with a base64 field. Its decoded bytes replace the
    // readable path, so the map's key is the name exactly as it is on disk.
    if (f["path_base64"].type == Json::string) {
      path = decodeBase64(f["path_base64"].s);
    }
    outcomes[path] = f["outcome"].s;
  }
  EXPECT_EQ(outcomes, (std::map<std::string, std::string>{
                          {"mixed/a.c", "no_license_header"},
                          {"mixed/caf\xc3\xa9.c", "ok"},
                          {odd, "no_license_header"},
                          {"mixed/m/b.c", "another_license_header"},
                          {"mixed/vendor/v.c", "no_license_header"},
                          {"mixed/z.c", "ok"}}));
  // Valid UTF-8 is carried as it is, with no second copy.
  EXPECT_NE(r.out.find("\"mixed/caf\xc3\xa9.c\", \"outcome\""),
            std::string::npos);
  // The totals must agree with the outcomes above: two ok, three without a header and one with
  // another, which add up to the six files.
  const Json& sum = (*doc)["totals"];
  EXPECT_EQ(sum["files"].n, 6);
  EXPECT_EQ(sum["ok"].n, 2);
  EXPECT_EQ(sum["no_license_header"].n, 3);
  EXPECT_EQ(sum["another_license_header"].n, 1);
  EXPECT_EQ(sum["error"].n, 0);
  // Checking the type first makes sure that the false read next is a JSON boolean and not some
  // other kind of value.
  EXPECT_EQ((*doc)["passed"].type, Json::boolean);
  EXPECT_FALSE((*doc)["passed"].b);

  // A failure carries its reason; a tree that passes says so.
  r = check(t, {"--format=json", "h.txt", "nowhere", "c"});
  // The values files and sum were taken from the first report, so the checks from here on index
  // doc afresh.
  doc = JsonParser(r.out).document();
  ASSERT_TRUE(doc) << r.out;
  // A root that does not exist is reported as one file entry of its own. The size is asserted
  // before the entry is used.
  ASSERT_EQ((*doc)["files"].items.size(), 1u);
  EXPECT_EQ((*doc)["files"].items[0]["outcome"].s, "error");
  EXPECT_EQ((*doc)["files"].items[0]["reason"].s,
            "lstat nowhere: no such file or directory");
  r = check(t, {"--format=json", "h.txt", "fine", "c", "h"});
  EXPECT_EQ(r.status, 0);
  doc = JsonParser(r.out).document();
  ASSERT_TRUE(doc) << r.out;
  EXPECT_TRUE((*doc)["passed"].b);

  r = check(t, {"--format=json", "h.txt", "fine", "zz"});
  EXPECT_EQ(r.status, 1);
  doc = JsonParser(r.out).document();
  ASSERT_TRUE(doc) << r.out;
  // With nothing selected there is no file to attach a reason to, so it stands in a field of the
  // report itself.
  EXPECT_TRUE((*doc)["files"].items.empty());
  EXPECT_EQ((*doc)["problem"].s.rfind("no file selected", 0), 0u);
}

TEST(CheckTest, GithubAnnotationsCannotBeBrokenByAName) {
  TempTree t;
  writeTree(t);
  // The name holds what GitHub's command syntax gives a meaning to: comma, colon, percent sign,
  // newline and a whole "::warning::". In the file property the first three become %2C, %3A and
  // %25; in the message only the percent sign is escaped. The newline is already \n from the
  // quoting. The name sorts before a.c because a comma is a smaller byte than a period.
  t.write("mixed/a,b: 100%\n::warning::x.c", "int x;\n");
  RunOutput r =
      check(t, {"--format", "github", "-i", "vendor,m", "h.txt", "mixed", "c"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(
      lines(r.out),
      (std::vector<std::string>{
          "::error file=\"mixed/a%2Cb%3A 100%25\\n%3A%3Awarning%3A%3Ax.c\","
          "title=quillmark-check::\"mixed/a,b: 100%25\\n::warning::x.c\""
          ": no license header",
          "::error file=mixed/a.c,title=quillmark-check::mixed/a.c: no "
          "license header",
          totals(3, 1, 2, 0, 0)}));
  // An empty selection concerns no single file, so its annotation has a title but no file
  // property.
  r = check(t, {"--format", "github", "h.txt", "fine", "cc"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(lines(r.out).at(0),
            "::error title=quillmark-check::no file selected: no file under "
            "\"fine\" has one of the extensions .cc");
}

// A name can neither end a line nor repaint the log: text lines, the
// annotations' message text and their file property quote it alike, the
// property with GitHub's escapes on top. A plain name, UTF-8 included, is
// the file's own and attaches to it.
TEST(CheckTest, NamesThatCouldForgeALineArePrintedQuoted) {
  struct Odd {
    std::string name;      // under odd/
    std::string property;  // the annotation's file=
    std::string printed;   // in a text line and an annotation's message
  };
  // In the order of their bytes, the order of the report.
  const Odd odd[] = {
      {"a\x1b[2Jb.c", "\"odd/a\\033[2Jb.c\"", "\"odd/a\\033[2Jb.c\""},
      {"bad\xff.c", "\"odd/bad\\377.c\"", "\"odd/bad\\377.c\""},
      {"c1\xc2\x9b.c", "\"odd/c1\\302\\233.c\"", "\"odd/c1\\302\\233.c\""},
      {"caf\xc3\xa9.c", "odd/caf\xc3\xa9.c", "odd/caf\xc3\xa9.c"},
      {"cr\rx.c", "\"odd/cr\\rx.c\"", "\"odd/cr\\rx.c\""},
      {"evil\xe2\x80\xaegpj.c", "\"odd/evil\\342\\200\\256gpj.c\"",
       "\"odd/evil\\342\\200\\256gpj.c\""},
      {"iso\xe2\x81\xa6.c", "\"odd/iso\\342\\201\\246.c\"",
       "\"odd/iso\\342\\201\\246.c\""},
      {"lf\n::error::x.c", "\"odd/lf\\n%3A%3Aerror%3A%3Ax.c\"",
       "\"odd/lf\\n::error::x.c\""},
      {"p%,q.c", "odd/p%25%2Cq.c", "odd/p%,q.c"},
  };
  TempTree t;
  t.write("h.txt", kHeader);
  t.write("odd/fine\n.c", kHeld);  // holds the header: not printed
  std::string text, github;
  for (const Odd& o : odd) {
    t.write("odd/" + o.name, "int x;\n");
    // The expected output grows in table order, so a new row must be placed where its bytes sort
    // or the comparison fails.
    text += o.printed + ": no license header\n";
    // The property is spelled out by hand in the table, while the message is the printed form with
    // GitHub's escapes for message text added: "odd/p%,q.c" becomes "odd/p%25,q.c" there and keeps
    // its comma.
    github += "::error file=" + o.property +
              ",title=quillmark-check::" + check::githubData(o.printed) +
              ": no license header\n";
  }
  // Nine rows without a header and the one file that holds it make ten; a new row changes both
  // numbers.
  const std::string sum = totals(10, 1, 9, 0, 0) + "\n";
  // A failure's reason names the path again: it is quoted too.
  const std::string gone =
      "\"gone\\n.c\": error: \"lstat gone\\n.c: no such file or directory\"\n";
  const std::string goneSum = totals(1, 0, 0, 0, 1) + "\n";
  // Expected output is kept as whole strings, so a stray raw newline or a missing last one is
  // noticed. The missing file's message has no percent sign, which lets both formats share its
  // text.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"h.txt", "odd", "c"}, text + sum},
      {{"--format", "github", "h.txt", "odd", "c"}, github + sum},
      {{"h.txt", "gone\n.c", "c"}, gone + goneSum},
      {{"--format=github", "h.txt", "gone\n.c", "c"},
       "::error file=\"gone\\n.c\",title=quillmark-check::" + gone + goneSum},
  };
  for (const auto& [args, out] : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    RunOutput r = check(t, args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, out);
    EXPECT_EQ(r.err, "");
  }
}

TEST(CheckTest, Base64MatchesTheStandardVectors) {
  // Inputs of one, two and three bytes give two, one and no padding characters. The last pair has
  // bytes above 0x7F, which come out wrong if a signed char is widened with its sign.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},        {"f", "Zg=="},        {"fo", "Zm8="},
      {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"\xff\xfe", "//4="},
  };
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(check::base64(in), out);
  }
}

TEST(CheckTest, ChangesNothing) {
  TempTree t;
  writeTree(t);
  // This file lacks the header, so it is the kind a tool that writes headers would alter.
  const std::string before = t.read("mixed/a.c");
  struct stat st;
  ASSERT_EQ(::stat(t.path("mixed/a.c").c_str(), &st), 0);
  // The result is ignored, as only the effect on the file matters here.
  check(t, {"h.txt", "mixed", "c"});
  struct stat after;
  ASSERT_EQ(::stat(t.path("mixed/a.c").c_str(), &after), 0);
  EXPECT_EQ(t.read("mixed/a.c"), before);
  // Equal bytes alone would not show a file that was written anew and renamed into place; that
  // would normally change the inode number.
  EXPECT_EQ(after.st_ino, st.st_ino);
}

}  // namespace
}  // namespace quillmark
