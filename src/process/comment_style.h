/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#pragma once

// The comment style of each file type, and the header text rendered in each
// style. The style table below is the one place where types get their
// style: lookups, the accepted overrides and the printed table all read it.

#include <quillmark/process/error.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "process/ascii.h"

namespace quillmark::process {

/// A way of writing a comment, and so of writing a header.
enum class Family : std::uint8_t {
  block,      // "/*", " * " + line, " */"
  line,       // "// " + line
  hash,       // "# " + line
  dash,       // "-- " + line
  semicolon,  // ";; " + line
  percent,    // "% " + line
  markup,     // "<!--", " " + line, "-->"
};

inline constexpr std::size_t kFamilyCount = 7;

/// A set of families, one bit each.
using Families = std::uint8_t;

constexpr Families bit(Family f) {
  return static_cast<Families>(1u << static_cast<unsigned>(f));
}

/// How a family writes a comment: an opening line (empty for none), the
/// prefix of each text line, and a closing line (empty for none).
struct FamilyForm {
  Family family;
  std::string_view name;
  std::string_view open;
  std::string_view prefix;
  std::string_view close;
  /// Names the comments in messages: "# comments".
  std::string_view shown;
  /// What opens a line comment as it is read, up to the line's end; empty
  /// for the families that open and close. It may be shorter than the
  /// prefix written: one ';' opens a comment, though ";; " is written.
  std::string_view marker;
};

inline constexpr std::array<FamilyForm, kFamilyCount> kFamilies{{
    {Family::block, "block", "/*", " * ", " */", "/* */ comments", ""},
    {Family::line, "line", "", "// ", "", "// comments", "//"},
    {Family::hash, "hash", "", "# ", "", "# comments", "#"},
    {Family::dash, "dash", "", "-- ", "", "-- comments", "--"},
    {Family::semicolon, "semicolon", "", ";; ", "", ";; comments", ";"},
    {Family::percent, "percent", "", "% ", "", "% comments", "%"},
    {Family::markup, "markup", "<!--", " ", "-->", "<!-- --> comments", ""},
}};

constexpr const FamilyForm& formOf(Family f) {
  return kFamilies[static_cast<std::size_t>(f)];
}

/// What closes a comment of a family that opens and closes ("*/", "-->"):
/// its closing line without the blanks it is written with.
constexpr std::string_view closeMarker(const FamilyForm& f) {
  std::string_view close = f.close;
  while (!close.empty() && close.front() == ' ') {
    close.remove_prefix(1);
  }
  return close;
}

/// The marker a header written in a line family starts each line with
/// ("//", ";;"): its prefix without the blank behind.
constexpr std::string_view writtenMarker(const FamilyForm& f) {
  std::string_view prefix = f.prefix;
  while (!prefix.empty() && prefix.back() == ' ') {
    prefix.remove_suffix(1);
  }
  return prefix;
}

/// The line families' markers, as they are read, in the table's order.
inline constexpr auto kLineMarkers = [] {
  std::array<std::string_view, kFamilyCount> all{};
  std::size_t n = 0;
  for (const FamilyForm& f : kFamilies) {
    if (f.open.empty() != !f.marker.empty() ||
        !f.prefix.starts_with(f.marker)) {
      throw "a family either opens and closes or has a line marker its "
            "prefix starts with";
    }
    if (!f.marker.empty()) {
      all[n++] = f.marker;
    }
  }
  return all;
}();

/// Whether `line` starts with a line family's marker.
constexpr bool startsWithLineMarker(std::string_view line) {
  for (std::string_view marker : kLineMarkers) {
    if (!marker.empty() && line.starts_with(marker)) {
      return true;
    }
  }
  return false;
}

/// Whether a byte is one of some family's markers ('/', '*', '#', '-',
/// ';', '%', '<', '!', '>'), taken from the table once, at compile time.
inline constexpr auto kMarkerBytes = [] {
  std::array<bool, 256> is{};
  for (const FamilyForm& f : kFamilies) {
    for (std::string_view m : {f.open, closeMarker(f), f.marker}) {
      for (char c : m) {
        is[static_cast<unsigned char>(c)] = true;
      }
    }
  }
  return is;
}();

constexpr bool isMarkerByte(char c) {
  return kMarkerBytes[static_cast<unsigned char>(c)];
}

/// Whether a byte may stand between two words of a phrase that runs on over
/// a comment's next line: white space and the markers' bytes. '>' is none:
/// it only closes a comment ("-->"), and a phrase does not run on from one
/// comment into the next.
constexpr bool isPhraseGap(char c) {
  return isAsciiSpace(c) || (isMarkerByte(c) && c != '>');
}

/// What the start of a file of the type may hold that must stay in front of
/// a header, beyond what every type keeps there (see stays_first.h).
enum class Lead : std::uint8_t {
  plain,
  python,      // the coding line
  ruby,        // magic comments
  dockerfile,  // parser directives
  markup,      // the <!DOCTYPE> behind an XML declaration
  markdown,    // front matter
  css,         // @charset
  php,         // the "<?php" opening, without which the file is left alone
  go,          // nothing, but a generated file is left alone
};

/// Whether a type's /* */ comments nest. Where they do (Rust, Swift,
/// Kotlin, Scala, Dart; standard SQL, as PostgreSQL reads it), a "/*" inside
/// a comment opens another, which the header's one closing "*/" leaves open:
/// the rest of the file would be comment.
enum class Nesting : std::uint8_t { flat, nested };

/// How a table entry names its files.
enum class Match : std::uint8_t {
  extension,   // the part of the file name behind its last '.'
  name,        // the whole file name
  namePrefix,  // the start of the file name
};

/// One file type of the table. `family` is the type's style unless it has
/// none (`styled` false: left alone unless an override chooses one of
/// `allowed`, which is empty for a type that can hold no comment at all).
/// `allowed` holds every family whose comments the type's syntax accepts:
/// the families an override may choose for it, and those its files are
/// searched for the header in.
struct StyleEntry {
  std::string_view key;
  Match match;
  bool styled;
  Family family;
  Families allowed;
  Lead lead;
  Nesting nesting = Nesting::flat;
};

namespace style_table_detail {
inline constexpr Families kC = bit(Family::block) | bit(Family::line);
inline constexpr Families kHash = bit(Family::hash);
constexpr StyleEntry block(std::string_view ext, Lead lead = Lead::plain) {
  return {ext, Match::extension, true, Family::block, kC, lead};
}
// A /* */ type whose extension another language shares, whose comments
// it may be chosen in.
constexpr StyleEntry sharedBlock(std::string_view ext, Family other) {
  StyleEntry e = block(ext);
  e.allowed |= bit(other);
  return e;
}
constexpr StyleEntry nestingBlock(std::string_view ext) {
  StyleEntry e = block(ext);
  e.nesting = Nesting::nested;
  return e;
}
constexpr StyleEntry own(std::string_view key, Match m, Family f,
                         Families allowed, Lead lead = Lead::plain,
                         Nesting nesting = Nesting::flat) {
  return {key, m, true, f, allowed, lead, nesting};
}
constexpr StyleEntry hashExt(std::string_view ext, Lead lead = Lead::plain) {
  return {ext, Match::extension, true, Family::hash, kHash, lead};
}
constexpr StyleEntry hashName(std::string_view name, Lead lead = Lead::plain) {
  return {name, Match::name, true, Family::hash, kHash, lead};
}
constexpr StyleEntry none(std::string_view key, Match m) {
  return {key, m, false, Family::block, 0, Lead::plain};
}
}  // namespace style_table_detail

/// The style table. Names and extensions are compared without regard to
/// ASCII case. A file name entry wins over the file's extension; a
/// name-prefix entry only over an extension without a style of its own, so
/// that LICENSE.md and COPYING.LIB are left alone but license.h is C.
inline constexpr auto kStyleTable = [] {
  using namespace style_table_detail;
  constexpr Families kMarkup = bit(Family::markup);
  constexpr Families kDash = bit(Family::dash);
  constexpr Families kSemi = bit(Family::semicolon);
  constexpr Families kPercent = bit(Family::percent);
  return std::array{
      // /* */ and // alike; m is Objective-C unless chosen as MATLAB
      // (m=percent).
      block("c"),
      block("h"),
      block("cc"),
      block("cpp"),
      block("cxx"),
      block("c++"),
      block("hh"),
      block("hpp"),
      block("hxx"),
      block("h++"),
      block("ipp"),
      block("tpp"),
      block("inl"),
      sharedBlock("m", Family::percent),
      block("mm"),
      block("cu"),
      block("cuh"),
      block("java"),
      nestingBlock("kt"),
      nestingBlock("kts"),
      nestingBlock("scala"),
      block("groovy"),
      block("gradle"),
      block("cs"),
      nestingBlock("swift"),
      nestingBlock("dart"),
      nestingBlock("rs"),
      block("proto"),
      block("js"),
      block("mjs"),
      block("cjs"),
      block("jsx"),
      block("ts"),
      block("tsx"),
      block("mts"),
      block("cts"),
      block("scss", Lead::css),
      block("less", Lead::css),
      // Plain CSS has no // comment.
      own("css", Match::extension, Family::block, bit(Family::block),
          Lead::css),
      own("php", Match::extension, Family::block, kC | kHash, Lead::php),
      own("go", Match::extension, Family::line, kC, Lead::go),
      // # comments.
      hashExt("py", Lead::python),
      hashExt("pyi", Lead::python),
      hashExt("sh"),
      hashExt("bash"),
      hashExt("zsh"),
      hashExt("ksh"),
      hashExt("rb", Lead::ruby),
      hashExt("rake", Lead::ruby),
      hashExt("gemspec", Lead::ruby),
      hashName("Gemfile", Lead::ruby),
      hashName("Rakefile", Lead::ruby),
      hashExt("pl"),
      hashExt("pm"),
      hashExt("r"),
      hashExt("tcl"),
      hashExt("tf"),
      hashExt("yaml"),
      hashExt("yml"),
      hashExt("toml"),
      hashExt("cmake"),
      hashName("CMakeLists.txt"),
      hashName("Dockerfile", Lead::dockerfile),
      hashName("Containerfile", Lead::dockerfile),
      hashName("Makefile"),
      hashName("GNUmakefile"),
      hashExt("mk"),
      hashExt("nix"),
      hashExt("bzl"),
      hashName("BUILD"),
      hashName("BUILD.bazel"),
      hashExt("ex"),
      hashExt("exs"),
      hashExt("jl"),
      // -- comments; SQL also has /* */.
      own("sql", Match::extension, Family::dash, kDash | bit(Family::block),
          Lead::plain, Nesting::nested),
      own("lua", Match::extension, Family::dash, kDash),
      own("hs", Match::extension, Family::dash, kDash),
      // ;; comments.
      own("el", Match::extension, Family::semicolon, kSemi),
      own("lisp", Match::extension, Family::semicolon, kSemi),
      own("scm", Match::extension, Family::semicolon, kSemi),
      own("clj", Match::extension, Family::semicolon, kSemi),
      // % comments.
      own("erl", Match::extension, Family::percent, kPercent),
      own("hrl", Match::extension, Family::percent, kPercent),
      own("tex", Match::extension, Family::percent, kPercent),
      own("sty", Match::extension, Family::percent, kPercent),
      // <!-- --> comments.
      own("html", Match::extension, Family::markup, kMarkup, Lead::markup),
      own("htm", Match::extension, Family::markup, kMarkup, Lead::markup),
      own("xhtml", Match::extension, Family::markup, kMarkup, Lead::markup),
      own("xml", Match::extension, Family::markup, kMarkup, Lead::markup),
      own("xsd", Match::extension, Family::markup, kMarkup, Lead::markup),
      own("xsl", Match::extension, Family::markup, kMarkup, Lead::markup),
      own("xslt", Match::extension, Family::markup, kMarkup, Lead::markup),
      own("svg", Match::extension, Family::markup, kMarkup, Lead::markup),
      own("vue", Match::extension, Family::markup, kMarkup, Lead::markup),
      // Markdown renders a comment only where asked: md=markup.
      StyleEntry{"md", Match::extension, false, Family::markup, kMarkup,
                 Lead::markdown},
      // No comment at all.
      none("json", Match::extension),
      none("lock", Match::extension),
      none("go.mod", Match::name),
      none("go.sum", Match::name),
      none("LICENSE", Match::namePrefix),
      none("LICENCE", Match::namePrefix),
      none("COPYING", Match::namePrefix),
  };
}();

/// A file's style, as looked up: the family a header is written in, the
/// families a header is recognised in, what stays first in its files, and
/// whether its /* */ comments nest.
struct FileStyle {
  Family family;
  Families accepted;
  Lead lead;
  Nesting nesting = Nesting::flat;
};

/// The table with the run's overrides applied (`--style EXT=FAMILY`).
class StyleTable {
 public:
  StyleTable() = default;

  /// Applies one override "KEY=FAMILY", KEY an extension or a file name of
  /// the table; a later override of the same key wins. Errors name the
  /// override: an unknown family or type, or a family the type's syntax
  /// cannot hold ("css=line": CSS has no // comment).
  std::optional<Error> addOverride(std::string_view keyEqualsFamily);

  /// The table with every override of `values` applied, or the first one's
  /// error.
  static Result<StyleTable> withOverrides(std::span<const std::string> values);

  /// The style of the file at `path` (only its last component counts), or
  /// nothing for a type with no style: no entry of the table, or one
  /// without a style and not chosen. Allocates nothing.
  std::optional<FileStyle> styleFor(std::string_view path) const;

  /// The table's entry for `path`, overrides aside; nullptr for none.
  static const StyleEntry* entryFor(std::string_view path);

 private:
  // Table index and chosen family; few, so a scan is fastest.
  std::vector<std::pair<std::size_t, Family>> overrides_;
};

/// The family named `name` ("hash"), or nothing.
std::optional<Family> familyNamed(std::string_view name);

/// The families a header is recognised in, in a file of a type written in
/// `chosen` whose syntax holds `allowed`: all of them, so a /* */ and //
/// type (all but CSS) accepts both, and SQL its -- lines and /* */.
Families acceptedFamilies(Family chosen, Families allowed);

/// The table as Markdown, one row per family and one for the types with no
/// style, in the table's order: for the man page and the README to be made
/// from or checked against.
std::string styleTableText();

/// The header's text, as read from the header file.
struct HeaderText {
  /// Its lines, LF-separated, no line end at the end, each without trailing
  /// white space, no blank line first or last; a comment's markers and line
  /// prefixes are removed.
  std::string text;
  /// The header file's own block comment, "/*" to "*/", with no CR before
  /// an LF, when the file is one block comment; else empty. The block family
  /// renders this, as the header file gives it.
  std::string ownBlock;
};

/// The header's text from the content of the header file: one block
/// comment, a header in any family of the table, or plain text. A UTF-8
/// byte-order mark in front says how the file is encoded and is no part of
/// the text. A text of white space only gives an empty text.
HeaderText headerText(std::string_view file);

/// The line end a rendered header is written with.
enum class LineEnd : std::uint8_t { lf, crlf };

/// The header in `family` followed by one blank line, each line ended by
/// `end`. Refused for an empty text, and when the family cannot hold the
/// text: "*/" inside a block (one not from the header file), "/*" inside a
/// block of a type whose blocks nest (the header file's own included),
/// "--" inside a markup comment.
Result<std::string> renderHeader(const HeaderText& header, Family family,
                                 LineEnd end, Nesting nesting = Nesting::flat);

}  // namespace quillmark::process
