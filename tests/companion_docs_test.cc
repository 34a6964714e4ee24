/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

// The documents and the hook definitions against the style table they are
// made from: a type added to the table shows wherever the table is shown,
// and the hooks select it.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "process/comment_style.h"

namespace quillmark {
namespace {

namespace qp = process;

std::string sourceFile(const std::string& rel) {
  const std::filesystem::path root =
      std::filesystem::path(__FILE__).parent_path().parent_path();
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

// The hooks' `files` pattern, as pre-commit reads it (case folded by its
// leading "(?i)").
std::regex hookPattern(const std::string& yaml) {
  const std::string key = "files: &sources '(?i)";
  const std::size_t at = yaml.find(key);
  EXPECT_NE(at, std::string::npos);
  const std::size_t from = at + key.size();
  return std::regex(yaml.substr(from, yaml.find('\'', from) - from),
                    std::regex::ECMAScript | std::regex::icase);
}

TEST(CompanionDocs, HooksSelectEveryTypeWithAStyleAndRunSerially) {
  const std::string yaml = sourceFile(".pre-commit-hooks.yaml");
  const std::regex files = hookPattern(yaml);
  for (const qp::StyleEntry& e : qp::kStyleTable) {
    const std::string key(e.key);
    const std::string name =
        e.match == qp::Match::extension ? "dir/x." + key : "dir/" + key;
    // Markdown has a style only where chosen, so is not selected.
    EXPECT_EQ(std::regex_search(name, files), e.styled) << name;
  }
  std::size_t hooks = 0, serial = 0;
  for (std::size_t at = 0; (at = yaml.find("\n- id: ", at)) != std::string::npos;
       ++at) {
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
