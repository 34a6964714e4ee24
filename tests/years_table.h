/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#pragma once

// The years of a header's copyright line as both companions see them: a
// copyright line in a file, the header's own, the options, what
// quillmark-check says of the file and what the line reads after
// quillmark-pre-commit --update-year, in the three kinds of comment and
// both line ends.

#include <optional>
#include <string>
#include <vector>

#include "temp_tree.h"

namespace quillmark::testing::years {

inline const std::string kText = "Licensed under the MIT License.";

struct Row {
  std::string line;                  // the file's copyright line
  std::string headerLine;            // the header's
  std::vector<std::string> options;  // quillmark-check's
  std::string outcome;               // quillmark-check's words; empty: in place
  std::string after;                 // the file's line after --update-year
  std::string text = kText;          // the comment's other line in the file
};

inline const std::string kOurs = "Copyright 2026 Acme Corp";
inline const std::string kDash = "\xE2\x80\x93";
inline const std::string kOutOfDate = "license header year out of date";
inline const std::string kOther = "another license header";
// SOURCE_DATE_EPOCH for the first of July 2026, UTC.
inline const std::string kEpoch2026 = "SOURCE_DATE_EPOCH=1782864000";

inline const std::vector<Row>& rows() {
  static const std::vector<Row> r = {
      {"Copyright 2019 Acme Corp",
       kOurs,
       {},
       "",
       "Copyright 2019-2026 Acme Corp"},
      {"Copyright 2019 Acme Corp",
       kOurs,
       {"--year", "2026"},
       kOutOfDate,
       "Copyright 2019-2026 Acme Corp"},
      {"Copyright 2019-2024 Acme Corp",
       kOurs,
       {"--update-year"},
       kOutOfDate,
       "Copyright 2019-2026 Acme Corp"},
      {"Copyright 2019 - 2024 Acme Corp",
       kOurs,
       {},
       "",
       "Copyright 2019 - 2026 Acme Corp"},
      {"Copyright 2019, 2021 Acme Corp",
       kOurs,
       {"--year", "2026"},
       kOutOfDate,
       "Copyright 2019, 2021-2026 Acme Corp"},
      {"Copyright 2019, 2026 Acme Corp",
       kOurs,
       {"--year", "2026"},
       "",
       "Copyright 2019, 2026 Acme Corp"},
      {"Copyright 2026 Acme Corp",
       kOurs,
       {"--year", "2026"},
       "",
       "Copyright 2026 Acme Corp"},
      {"Copyright 2019 Acme Corp",
       kOurs,
       {"--year", "2018"},
       "",
       "Copyright 2019-2026 Acme Corp"},
      {"Copyright 1999 Acme Corp",
       kOurs,
       {"--year", "2026"},
       kOutOfDate,
       "Copyright 1999-2026 Acme Corp"},
      {"Copyright 2099 Acme Corp",
       kOurs,
       {"--year", "2026"},
       "",
       "Copyright 2099 Acme Corp"},
      {"Copyright 2019 Other Ltd",
       kOurs,
       {"--year", "2026"},
       kOther + " (Other Ltd)",
       "Copyright 2019 Other Ltd"},
      {"Copyright 2019 Acme Corp",
       kOurs,
       {},
       kOther,
       "Copyright 2019 Acme Corp",
       "Licensed under the BSD License."},
      {"Copyright 2019 Acme Corp",
       kOurs,
       {"--exact-year"},
       kOther,
       "Copyright 2019-2026 Acme Corp"},
      {"Copyright 2026 Acme Corp",
       kOurs,
       {"--exact-year"},
       "",
       "Copyright 2026 Acme Corp"},
      {"(c) 2019-2024 Acme Corp",
       "(c) 2026 Acme Corp",
       {"--year", "2026"},
       kOutOfDate,
       "(c) 2019-2026 Acme Corp"},
      {"\xC2\xA9 2019" + kDash + "2024 Acme Corp",
       "\xC2\xA9 2026 Acme Corp",
       {"--year", "2026"},
       kOutOfDate,
       "\xC2\xA9 2019" + kDash + "2026 Acme Corp"},
      {"Copyright (c) 2019 Acme Corp",
       "Copyright (c) 2026 Acme Corp",
       {},
       "",
       "Copyright (c) 2019-2026 Acme Corp"},
  };
  return r;
}

/// A comment style, by the extension of its files.
struct Style {
  std::string extension;
  std::string open, prefix, blank, close;
};

inline const std::vector<Style>& styles() {
  static const std::vector<Style> s = {
      {"c", "/*", " * ", " *", " */"},
      {"py", "", "# ", "#", ""},
      {"html", "<!--", " ", "", "-->"},
  };
  return s;
}

/// The comment of `first` and `second` in `style`, then a blank line and a
/// body, with `eol` line ends.
inline std::string fileOf(const Style& style, const std::string& first,
                          const std::string& second, const std::string& eol) {
  std::string out;
  if (!style.open.empty()) {
    out += style.open + eol;
  }
  out += style.prefix + first + eol + style.blank + eol + style.prefix +
         second + eol;
  if (!style.close.empty()) {
    out += style.close + eol;
  }
  return out + eol + "body" + eol;
}

/// The name of the file of `style` with `eol` line ends.
inline std::string nameOf(const Style& style, const std::string& eol) {
  return (eol == "\n" ? "lf." : "crlf.") + style.extension;
}

/// Writes the header file and one file per style and line end for `row`.
inline void writeRow(const TempTree& t, const Row& row) {
  t.write("h.txt", row.headerLine + "\n\n" + kText + "\n");
  for (const Style& style : styles()) {
    for (const std::string eol : {"\n", "\r\n"}) {
      t.write(nameOf(style, eol), fileOf(style, row.line, row.text, eol));
    }
  }
}

}  // namespace quillmark::testing::years
