/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#include "process/file_rules.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fake_io.h"
#include "process/decision.h"

namespace quillmark::process {
namespace {

using testing::FakeIo;

constexpr std::string_view kHeader = "/* H */";

// What each kind of file looks like, long enough that a small buffer must
// scan it in windows, with its rewritten body where it is rewritten.
struct Fixture {
  Holds holds;
  std::string content;
  std::string body;  // what follows the header and the blank line
};

std::vector<Fixture> fixtures() {
  const std::string code(300, 'x');
  return {
      {Holds::header, "int a;\n" + code + "\n/* H */\n", ""},
      {Holds::otherLicence, "/* Copyright Acme */\n\n" + code + "\n",
       code + "\n"},
      {Holds::none, "\n\n/* util */\n" + code + "\n",
       "/* util */\n" + code + "\n"},
  };
}

// Every kind of file under every option, decided on the whole content and
// on windows of it: the outcome, and what is written, are those of the
// rules, whichever way the content was read.
TEST(FileRules, WhatToDoUnderEveryOptionWholeAndWindowed) {
  struct Want {
    bool add, replace;
    Action header, other, none;
  };
  // clang-format off
  const Want table[] = {
      {false, false, Action::LicenseOk, Action::SkippedReplace, Action::SkippedAdd},
      {true, false, Action::LicenseOk, Action::SkippedReplace, Action::LicenseAdded},
      {false, true, Action::LicenseOk, Action::LicenseReplaced, Action::SkippedAdd},
      {true, true, Action::LicenseOk, Action::LicenseReplaced, Action::LicenseAdded},
  };
  // clang-format on
  for (const Want& w : table) {
    Options o;
    o.Add = w.add;
    o.Replace = w.replace;
    for (const Fixture& f : fixtures()) {
      const Action want = f.holds == Holds::header         ? w.header
                          : f.holds == Holds::otherLicence ? w.other
                                                           : w.none;
      // A buffer larger than the file reads it whole; a small one scans.
      for (std::size_t bufferBytes : {std::size_t{4096}, std::size_t{64}}) {
        SCOPED_TRACE(::testing::Message()
                     << "add " << w.add << " replace " << w.replace << " holds "
                     << static_cast<int>(f.holds) << " buffer " << bufferBytes);
        EXPECT_EQ(whatItHolds(f.content, kHeader), f.holds);
        EXPECT_EQ(whatToDo(f.holds, o), want);
        FakeIo io;
        io.files["f.c"] = f.content;
        Buffer buffer;
        const Outcome got =
            decideFile("f.c", FileId{}, buffer, kHeader, o, io, bufferBytes);
        EXPECT_EQ(got.action, want);
        EXPECT_EQ(got.reason, "");
        const auto written = io.written();
        if (rewrites(want)) {
          ASSERT_EQ(written.count("f.c"), 1u);
          EXPECT_EQ(written.at("f.c"), std::string(kHeader) + "\n\n" + f.body);
        } else {
          EXPECT_TRUE(written.empty());
        }
        // The windows decide alone: a file is read whole once at most, and
        // a scanned one that is left is opened only to be scanned.
        const std::size_t opens = io.readCount();
        if (bufferBytes < f.content.size()) {
          EXPECT_EQ(opens, rewrites(want) ? 2u : 1u);
        } else {
          EXPECT_EQ(opens, 1u);
        }
      }
    }
  }
}

// The windowed scan of each kind of file holds what the whole content does.
TEST(FileRules, WhatAScanHoldsIsWhatTheWholeContentHolds) {
  for (const Fixture& f : fixtures()) {
    SCOPED_TRACE(static_cast<int>(f.holds));
    StreamScan scan(kHeader);
    const std::string_view content = f.content;
    constexpr std::size_t kWindow = 40;
    for (std::size_t at = 0;; at += kWindow - scan.overlap()) {
      if (scan.feed(content.substr(at, kWindow), at) ||
          at + kWindow >= content.size()) {
        break;
      }
    }
    EXPECT_EQ(whatItHolds(scan), f.holds);
  }
}

// What stays first is kept in front of the header, and the header region is
// looked for behind it.
TEST(FileRules, WhatStaysFirstAndTheLayout) {
  struct Case {
    const char* what;
    std::string_view content;
    First first;
    Holds holds;
    std::string_view written;
  };
  // clang-format off
  const Case cases[] = {
      {"nothing first", "\n\nint a;\n", {}, Holds::none, "/* H */\n\nint a;\n"},
      {"another licence goes", "/* License: X */\n\nint a;\n", {}, Holds::otherLicence, "/* H */\n\nint a;\n"},
      {"a line first", "#!/bin/sh\n\necho\n", {10, false}, Holds::none, "#!/bin/sh\n/* H */\n\necho\n"},
      {"a licence behind the first line", "#!/bin/sh\n/* Copyright X */\necho\n", {10, false}, Holds::otherLicence, "#!/bin/sh\n/* H */\n\necho\n"},
      {"a first line that ends the file", "#!/bin/sh", {9, true}, Holds::none, "#!/bin/sh\n/* H */\n\n"},
      {"a licence word first is no region", "#!/usr/bin/license */\nx\n", {22, false}, Holds::none, "#!/usr/bin/license */\n/* H */\n\nx\n"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(whatItHolds(c.content, kHeader, c.first.length), c.holds);
    EXPECT_EQ(layout(c.content, c.holds, kHeader, c.first).str(), c.written);
  }
  // Without what stays first, the licence word of the first line is read
  // as a header region.
  EXPECT_EQ(whatItHolds("#!/usr/bin/license */\nx\n", kHeader),
            Holds::otherLicence);
}

// What makes a first comment ours, in every comment style: the header's
// holders and those added (cleaned as a line's are), an old header's text in
// the file's style, and the header's SPDX identifier or the one given.
TEST(FileRules, WhoseTheFirstCommentIsDecidesWhatReplaceMayTake) {
  constexpr std::string_view kOurs =
      "Copyright 2026 Acme\nLicensed under the MIT License.\n";
  constexpr std::string_view kOld = "Widget is free software.\n";
  struct Case {
    const char* what;
    std::string_view header;  // the header file
    std::vector<std::string> holders, old;
    std::string spdx;
    std::string path, content;
    Action action;  // with Add and Replace
  };
  const Case cases[] = {
      {"our holder, in # lines",
       kOurs,
       {},
       {},
       "",
       "a.py",
       "# Copyright 2019 Acme\n# GPL\nx = 1\n",
       Action::LicenseReplaced},
      {"another holder",
       kOurs,
       {},
       {},
       "",
       "a.py",
       "# Copyright 2019 Other\nx = 1\n",
       Action::ForeignLicense},
      {"an added holder, cleaned",
       kOurs,
       {"  Other   Corp. "},
       {},
       "",
       "a.py",
       "# Copyright 2019 Other Corp, All rights reserved.\nx = 1\n",
       Action::LicenseReplaced},
      {"case matters",
       kOurs,
       {},
       {},
       "",
       "a.py",
       "# Copyright 2019 ACME\nx = 1\n",
       Action::ForeignLicense},
      {"an old header in <!-- -->",
       kOurs,
       {},
       {"old.txt"},
       "",
       "a.html",
       "<!--\n Widget is free software.\n-->\n<p/>\n",
       Action::LicenseReplaced},
      {"an old header in -- lines",
       kOurs,
       {},
       {"old.txt"},
       "",
       "a.sql",
       "-- Widget is free software.\nSELECT 1;\n",
       Action::LicenseReplaced},
      {"an old header's years match any years",
       kOurs,
       {},
       {"old2.txt"},
       "",
       "a.py",
       "# Copyright 2011-2015 Widget Inc.\n# Widget is free.\nx = 1\n",
       Action::LicenseReplaced},
      {"no holder, no old header",
       kOurs,
       {},
       {},
       "",
       "a.sql",
       "-- Widget is free software.\nSELECT 1;\n",
       Action::ForeignLicense},
      {"--spdx names the header's licence",
       kOurs,
       {},
       {},
       "MIT",
       "a.go",
       "// SPDX-License-Identifier: MIT\npackage a\n",
       Action::LicenseOk},
      {"an SPDX line alone is nobody's",
       kOurs,
       {},
       {},
       "",
       "a.go",
       "// SPDX-License-Identifier: MIT\npackage a\n",
       Action::ForeignLicense},
      {"the header's own SPDX line",
       "(c) Acme\nSPDX-License-Identifier: MIT\n",
       {},
       {},
       "",
       "a.go",
       "// SPDX-License-Identifier: MIT\npackage a\n",
       Action::LicenseOk},
      {"--spdx in place of the header's own",
       "(c) Acme\nSPDX-License-Identifier: MIT\n",
       {},
       {},
       "Apache-2.0",
       "a.go",
       "// SPDX-License-Identifier: MIT\npackage a\n",
       Action::ForeignLicense},
      {"our identifier and our holder",
       "(c) Acme\nSPDX-License-Identifier: MIT\n",
       {},
       {},
       "",
       "a.go",
       "// Copyright 2020 Acme\n// SPDX-License-Identifier: MIT\npackage a\n",
       Action::LicenseOk},
      {"another identifier, our holder",
       "(c) Acme\nSPDX-License-Identifier: MIT\n",
       {},
       {},
       "",
       "a.go",
       "// Copyright 2020 Acme\n// SPDX-License-Identifier: GPL-2.0\npackage "
       "a\n",
       Action::LicenseReplaced},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeIo io;
    io.files["old.txt"] = std::string(kOld);
    io.files["old2.txt"] = "Copyright 2018 Widget Inc.\nWidget is free.\n";
    Options o;
    o.Add = o.Replace = true;
    o.Holders = c.holders;
    o.OldHeaders = c.old;
    o.Spdx = c.spdx;
    Result<StyleRules> rules = makeStyleRules(c.header, "h.txt", o, io);
    ASSERT_TRUE(rules) << rules.error().message;
    EXPECT_EQ(
        whatToDo(judge(c.path, c.content, rules.value()), rules.value(), o),
        c.action);
    // Without Replace, ours is skipped and someone else's named alike.
    o.Replace = false;
    const Action kept =
        whatToDo(judge(c.path, c.content, rules.value()), rules.value(), o);
    EXPECT_EQ(kept, c.action == Action::LicenseReplaced ? Action::SkippedReplace
                                                        : c.action);
  }
}

}  // namespace
}  // namespace quillmark::process
