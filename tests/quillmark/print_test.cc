/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#include "quillmark/print.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "expected_texts.h"
#include "process/path_arena.h"

namespace quillmark {
namespace {

using process::Action;

// Runs `f` against a string output with colour on or off.
template <class F>
std::string capture(bool colour, F f) {
  // Output, palette and console live only for this call, so `f` must not keep the console. The
  // text is returned as a string of its own and outlives them.
  StringOutput out;
  Palette palette(colour);
  Console console{out, palette};
  f(console);
  return out.text();
}

TEST(Print, Renderers) {
  Palette on(true), off(false);
  EXPECT_EQ(on.okRender("3"), "\x1b[32m3\x1b[0m");
  EXPECT_EQ(on.infoRender("src"), "\x1b[34msrc\x1b[0m");
  EXPECT_EQ(on.warningRender("x"), "\x1b[33mx\x1b[0m");
  // Empty text is still wrapped: the colour and the reset are written with nothing between them.
  EXPECT_EQ(on.errorRender(""), "\x1b[31m\x1b[0m");
  // The newline belongs to the styled text, so the reset comes after it, at the start of the next
  // line. The warning lines of the coloured reports rely on this order.
  EXPECT_EQ(on.warningStyle("w\n"), "\x1b[97;41mw\n\x1b[0m");
  // With colour on the text is wrapped as it is.
  EXPECT_EQ(on.okRender("a\x1b[1mb"), "\x1b[32ma\x1b[1mb\x1b[0m");

  // With colour off, a sequence is removed only if it is ESC, "[", at least one digit, ";" or "?",
  // and then "m". "\x1b[3xm" stays because of the x, and "\x1b(0m" for want of the bracket. In
  // "\x1b\x1b[2mz" the first ESC starts no such sequence and is kept, while the second goes with
  // its parameters, leaving "\x1bz".
  struct Case {
    std::string_view in, want;
  };
  // clang-format off
  const Case stripped[] = {
      {"plain %s {} \\ text", "plain %s {} \\ text"},
      {"a\x1b[31mb\x1b[0mc", "abc"},
      {"\x1b[1;4;?m\x1b[97;41mx", "x"},
      {"\x1b[m\x1b[31", "\x1b[m\x1b[31"},  // no parameter, or no final m
      {"\x1b[3xm\x1b(0m\x1b", "\x1b[3xm\x1b(0m\x1b"},
      {"\x1b\x1b[2mz", "\x1bz"},
  };
  // clang-format on
  for (const Case& c : stripped) {
    // Besides stripping, colour off adds no codes of its own, so both kinds of renderer must give
    // the same result.
    EXPECT_EQ(off.errorRender(c.in), c.want) << c.in;
    EXPECT_EQ(off.warningStyle(c.in), c.want) << c.in;
  }
}

TEST(Print, ColourDecision) {
  // The three settings are passed as arguments, null standing for an unset variable, so the test
  // does not depend on the environment it runs in. Any one of them can turn colour on. Matching
  // respects case: "xterm" counts inside a longer name but "XTERM" does not, and "ON" counts but
  // "on" does not. An empty ansicon is the same as none.
  struct Case {
    const char *term, *conEmu, *ansicon;
    bool want;
  };
  // clang-format off
  const Case cases[] = {
      {nullptr, nullptr, nullptr, false},
      {"dumb", "on", "", false},
      {"xterm", nullptr, nullptr, true},
      {"my-xterm-256color", nullptr, nullptr, true},
      {"XTERM", nullptr, nullptr, false},
      {"screen-256color", nullptr, nullptr, true},
      {"screen", nullptr, nullptr, false},
      {"rxvt-unicode-256color", nullptr, nullptr, true},
      {"rxvt-unicode", nullptr, nullptr, false},
      {"", "ON", nullptr, true},
      {nullptr, nullptr, "1", true},
  };
  // clang-format on
  for (const Case& c : cases) {
    // The fallback text tells a row with no TERM apart from the row where it is empty.
    EXPECT_EQ(colourFromEnvironment(c.term, c.conEmu, c.ansicon), c.want)
        << (c.term ? c.term : "(unset)");
  }
}

TEST(Print, SummaryAndWarnings) {
  process::Stats stats;
  // Gives three LicenseOk, one LicenseAdded, two SkippedAdd, one SkippedReplace and one
  // OperationError, interleaved so that counting cannot depend on their order. The last entry has
  // a value outside the outcomes used here and must add to no count.
  stats.Operations = {
      {Action::LicenseOk, "a"},      {Action::OperationError, "e"},
      {Action::LicenseAdded, "b"},   {Action::LicenseOk, "c"},
      {Action::SkippedReplace, "d"}, {Action::LicenseOk, "f"},
      {Action::SkippedAdd, "g"},     {Action::SkippedAdd, "h"},
      {static_cast<Action>(9), "x"}};
  process::Options options;
  auto summary = [&](const Console& c) {
    printStats(false, stats, options, c);
  };
  for (bool colour : {false, true}) {
    // The summary takes ok, replaced and added, hence 3, 0, 1. The 2 that opens the warning counts
    // is the number of SkippedAdd; printWarnings, in contrast, takes the skipped replacements
    // first.
    EXPECT_EQ(capture(colour, summary),
              testing::summaryLine(colour, 3, 0, 1) +
                  testing::warningLines(colour, 2, 1, 1));
  }

  // Nothing selected: three zero counts and no warning.
  process::Stats empty;
  EXPECT_EQ(
      capture(false,
              [&](const Console& c) { printStats(false, empty, options, c); }),
      "0 licenses ok, 0 licenses replaced, 0 licenses added\n");
}

TEST(Print, WarningsEachAlone) {
  // Arguments are passed on in order: skipped replacements, skipped additions, errors. A count of
  // zero prints nothing, so each call with one non-zero count shows a single warning.
  auto warn = [](std::int64_t r, std::int64_t a, std::int64_t e) {
    return capture(false, [&](const Console& c) { printWarnings(r, a, e, c); });
  };
  EXPECT_EQ(warn(0, 0, 0), "");
  EXPECT_EQ(warn(4, 0, 0),
            "[!] 4 files had a different license but were not changed as the "
            "-r (replace) option was not supplied.\n");
  EXPECT_EQ(warn(0, 12, 0),
            "[!] 12 files had no license but were not changed as the -a (add) "
            "option was not supplied.\n");
  EXPECT_EQ(warn(0, 0, 7), "[!] There where 7 errors.\n");
}

// The two runs over the sample tree, as the engine returns them.
struct SampleRun {
  process::Stats stats;
  process::Options options;
};

// These values have to agree with testing::rewriteRunReport: a changed path, order or option needs
// the same change there. With both Add and Replace on, no operation here is a skipped one.
SampleRun rewriteRun() {
  SampleRun e;
  e.options.Add = e.options.Replace = true;
  e.options.Path = "src";
  e.options.LicensePath = "header.txt";
  e.options.Extensions = {".c", ".h"};
  e.options.IgnorePaths = {"vendor", "build/tmp"};
  e.stats.Operations = {{Action::LicenseOk, "src/app.c"},
                        {Action::LicenseAdded, "src/io/buffer.h"},
                        {Action::LicenseReplaced, "src/legacy.c"},
                        {Action::LicenseOk, "src/io/buffer.c"},
                        {Action::OperationError, "src/locked.h"}};
  e.stats.ElapsedMs = 12;
  return e;
}

// The same five files with Add and Replace left at their defaults: buffer.h and legacy.c, changed
// in the other run, are now skipped. This run therefore covers the two skip outcomes, and
// testing::checkRunReport has to match it.
SampleRun checkRun() {
  SampleRun e;
  e.options.Path = "src";
  e.options.LicensePath = "header.txt";
  e.options.Extensions = {".c", ".h"};
  e.stats.Operations = {{Action::LicenseOk, "src/app.c"},
                        {Action::SkippedAdd, "src/io/buffer.h"},
                        {Action::SkippedReplace, "src/legacy.c"},
                        {Action::LicenseOk, "src/io/buffer.c"},
                        {Action::OperationError, "src/locked.h"}};
  e.stats.ElapsedMs = 9;
  return e;
}

// The same run held as the front end holds it.
process::CompactStats compact(const process::Stats& stats) {
  // The arena is local and ends with this function, so the paths it stores have to be handed over
  // to `held` before the return.
  process::PathArena paths;
  process::CompactStats held;
  // Operations are added in their original order, because the report lists files in that order and
  // the two forms are compared byte for byte.
  for (const process::Operation& op : stats.Operations) {
    process::CompactStatsBuilder::add(held, op.Action, paths.keep(op.Path));
  }
  // Comes after the loop because release() gives up the arena's storage, and every path must have
  // been kept by then.
  process::CompactStatsBuilder::adopt(held, paths.release());
  // The builder calls above receive only actions and paths, so the remaining values are copied by
  // hand. Without this line the elapsed_time of the two reports would differ.
  held.ElapsedMs = stats.ElapsedMs;
  held.Failures = stats.Failures;
  return held;
}

// The report of the run, which must not depend on how the run is held.
std::string report(bool colour, const SampleRun& e) {
  // Renders the run twice, once from Stats and once from CompactStats, and returns the first text.
  // A caller that compares it with an expected report thereby covers both forms.
  const std::string text = capture(colour, [&](const Console& c) {
    printStats(true, e.stats, e.options, c);
  });
  const process::CompactStats held = compact(e.stats);
  // Has to be an EXPECT: the fatal ASSERT macros return without a value and do not compile in a
  // function that returns a string.
  EXPECT_EQ(
      capture(colour,
              [&](const Console& c) { printStats(true, held, e.options, c); }),
      text);
  return text;
}

TEST(Print, VerboseReportsOfTheSampleRuns) {
  for (bool colour : {false, true}) {
    // Both passes run the same lines, so the trace tells which colour setting failed.
    SCOPED_TRACE(colour ? "colour" : "plain");
    EXPECT_EQ(report(colour, rewriteRun()),
              testing::rewriteRunReport(colour, "12ms"));
    EXPECT_EQ(report(colour, checkRun()),
              testing::checkRunReport(colour, "9ms"));
  }
}

TEST(Print, VerboseEmptyRunAndOddPaths) {
  SampleRun e;
  // Paths and extensions are data and must never be used as a format string. The percent signs,
  // braces and backslashes here have to come out unchanged.
  e.options.Path = "100% {x}\\";
  e.options.LicensePath = "%d%s%v{}";
  // With no extensions and no operations the headings are still printed, but no list and no count
  // appears below them. Only elapsed_time is left in the totals, 0ms by default.
  e.options.Extensions = {};
  EXPECT_EQ(report(false, e),
            "files:\n"
            "options:\n"
            "  project_path: 100% {x}\\\n"
            "  extensions:\n"
            "  flags:\n"
            "  license_header: %d%s%v{}\n"
            "totals:\n"
            "  elapsed_time: 0ms\n");

  // Items keep the order of the operations, duplicates included.
  SampleRun odd;
  odd.options.Path = ".";
  odd.options.LicensePath = "h";
  odd.options.Replace = true;
  odd.options.Extensions = {".%s"};
  // Each entry counts, even a repeated path: the file z/%n%s.c is listed twice and the total says
  // 3 files.
  odd.stats.Operations = {{Action::LicenseAdded, "z/%n%s.c"},
                          {Action::LicenseAdded, "a/{0}\\b.c"},
                          {Action::LicenseAdded, "z/%n%s.c"}};
  // Needs more than 32 bits, so the report must carry the time in a wider type all the way to the
  // text.
  odd.stats.ElapsedMs = 1234567890123;
  EXPECT_EQ(report(false, odd),
            "files:\n"
            "  license_added:\n"
            "    - z/%n%s.c\n"
            "    - a/{0}\\b.c\n"
            "    - z/%n%s.c\n"
            "options:\n"
            "  project_path: .\n"
            "  extensions:\n"
            "    - .%s\n"
            "  flags:\n"
            "    - replace\n"
            "  license_header: h\n"
            "totals:\n"
            "  license_added: 3 files\n"
            "  elapsed_time: 1234567890123ms\n");
}

TEST(Print, FdOutputKeepsOrderAcrossTheBuffer) {
  // A writable array, because mkstemp replaces the six X characters in place. Once the name is
  // unlinked, the file lives on through the descriptor alone and disappears when that is closed,
  // even if a check below ends the test early.
  char name[] = "/tmp/quillmark_fdoutput_XXXXXX";
  int fd = ::mkstemp(name);
  ASSERT_GE(fd, 0);
  ::unlink(name);
  std::string want;
  {
    // The inner block ends the life of `out` before the file is read back, since the tail is
    // written only then. The descriptor stays open after that, as the seek and the reads below
    // require.
    FdOutput out(fd);
    // Small pieces past one buffer, one piece larger than the buffer, and a
    // tail that only the final flush writes.
    for (int i = 0; i < 9000; ++i) {
      // The lines are 7 to 10 bytes long and come to 88,890 bytes in all. The loop fills the
      // buffer at least once only while kBufferSize is below that.
      std::string line = "line " + std::to_string(i) + "\n";
      want += line;
      out.write(line);
    }
    // Arrives while earlier lines may still be waiting in the buffer. Those must go out first, or
    // the large piece would overtake them in the file.
    std::string big(FdOutput::kBufferSize + 10, 'x');
    want += big;
    out.write(big);
    want += "end\n";
    out.write("end\n");
  }
  std::string got;
  // Writing left the file offset at the end, so without going back to the start the first read
  // would return nothing.
  ASSERT_EQ(::lseek(fd, 0, SEEK_SET), 0);
  char buf[65536];
  ssize_t n;
  // A read may return less than was asked for, so it is repeated until it gives 0 at the end of
  // the file. An error gives -1 and ends the loop too, and then shows up as missing text in the
  // comparison.
  while ((n = ::read(fd, buf, sizeof buf)) > 0) {
    got.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  EXPECT_EQ(got, want);
}

// The file section over operations of every outcome, interleaved: each list
// keeps the order of its operations (a duplicate included), an outcome with
// no file has no list, the outcome whose only file comes last still gets its
// list, and a path holding colour sequences is written as it is with colour
// on and stripped of them with colour off.
TEST(Print, FileSectionOverInterleavedOutcomes) {
  SampleRun e;
  e.options.Path = "tree";
  e.options.LicensePath = "h.txt";
  e.options.Extensions = {".c"};
  // SkippedAdd comes first here, yet its list is expected after license_ok and license_replaced:
  // the lists follow a fixed order of outcomes, not the order of first appearance. LicenseAdded
  // and SkippedReplace do not occur, so they have neither a list nor a total.
  e.stats.Operations = {{Action::SkippedAdd, "b/\x1b[31mred\x1b[0m.c"},
                        {Action::LicenseOk, "a.c"},
                        {Action::OperationError, "e.c"},
                        {Action::LicenseOk, "c.c"},
                        {Action::SkippedAdd, "d.c"},
                        {Action::LicenseOk, "a.c"},
                        {Action::LicenseReplaced, "z.c"}};
  e.stats.ElapsedMs = 5;
  // clang-format off
  EXPECT_EQ(report(false, e),
            "files:\n"
            "  license_ok:\n"
            "    - a.c\n"
            "    - c.c\n"
            "    - a.c\n"
            "  license_replaced:\n"
            "    - z.c\n"
            "  skipped_add:\n"
            "    - b/red.c\n"
            "    - d.c\n"
            "  errors:\n"
            "    - e.c\n"
            "options:\n"
            "  project_path: tree\n"
            "  extensions:\n"
            "    - .c\n"
            "  flags:\n"
            "  license_header: h.txt\n"
            "totals:\n"
            "  license_ok: 3 files\n"
            "  license_replaced: 1 files\n"
            "  skipped_add: 2 files\n"
            "  error: 1 files\n"
            "  elapsed_time: 5ms\n"
            "[!] 2 files had no license but were not changed as the -a (add) "
            "option was not supplied.\n"
            "[!] There where 1 errors.\n");
  // Green marks files that were ok, yellow replaced ones and red skipped ones and errors; the
  // totals use the same colours. In the path of red.c the inner reset ends the outer red early, so
  // ".c" is written without colour, followed by the renderer's own reset.
  EXPECT_EQ(report(true, e),
            "files:\n"
            "  license_ok:\n"
            "    - \x1b[32ma.c\x1b[0m\n"
            "    - \x1b[32mc.c\x1b[0m\n"
            "    - \x1b[32ma.c\x1b[0m\n"
            "  license_replaced:\n"
            "    - \x1b[33mz.c\x1b[0m\n"
            "  skipped_add:\n"
            "    - \x1b[31mb/\x1b[31mred\x1b[0m.c\x1b[0m\n"
            "    - \x1b[31md.c\x1b[0m\n"
            "  errors:\n"
            "    - \x1b[31me.c\x1b[0m\n"
            "options:\n"
            "  project_path: \x1b[34mtree\x1b[0m\n"
            "  extensions:\n"
            "    - \x1b[34m.c\x1b[0m\n"
            "  flags:\n"
            "  license_header: \x1b[34mh.txt\x1b[0m\n"
            "totals:\n"
            "  license_ok: \x1b[32m3 files\x1b[0m\n"
            "  license_replaced: \x1b[33m1 files\x1b[0m\n"
            "  skipped_add: \x1b[31m2 files\x1b[0m\n"
            "  error: \x1b[31m1 files\x1b[0m\n"
            "  elapsed_time: \x1b[34m5ms\x1b[0m\n"
            "\x1b[97;41m[!] 2 files had no license but were not changed as "
            "the -a (add) option was not supplied.\n\x1b[0m"
            "\x1b[97;41m[!] There where 1 errors.\n\x1b[0m");
  // clang-format on
}

// A path longer than any buffer on the way out is written whole, between
// the items around it.
TEST(Print, PathLongerThanAnyBuffer) {
  // 614,404 bytes: 600 * 1024 for the name and four for "d/" and ".c". Raise it if a buffer on the
  // way out ever grows beyond that.
  const std::string longPath = "d/" + std::string(600 * 1024, 'x') + ".c";
  SampleRun e;
  e.options.Path = ".";
  e.options.LicensePath = "h";
  e.stats.Operations = {{Action::LicenseOk, "a.c"},
                        {Action::LicenseOk, longPath},
                        {Action::LicenseOk, "b.c"}};
  const std::string text = report(false, e);
  // Only the file section is compared, because the path is not repeated after it. If the options
  // heading were missing, find() would return npos, substr() would give the whole text and the
  // comparison would fail.
  EXPECT_EQ(
      text.substr(0, text.find("options:\n")),
      "files:\n  license_ok:\n    - a.c\n    - " + longPath + "\n    - b.c\n");
}

// Keeps each write apart.
class WritesOutput final : public Output {
 public:
  // Makes a copy, because the view need not stay valid once the call returns.
  void write(std::string_view bytes) override { writes.emplace_back(bytes); }
  std::vector<std::string> writes;
};

// A long file section reaches the output in pieces no smaller than the
// output's own buffer, which then passes them on without copying them: not
// in a write per item, nor in one string for the whole section.
TEST(Print, LongFileSectionGoesOutInLargePieces) {
  SampleRun e;
  e.options.Path = ".";
  e.options.LicensePath = "h";
  std::string want = "files:\n  license_ok:\n";
  // The items come to 868,890 bytes, which must stay well above kBufferSize for the section to
  // need several writes.
  for (int i = 0; i < 40'000; ++i) {
    const std::string path = "dir/file" + std::to_string(i) + ".c";
    e.stats.Operations.push_back({Action::LicenseOk, path});
    want += "    - " + path + "\n";
  }
  WritesOutput out;
  Palette palette(false);
  // Does not use capture(), whose StringOutput returns one joined text and so hides where each
  // write ended.
  printStats(true, e.stats, e.options, Console{out, palette});
  ASSERT_FALSE(out.writes.empty());
  // The heading goes out by itself and is far smaller than a buffer, so the loop below starts at
  // the second write.
  EXPECT_EQ(out.writes.front(), "files:\n");
  std::string section = "files:\n";
  std::size_t blocks = 0;
  for (std::size_t at = 1; at < out.writes.size(); ++at) {
    const std::string& bytes = out.writes[at];
    // Once the section is complete, the remaining writes belong to the options and totals, which
    // may be small.
    if (section.size() == want.size()) {
      break;
    }
    section += bytes;
    ++blocks;
    // The size is checked only while more of the section is still to come, because the last block
    // holds whatever is left over. A write running on into the options would make `section` longer
    // than `want` and fail the comparison after the loop.
    if (section.size() < want.size()) {
      ASSERT_GE(bytes.size(), FdOutput::kBufferSize) << "write " << blocks;
    }
  }
  EXPECT_EQ(section, want);
  // Rules out the other extreme, a single string holding the whole section, which would pass the
  // size check above.
  EXPECT_GT(blocks, 1u);
}

}  // namespace
}  // namespace quillmark
