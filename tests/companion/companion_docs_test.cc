/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

// The documents and the hook definitions against the tables they are made
// from: a type added to the style table shows wherever the table is shown,
// and the hooks select it (but .m); an option added to the companions'
// table shows in each page and completion of the programs that take it.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
// GCC 12 warns of an uninitialized member inside <regex> itself when it is
// built with the sanitizers' flags; the warning is in the library's code.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <regex>
#pragma GCC diagnostic pop
#else
#include <regex>
#endif
#include <set>
#include <sstream>
#include <string>

#include "companion/companion_options.h"
#include "process/comment_style.h"
#include "run_binary.h"

namespace quillmark {
namespace {

namespace qp = process;

std::string sourceFile(const std::string& rel) {
  // This file lies in tests/companion/ of the source tree.
  const std::filesystem::path root =
      std::filesystem::path(__FILE__).parent_path().parent_path().parent_path();
  std::ifstream in(root / rel, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(CompanionDocs, ReadmeAndManPagesShowTheStyleTable) {
  const std::string table = qp::styleTableText();
  for (const char* doc :
       {"README.md", "man/quillmark-check.1", "man/quillmark-pre-commit.1"}) {
    EXPECT_NE(sourceFile(doc).find(table), std::string::npos)
        << doc << " does not show the style table as it is:\n"
        << table;
  }
}

// The names and the extensions the hooks' `files` pattern alternates
// between, unescaped: "(?i)(^|/)(NAME|...)$|\\.(EXT|...)$".
std::set<std::string> alternatives(const std::string& yaml,
                                   const std::string& opening) {
  const std::size_t at = yaml.find(opening);
  EXPECT_NE(at, std::string::npos) << opening;
  std::set<std::string> out;
  std::string one;
  for (std::size_t i = at + opening.size(); i < yaml.size(); ++i) {
    const char c = yaml[i];
    if (c == '\\') {
      one += yaml[++i];
    } else if (c == '|' || c == ')') {
      out.insert(one);
      one.clear();
      if (c == ')') {
        break;
      }
    } else {
      one += c;
    }
  }
  return out;
}

TEST(CompanionDocs, HooksSelectEveryTypeWithAStyleAndRunSerially) {
  const std::string yaml = sourceFile(".pre-commit-hooks.yaml");
  ASSERT_NE(yaml.find("files: &sources '(?i)(^|/)("), std::string::npos);
  const std::set<std::string> names = alternatives(yaml, "(?i)(^|/)(");
  const std::set<std::string> exts = alternatives(yaml, ")$|\\.(");
  std::size_t styled = 0;
  for (const qp::StyleEntry& e : qp::kStyleTable) {
    const std::string key(e.key);
    const auto& selected = e.match == qp::Match::extension ? exts : names;
    // Markdown has a style only where chosen, so is not selected; nor is
    // .m, which may be MATLAB, whose files its /* */ header would break.
    const bool hooked = e.styled && key != "m";
    EXPECT_EQ(selected.contains(key), hooked) << key;
    styled += hooked;
  }
  EXPECT_EQ(names.size() + exts.size(), styled);
  std::size_t hooks = 0, serial = 0;
  for (std::size_t at = 0;
       (at = yaml.find("\n- id: ", at)) != std::string::npos; ++at) {
    ++hooks;
  }
  for (std::size_t at = 0;
       (at = yaml.find("\n  require_serial: true\n", at)) != std::string::npos;
       ++at) {
    ++serial;
  }
  EXPECT_GT(hooks, 0u);
  EXPECT_EQ(serial, hooks);
}

// The text of `doc` from the line that starts with `from` to the next line
// that starts with ".Sh ".
std::string section(const std::string& doc, const std::string& from) {
  const std::size_t at = doc.find("\n" + from + "\n");
  EXPECT_NE(at, std::string::npos) << from;
  if (at == std::string::npos) {
    return {};
  }
  const std::size_t end = doc.find("\n.Sh ", at + 1);
  return doc.substr(at, end == std::string::npos ? end : end - at + 1);
}

// Every match of the first group of `pattern` in `text`.
std::set<std::string> matches(const std::string& text,
                              const std::string& pattern) {
  std::set<std::string> out;
  const std::regex re(pattern);
  for (auto it = std::sregex_iterator(text.begin(), text.end(), re);
       it != std::sregex_iterator(); ++it) {
    out.insert((*it)[1].str());
  }
  return out;
}

struct Documented {
  const char* program;
  companion::Companion which;
  std::size_t column;  // where its --help starts an option's help
  const char* binary;
};
constexpr Documented kCompanions[] = {
    {"quillmark-check", companion::kCheck, 19, QUILLMARK_CHECK_BINARY},
    {"quillmark-pre-commit", companion::kPreCommit, 16,
     QUILLMARK_PRE_COMMIT_BINARY},
};

// As a man page writes an option after "Fl ": "-name", or "i" for -i.
std::string manName(std::string_view name) {
  return companion::dashed(name).substr(1);
}

TEST(CompanionDocs, ManPagesAndCompletionsHoldTheOptionsOfTheTable) {
  for (const Documented& c : kCompanions) {
    SCOPED_TRACE(c.program);
    const std::string page = sourceFile("man/" + std::string(c.program) + ".1");
    const std::string synopsis = section(page, ".Sh SYNOPSIS");
    const std::string bash =
        sourceFile("completions/" + std::string(c.program) + ".bash");
    const std::string zsh =
        sourceFile("completions/_" + std::string(c.program));
    std::string skipped;  // the options bash steps over with their values
    for (const std::string& line :
         matches(bash, R"(\n([^\n]*\(\(i\+\+\)\)))")) {
      skipped += line + ' ';
    }
    std::replace(skipped.begin(), skipped.end(), ')', ' ');
    std::set<std::string> listed, named;  // the page's and zsh's, as dashed
    std::set<std::string> table;          // the table's, as bash offers them
    for (const std::string& word :
         matches(section(page, ".Sh OPTIONS"), R"(\n\.It Fl ([^ \n]+))")) {
      listed.insert(companion::dashed(word.substr(word[0] == '-')));
    }
    for (const std::string& word :
         matches(zsh, R"((?:^|[^-a-z])(-{1,2}[a-z][a-z-]*)[\[}])")) {
      named.insert(companion::dashed(word.substr(word[1] == '-' ? 2 : 1)));
    }
    for (const companion::OptionDef& o : companion::companionOptions()) {
      if ((o.programs & c.which) == 0) {
        continue;
      }
      const std::string dashed = companion::dashed(o.name);
      table.insert(dashed);
      EXPECT_TRUE(std::regex_search(
          synopsis, std::regex("Fl " + manName(o.name) + "( |\n)")))
          << dashed << " is not in the man page's synopsis";
      // The page lists an option by its one-letter name when it has one.
      EXPECT_TRUE(
          listed.erase(companion::dashed(o.alias.empty() ? o.name : o.alias)))
          << dashed << " is not in the man page's options";
      EXPECT_TRUE(named.erase(dashed)) << dashed << " is not in the zsh one";
      if (o.takes != companion::Takes::nothing) {
        EXPECT_NE(skipped.find(" " + dashed + " "), std::string::npos)
            << "bash does not step over the value of " << dashed;
      }
    }
    EXPECT_EQ(listed, std::set<std::string>{})
        << "the man page lists options the program does not take";
    EXPECT_EQ(named, std::set<std::string>{})
        << "zsh offers options the program does not take";
    const std::set<std::string> words =
        matches(bash, R"(compgen -W '(-[^']*) --')");
    ASSERT_EQ(words.size(), 1u);
    std::set<std::string> offered;
    std::istringstream list(*words.begin());
    for (std::string word; list >> word;) {
      offered.insert(word);
    }
    EXPECT_EQ(offered, table) << "bash offers other options than the table's";
  }
}

// The table against itself and the help it makes: what a key holds fits
// what its option takes, and each program's --help names each of its
// options, on lines that fit a terminal.
TEST(CompanionOptions, KeysFitTheirOptionsAndTheHelpNamesEachOption) {
  std::set<std::string> names, keys;
  for (const companion::OptionDef& o : companion::companionOptions()) {
    SCOPED_TRACE(std::string(o.name));
    EXPECT_TRUE(names.insert(std::string(o.name)).second);
    EXPECT_TRUE(o.alias.empty() || names.insert(std::string(o.alias)).second);
    EXPECT_NE(o.programs, 0u);
    EXPECT_EQ(o.key.empty(), o.keyKind == companion::KeyKind::none);
    if (o.key.empty()) {
      continue;
    }
    EXPECT_TRUE(keys.insert(std::string(o.key)).second);
    using companion::KeyKind;
    switch (o.takes) {
      case companion::Takes::nothing:
        EXPECT_EQ(o.keyKind, KeyKind::boolean);
        break;
      case companion::Takes::list:
        EXPECT_TRUE(o.keyKind == KeyKind::list || o.keyKind == KeyKind::paths);
        break;
      case companion::Takes::value:
        // -i's one value is a list of paths, which the file gives as one.
        EXPECT_NE(o.keyKind, KeyKind::boolean);
        EXPECT_NE(o.keyKind, KeyKind::list);
        break;
    }
  }
  for (const Documented& c : kCompanions) {
    SCOPED_TRACE(c.program);
    const std::string help = companion::optionLines(c.which, c.column);
    std::istringstream lines(help);
    std::set<std::string> shown;
    for (std::string line; std::getline(lines, line);) {
      EXPECT_LE(line.size(), 79u) << line;
      if (line.starts_with("  -")) {
        shown.insert(line.substr(2, line.find(' ', 2) - 2));
      }
    }
    std::set<std::string> taken;
    for (const companion::OptionDef& o : companion::companionOptions()) {
      if ((o.programs & c.which) != 0) {
        taken.insert(o.alias.empty() ? companion::dashed(o.name)
                                     : companion::dashed(o.alias) + ",");
      }
    }
    EXPECT_EQ(shown, taken);
  }
}

// Each program takes the options the table gives it, by each name, and
// refuses the other's: --version after the option answers once the
// command line has been read.
TEST(CompanionOptions, EachProgramTakesItsOptionsAndNoOther) {
  const std::string cwd = std::filesystem::temp_directory_path().string();
  for (const Documented& c : kCompanions) {
    for (const companion::OptionDef& o : companion::companionOptions()) {
      for (std::string_view name : {o.name, o.alias}) {
        if (name.empty()) {
          continue;
        }
        std::vector<std::string> args{companion::dashed(name)};
        if (o.takes != companion::Takes::nothing) {
          args.emplace_back("x");
        }
        args.emplace_back("--version");
        SCOPED_TRACE(std::string(c.program) + " " + args[0]);
        const testing::RunOutput r = testing::runIn(c.binary, cwd, args);
        if ((o.programs & c.which) != 0) {
          EXPECT_EQ(r.status, 0) << r.err;
          EXPECT_TRUE(r.out.starts_with(o.name == "help"
                                            ? "usage: " + std::string(c.program)
                                            : std::string("version: ")))
              << r.out;
        } else {
          EXPECT_EQ(r.status, 2);
          EXPECT_NE(r.err.find("unknown option " + args[0]), std::string::npos)
              << r.err;
        }
      }
    }
  }
}

}  // namespace
}  // namespace quillmark
