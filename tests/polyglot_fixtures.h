/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#pragma once

// One table of files of many languages, and what the hook makes of each
// byte for byte, for the tests of both companions.

#include <string>
#include <vector>

#include "line_ends.h"
#include "temp_tree.h"

namespace quillmark::testing::polyglot {

inline const std::string kHeaderFile =
    "/*\n * Copyright 2026 Example Ltd.\n * SPDX-License-Identifier: MIT\n "
    "*/\n";
inline const std::string kBlock =
    "/*\n * Copyright 2026 Example Ltd.\n * SPDX-License-Identifier: MIT\n "
    "*/\n\n";
inline std::string lines(const std::string& prefix) {
  return prefix + " Copyright 2026 Example Ltd.\n" + prefix +
         " SPDX-License-Identifier: MIT\n\n";
}
inline const std::string kMarkup =
    "<!--\n Copyright 2026 Example Ltd.\n SPDX-License-Identifier: "
    "MIT\n-->\n\n";

inline constexpr const char* kNoStyle = "no comment style for this file type";
inline constexpr const char* kGenerated = "generated file, left as it is";
inline constexpr const char* kNoPhpOpen =
    "PHP file without <?php, left as it is";
inline constexpr const char* kNoHeader = "no license header";
inline constexpr const char* kCommentOnFirstLine =
    "a comment opens on a line that stays first, left as it is";

struct Fixture {
  std::string name;
  std::string before;
  std::string after;        // the same as `before` for a file left alone
  std::string checkBefore;  // what quillmark-check says before the hook
};

// One or two files per family and per row of what stays first.
inline const std::vector<Fixture>& fixtures() {
  static const std::vector<Fixture> table = {
      {"a.c", "int a;\n", kBlock + "int a;\n", kNoHeader},
      {"style.css", "body { margin: 0; }\n", kBlock + "body { margin: 0; }\n",
       kNoHeader},
      {"main.go", "//go:build linux\n// +build linux\n\npackage main\n",
       lines("//") + "//go:build linux\n// +build linux\n\npackage main\n",
       kNoHeader},
      {"tool.py", "#!/usr/bin/env python3\n# -*- coding: utf-8 -*-\nx = 1\n",
       "#!/usr/bin/env python3\n# -*- coding: utf-8 -*-\n" + lines("#") +
           "x = 1\n",
       kNoHeader},
      {"run.sh", "#!/bin/sh\necho hi\n",
       "#!/bin/sh\n" + lines("#") + "echo hi\n", kNoHeader},
      {"lib.rb", "# frozen_string_literal: true\nputs 'hi'\n",
       "# frozen_string_literal: true\n" + lines("#") + "puts 'hi'\n",
       kNoHeader},
      {"ci.yaml", "name: ci\non: push\n", lines("#") + "name: ci\non: push\n",
       kNoHeader},
      {"pyproject.toml", "[project]\nname = \"x\"\n",
       lines("#") + "[project]\nname = \"x\"\n", kNoHeader},
      {"Dockerfile", "# syntax=docker/dockerfile:1\nFROM debian\n",
       "# syntax=docker/dockerfile:1\n" + lines("#") + "FROM debian\n",
       kNoHeader},
      {"Makefile", "all:\n\ttrue\n", lines("#") + "all:\n\ttrue\n", kNoHeader},
      {"CMakeLists.txt", "project(x)\n", lines("#") + "project(x)\n",
       kNoHeader},
      {"q.sql", "SELECT 1;\n", lines("--") + "SELECT 1;\n", kNoHeader},
      {"init.el",
       ";;; init.el --- setup -*- lexical-binding: t -*-\n(setq x 1)\n",
       ";;; init.el --- setup -*- lexical-binding: t -*-\n" + lines(";;") +
           "(setq x 1)\n",
       kNoHeader},
      {"m.erl", "-module(m).\n", lines("%") + "-module(m).\n", kNoHeader},
      {"page.html", "<!DOCTYPE html>\n<html><body></body></html>\n",
       "<!DOCTYPE html>\n" + kMarkup + "<html><body></body></html>\n",
       kNoHeader},
      {"pom.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<project/>\n",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + kMarkup +
           "<project/>\n",
       kNoHeader},
      {"bom.cs",
       "\xEF\xBB\xBF"
       "class B {}\n",
       "\xEF\xBB\xBF" + kBlock + "class B {}\n", kNoHeader},
      {"doc.md", "---\ntitle: Doc\n---\n# Doc\n",
       "---\ntitle: Doc\n---\n" + kMarkup + "# Doc\n", kNoHeader},
      {"index.php", "<?php\necho 1;\n", "<?php\n" + kBlock + "echo 1;\n",
       kNoHeader},
      {"hugo.md", "+++\ntitle = \"Doc\"\n+++\n# Doc\n",
       "+++\ntitle = \"Doc\"\n+++\n" + kMarkup + "# Doc\n", kNoHeader},
      {"charset.css", "@charset \"utf-8\";\nbody { margin: 0; }\n",
       "@charset \"utf-8\";\n" + kBlock + "body { margin: 0; }\n", kNoHeader},
      // "]>" in an entity value does not end the internal subset.
      {"entity.xml",
       "<?xml version=\"1.0\"?>\n<!DOCTYPE a [\n<!ENTITY e \"x\n]>\ny\">\n]>\n"
       "<a>&e;</a>\n",
       "<?xml version=\"1.0\"?>\n<!DOCTYPE a [\n<!ENTITY e \"x\n]>\ny\">\n"
       "]>\n" +
           kMarkup + "<a>&e;</a>\n",
       kNoHeader},
      // Vim reads modelines in the first five lines only.
      {"vim.sh", "#!/bin/sh\n# vim: set ts=4 sw=4:\necho hi\n",
       "#!/bin/sh\n# vim: set ts=4 sw=4:\n" + lines("#") + "echo hi\n",
       kNoHeader},
      // Ours in another version, in # comments, gives way under --replace.
      {"old.sh", "#!/bin/sh\n# Copyright 1999 Example Ltd.\n\necho old\n",
       // A replaced header of ours keeps its first year.
       "#!/bin/sh\n# Copyright 1999-2026 Example Ltd.\n"
       "# SPDX-License-Identifier: MIT\n\necho old\n",
       "another license header"},
      // Left alone, and named.
      {"tmpl.php", "<p><?php echo 1; ?></p>\n", "<p><?php echo 1; ?></p>\n",
       kNoPhpOpen},
      {"gen.go",
       "// Code generated by stringer; DO NOT EDIT.\n\npackage main\n",
       "// Code generated by stringer; DO NOT EDIT.\n\npackage main\n",
       kGenerated},
      {"package.json", "{\"name\": \"x\"}\n", "{\"name\": \"x\"}\n", kNoStyle},
      // A header can go neither inside the comment the line opens nor
      // above the line that Emacs or XML reads first.
      {"mode.c",
       "/*** -*- linux-c -*- ****\n\n     Driver for a card.\n\n****/\n"
       "int main(void) { return 0; }\n",
       "/*** -*- linux-c -*- ****\n\n     Driver for a card.\n\n****/\n"
       "int main(void) { return 0; }\n",
       kCommentOnFirstLine},
      {"open.xml", "<?xml version=\"1.0\"?><!--\n A note.\n-->\n<a/>\n",
       "<?xml version=\"1.0\"?><!--\n A note.\n-->\n<a/>\n",
       kCommentOnFirstLine},
      {"LICENSE", "MIT License\n", "MIT License\n", kNoStyle},
      {"LICENSE.md", "# MIT License\n", "# MIT License\n", kNoStyle},
      // A licence's name, but C by its extension.
      {"license.h", "#define LICENSE_GPL 1\n",
       kBlock + "#define LICENSE_GPL 1\n", kNoHeader},
      // MATLAB, as --style m=percent chooses.
      {"plot.m", "x = 1;\n", lines("%") + "x = 1;\n", kNoHeader},
      {"blob.c", std::string("int\0a;\n", 7), std::string("int\0a;\n", 7),
       kNoStyle},
  };
  return table;
}

inline bool leftAlone(const Fixture& f) { return f.before == f.after; }

// The fixtures written into a fresh tree, each with CR LF ends or LF.
inline void writeFixtures(const TempTree& t, bool crlfEnds) {
  t.write("HEADER.txt", kHeaderFile);
  for (const Fixture& f : fixtures()) {
    t.write(f.name, crlfEnds ? crlf(f.before) : f.before);
  }
}

// The hook's arguments for every file of the table, another licence
// replaced and Markdown given a style.
inline std::vector<std::string> hookArgs() {
  std::vector<std::string> args{"--replace", "--style",   "md=markup",
                                "--style",   "m=percent", "HEADER.txt"};
  for (const Fixture& f : fixtures()) {
    args.push_back(f.name);
  }
  return args;
}

}  // namespace quillmark::testing::polyglot
