/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

// The documents and the hook definitions against the style table they are
// made from: a type added to the table shows wherever the table is shown,
// and the hooks select it (but .m).

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "process/comment_style.h"

namespace quillmark {
namespace {

namespace qp = process;

std::string sourceFile(const std::string& rel) {
  // This file lies in tests/quillmark_check/ of the source tree.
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

}  // namespace
}  // namespace quillmark
