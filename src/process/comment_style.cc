/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#include "process/comment_style.h"

#include <algorithm>

#include "process/ascii.h"

namespace quillmark::process {

namespace {

// Resolves a path to a row of kStyleTable, and turns a header file's bytes into a comment of a
// given family. Lookups by path go through entryIndex, and overrides are stored against the same
// row index, so an override reaches a file only through the row its name resolves to. For the
// header, headerText strips the comment form it recognises down to bare lines, and renderHeader
// puts one family's markers around them or refuses. The helpers between them pass views into the
// caller's bytes and copy only in joined and ownBytes, so those bytes must stay alive until
// headerText returns.
constexpr std::size_t npos = std::string_view::npos;

// Gives a shorter view of the same bytes; a line of nothing but blanks comes out empty, which is
// what dropBlankEnds tests for.
std::string_view trimRight(std::string_view s) {
  while (!s.empty() && isAsciiSpaceButLf(s.back())) {
    s.remove_suffix(1);
  }
  return s;
}

std::string_view trimLeft(std::string_view s) {
  while (!s.empty() && isAsciiSpaceButLf(s.front())) {
    s.remove_prefix(1);
  }
  return s;
}

std::string_view fileName(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == npos ? path : path.substr(slash + 1);
}

// The part behind the last '.', or nothing for a name without one or a dot
// file such as ".profile", whose dot starts the name.
std::string_view extensionOf(std::string_view name) {
  // The last dot counts, so "a.tar.gz" gives "gz"; a name ending in a dot gives an empty
  // extension, which extensionIndex treats as none.
  const std::size_t dot = name.rfind('.');
  return dot == npos || dot == 0 ? std::string_view{} : name.substr(dot + 1);
}

bool entryMatchesName(const StyleEntry& e, std::string_view name) {
  switch (e.match) {
    case Match::name:
      return sameIgnoringAsciiCase(e.key, name);
    case Match::namePrefix:
      // The key is compared with as many leading bytes of the name as it has itself: for
      // "LICENSE.md" and the key "LICENSE", the first 7 of 10.
      return name.size() >= e.key.size() &&
             sameIgnoringAsciiCase(e.key, name.substr(0, e.key.size()));
    case Match::extension:
      return false;
  }
  return false;
}

// Gives a row index rather than a pointer because overrides_ is keyed by index. The first matching
// row wins, whether or not it has a style, so the caller has to look at `styled` itself.
std::optional<std::size_t> extensionIndex(std::string_view name) {
  const std::string_view ext = extensionOf(name);
  if (ext.empty()) {
    return std::nullopt;
  }
  for (std::size_t i = 0; i < kStyleTable.size(); ++i) {
    const StyleEntry& e = kStyleTable[i];
    if (e.match == Match::extension && sameIgnoringAsciiCase(e.key, ext)) {
      return i;
    }
  }
  return std::nullopt;
}

// The rows matched by a file's name, in the table's order: a few among many
// extensions, and every file's name is tried against them.
constexpr std::size_t kNameRowCount = [] {
  // Counted in a pass of its own because the size of the array kNameRows must be a constant before
  // its rows can be filled in.
  std::size_t n = 0;
  for (const StyleEntry& e : kStyleTable) {
    n += e.match != Match::extension ? 1 : 0;
  }
  return n;
}();

constexpr auto kNameRows = [] {
  std::array<std::size_t, kNameRowCount> rows{};
  std::size_t n = 0;
  for (std::size_t i = 0; i < kStyleTable.size(); ++i) {
    if (kStyleTable[i].match != Match::extension) {
      rows[n++] = i;
    }
  }
  return rows;
}();

// The extension is looked up first, though a name row wins over it, because its result decides
// whether prefix rows may take part. "LICENSE.md" finds the unstyled md row, so the LICENSE prefix
// applies and wins; "license.h" finds the styled h row, so prefixes are skipped and h is returned.
// A whole-name row such as CMakeLists.txt wins in either case.
std::optional<std::size_t> entryIndex(std::string_view path) {
  const std::string_view name = fileName(path);
  const std::optional<std::size_t> byExtension = extensionIndex(name);
  // A licence text's name (LICENSE, COPYING.LIB, LICENSE.md) leads only
  // where the extension names no language: license.h and copying_utils.c
  // are code, and the gate must not pass them without a header.
  const bool codeExtension = byExtension && kStyleTable[*byExtension].styled;
  for (const std::size_t i : kNameRows) {
    const StyleEntry& e = kStyleTable[i];
    if ((e.match == Match::name ||
         (e.match == Match::namePrefix && !codeExtension)) &&
        entryMatchesName(e, name)) {
      return i;
    }
  }
  return byExtension;
}

// Gives at least one line, even for empty input, and a final LF yields an empty last line: "a\n"
// becomes "a" and "". Callers drop that with dropBlankEnds.
std::vector<std::string_view> splitLines(std::string_view s) {
  std::vector<std::string_view> lines;
  while (true) {
    const std::size_t lf = s.find('\n');
    // Without a further LF, `lf` is npos and substr takes all that remains, so the last line needs
    // no case of its own.
    lines.push_back(trimRight(s.substr(0, lf)));
    if (lf == npos) {
      return lines;
    }
    s.remove_prefix(lf + 1);
  }
}

// Blank lines between text lines stay, as they separate paragraphs. When every line is blank the
// vector ends up empty, and headerText relies on that to detect a file without text.
void dropBlankEnds(std::vector<std::string_view>& lines) {
  while (!lines.empty() && lines.back().empty()) {
    lines.pop_back();
  }
  const auto first =
      std::find_if(lines.begin(), lines.end(),
                   [](std::string_view l) { return !l.empty(); });
  lines.erase(lines.begin(), first);
}

// A block's text line without its " * " or " *" prefix; a line without one
// is kept as written.
std::string_view withoutStar(std::string_view line) {
  // At most one blank behind the star goes, so indentation inside the text survives: " *   x"
  // becomes "  x", and " *" becomes an empty line.
  const std::string_view rest = trimLeft(line);
  if (!rest.starts_with('*')) {
    return line;
  }
  return rest.substr(rest.starts_with("* ") ? 2 : 1);
}

std::string_view withoutOneSpace(std::string_view line) {
  return line.starts_with(' ') ? line.substr(1) : line;
}

// The text lines of a comment with an opening and a closing marker. `body`
// strips a middle line's prefix.
template <class Strip>
std::vector<std::string_view> enclosedLines(
    const std::vector<std::string_view>& lines, std::string_view open,
    std::string_view close, Strip body) {
  // Needs at least one line, the first starting with `open` and the last ending with `close`; the
  // lengths are cut off unchecked, so headerText establishes this before calling.
  std::vector<std::string_view> text;
  if (lines.size() == 1) {
    std::string_view only = lines[0].substr(open.size());
    only.remove_suffix(close.size());
    text.push_back(trimRight(trimLeft(only)));
    return text;
  }
  if (std::string_view first = trimLeft(lines[0].substr(open.size()));
      !first.empty()) {
    text.push_back(first);
  }
  for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
    text.push_back(body(lines[i]));
  }
  std::string_view last = lines.back();
  last = trimRight(last.substr(0, last.size() - close.size()));
  if (std::string_view tail = body(last); !tail.empty()) {
    text.push_back(tail);
  }
  return text;
}

std::string joined(const std::vector<std::string_view>& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i != 0) {
      out.push_back('\n');
    }
    out.append(trimRight(lines[i]));
  }
  return out;
}

// The header file's bytes from its first to its last non-blank byte, CR LF
// read as LF.
std::string ownBytes(std::string_view file) {
  // Works on the raw bytes, not on the split lines, so blanks at the ends of inner lines are kept
  // here although the text form loses them. Input of white space only gives an empty string.
  std::size_t begin = 0;
  while (begin < file.size() && isAsciiSpace(file[begin])) {
    ++begin;
  }
  std::size_t end = file.size();
  while (end > begin && isAsciiSpace(file[end - 1])) {
    --end;
  }
  std::string out;
  out.reserve(end - begin);
  // Every CR in front of an LF goes, so that no line ends in CR: a CR there
  // would be taken for half a CR LF line end when the block is looked for.
  for (std::size_t i = begin; i < end; ++i) {
    if (file[i] == '\n') {
      while (!out.empty() && out.back() == '\r') {
        out.pop_back();
      }
    }
    out.push_back(file[i]);
  }
  return out;
}

// The line marker every line of a line-comment header starts with, or
// nothing when the lines are not all such comment lines. A header file is
// matched with the marker each family writes (";;", not the ";" read in a
// file's head), so that a header written in the family reads back as it was.
std::optional<std::string_view> commonMarker(
    const std::vector<std::string_view>& lines) {
  // Every line must carry the marker, so one bare blank line between "//" lines makes the whole
  // header read as plain text. The caller passes at least one line; an empty list would match the
  // first line family.
  for (const FamilyForm& f : kFamilies) {
    if (!f.open.empty()) {
      continue;
    }
    const std::string_view marker = writtenMarker(f);
    if (std::all_of(lines.begin(), lines.end(), [&](std::string_view l) {
          return l.starts_with(marker);
        })) {
      return marker;
    }
  }
  return std::nullopt;
}

}  // namespace

// The comparison is exact, so "Hash" is unknown, whereas addOverride matches type keys without
// regard to case.
std::optional<Family> familyNamed(std::string_view name) {
  for (const FamilyForm& f : kFamilies) {
    if (f.name == name) {
      return f.family;
    }
  }
  return std::nullopt;
}

// The chosen family is added even if `allowed` lacks it, so a file is always searched in the
// family its header is written in.
Families acceptedFamilies(Family chosen, Families allowed) {
  return static_cast<Families>(bit(chosen) | allowed);
}

// An empty optional means success. Nothing is stored until all checks have passed, so a refused
// value leaves the table as it was.
std::optional<Error> StyleTable::addOverride(std::string_view value) {
  const std::string shown = "--style " + std::string(value);
  const std::size_t eq = value.find('=');
  if (eq == npos || eq == 0 || eq + 1 == value.size()) {
    return makeError(shown + ": expected TYPE=STYLE, such as cc=line");
  }
  const std::string_view key = value.substr(0, eq);
  const std::string_view name = value.substr(eq + 1);
  std::optional<std::size_t> index;
  // The key is matched against the table's own keys of every kind, not resolved like a path:
  // "dockerfile" finds the Dockerfile row, but "x.cc" finds nothing.
  for (std::size_t i = 0; i < kStyleTable.size(); ++i) {
    if (sameIgnoringAsciiCase(kStyleTable[i].key, key)) {
      index = i;
      break;
    }
  }
  if (!index) {
    return makeError(shown + ": unknown file type \"" + std::string(key) +
                     "\"");
  }
  const std::optional<Family> family = familyNamed(name);
  if (!family) {
    std::string known;
    for (const FamilyForm& f : kFamilies) {
      known.append(known.empty() ? "" : ", ").append(f.name);
    }
    return makeError(shown + ": unknown comment style \"" + std::string(name) +
                     "\"; the styles are " + known);
  }
  // For "css=line", css allows only the block bit (1) and line is bit 2, so the intersection is 0
  // and the override is refused. Types that hold no comment allow 0 and refuse every family here.
  if ((kStyleTable[*index].allowed & bit(*family)) == 0) {
    return makeError(shown + ": a " + std::string(kStyleTable[*index].key) +
                     " file cannot hold " + std::string(formOf(*family).shown));
  }
  // Replacing in place keeps one pair per row, so a later override wins and the scan in styleFor
  // finds a single match.
  for (auto& [i, f] : overrides_) {
    if (i == *index) {
      f = *family;
      return std::nullopt;
    }
  }
  overrides_.emplace_back(*index, *family);
  return std::nullopt;
}

// Applies the values in order and stops at the first error, so no partly filled table is handed
// out.
Result<StyleTable> StyleTable::withOverrides(
    std::span<const std::string> values) {
  StyleTable table;
  for (const std::string& v : values) {
    if (auto err = table.addOverride(v)) {
      return *err;
    }
  }
  return table;
}

// The pointer leads into the constant table and stays valid for the whole run.
const StyleEntry* StyleTable::entryFor(std::string_view path) {
  const std::optional<std::size_t> i = entryIndex(path);
  return i ? &kStyleTable[*i] : nullptr;
}

std::optional<FileStyle> StyleTable::styleFor(std::string_view path) const {
  const std::optional<std::size_t> i = entryIndex(path);
  if (!i) {
    return std::nullopt;
  }
  const StyleEntry& e = kStyleTable[*i];
  std::optional<Family> chosen;
  for (const auto& [index, f] : overrides_) {
    if (index == *i) {
      chosen = f;
    }
  }
  // A row without a style still has a value in `family`, for json the block family, so this return
  // must come before that field is read.
  if (!chosen && !e.styled) {
    return std::nullopt;
  }
  const Family family = chosen ? *chosen : e.family;
  return FileStyle{family, acceptedFamilies(family, e.allowed), e.lead,
                   e.nesting};
}

std::string styleTableText() {
  std::string out =
      "| style | rendered as | file types |\n"
      "|---|---|---|\n";
  auto quoted = [](std::string_view s) {
    std::string q(1, '`');
    q.append(s).push_back('`');
    return q;
  };
  auto keyText = [](const StyleEntry& e) {
    return std::string(e.key) + (e.match == Match::namePrefix ? "*" : "");
  };
  for (const FamilyForm& f : kFamilies) {
    std::string rendered;
    if (!f.open.empty()) {
      rendered = quoted(f.open) + ", " + quoted(f.prefix) + " + line, " +
                 quoted(f.close);
    } else {
      rendered = quoted(f.prefix) + " + line";
    }
    std::string types;
    // A styled type is listed under its default family only: m stands under block, although
    // percent may be chosen for it.
    for (const StyleEntry& e : kStyleTable) {
      if (e.styled && e.family == f.family) {
        types.append(types.empty() ? "" : " ").append(keyText(e));
      }
    }
    for (const StyleEntry& e : kStyleTable) {
      if (!e.styled && (e.allowed & bit(f.family)) != 0) {
        types.append(types.empty() ? "" : " ")
            .append(keyText(e))
            .append(" (only when chosen)");
      }
    }
    out.append("| ")
        .append(f.name)
        .append(" | ")
        .append(rendered)
        .append(" | ")
        .append(types)
        .append(" |\n");
  }
  std::string none;
  for (const StyleEntry& e : kStyleTable) {
    if (!e.styled && e.allowed == 0) {
      none.append(none.empty() ? "" : " ").append(keyText(e));
    }
  }
  out.append("| none | left alone | ").append(none).append(" |\n");
  return out;
}

HeaderText headerText(std::string_view file) {
  if (file.starts_with("\xEF\xBB\xBF")) {
    file.remove_prefix(3);
  }
  std::vector<std::string_view> lines = splitLines(file);
  dropBlankEnds(lines);
  if (lines.empty()) {
    return {};
  }
  // The comment form is judged on this joined copy, where blank ends are gone and the closing
  // marker, if there is one, is the very end. The text itself is cut from `lines`.
  const std::string normal = joined(lines);
  HeaderText out;
  std::vector<std::string_view> text;
  const FamilyForm& block = formOf(Family::block);
  const FamilyForm& markup = formOf(Family::markup);
  const std::string_view blockClose = closeMarker(block);
  const std::string_view markupClose = closeMarker(markup);
  if (normal.starts_with(block.open) &&
      normal.find(blockClose, block.open.size()) ==
          normal.size() - blockClose.size()) {
    // "/**" opens a doc comment, unless it is all of a one-line comment.
    const std::string_view open =
        lines[0].starts_with("/**") && lines.size() > 1 ? "/**" : block.open;
    text = enclosedLines(lines, open, blockClose, withoutStar);
    out.ownBlock = ownBytes(file);
  } else if (normal.starts_with(markup.open) &&
             normal.size() >= markup.open.size() + markupClose.size() &&
             normal.find(markupClose, markup.open.size()) ==
                 normal.size() - markupClose.size()) {
    text = enclosedLines(lines, markup.open, markupClose, withoutOneSpace);
  } else if (auto marker = commonMarker(lines)) {
    for (std::string_view l : lines) {
      text.push_back(withoutOneSpace(l.substr(marker->size())));
    }
  } else {
    text = lines;
  }
  // Needed a second time because lines such as "//" or " *" turn blank only once their markers are
  // gone.
  dropBlankEnds(text);
  out.text = joined(text);
  return out;
}

Result<std::string> renderHeader(const HeaderText& header, Family family,
                                 LineEnd end, Nesting nesting) {
  const std::string_view eol = end == LineEnd::crlf ? "\r\n" : "\n";
  // An empty comment would be held by every file that has one.
  if (header.text.empty()) {
    return makeError("the header has no text");
  }
  if (family == Family::block && nesting == Nesting::nested &&
      (header.text.find(formOf(Family::block).open) != npos ||
       header.ownBlock.find(formOf(Family::block).open,
                            formOf(Family::block).open.size()) != npos)) {
    return makeError(
        "the header cannot stand in a /* */ comment that nests: its text "
        "holds \"/*\"");
  }
  std::string out;
  if (family == Family::block && !header.ownBlock.empty()) {
    for (char c : header.ownBlock) {
      if (c == '\n') {
        out.append(eol);
      } else {
        out.push_back(c);
      }
    }
    out.append(eol).append(eol);
    return out;
  }
  const FamilyForm& form = formOf(family);
  if (family == Family::block && header.text.find(closeMarker(form)) != npos) {
    return makeError(
        "the header cannot stand in a /* */ comment: its text holds \"*/\"");
  }
  if (family == Family::markup && header.text.find("--") != npos) {
    return makeError(
        "the header cannot stand in a <!-- --> comment: its text holds "
        "\"--\"");
  }
  if (!form.open.empty()) {
    out.append(form.open).append(eol);
  }
  std::string_view rest = header.text;
  while (true) {
    const std::size_t lf = rest.find('\n');
    const std::string_view line = rest.substr(0, lf);
    // An empty line gets the prefix without its trailing blank, " *" rather than " * ", so no
    // rendered line ends in white space.
    out.append(line.empty() ? trimRight(form.prefix) : form.prefix)
        .append(line)
        .append(eol);
    // The text has no LF at its end, so the last line is the one without one: it is written first,
    // and then the loop stops. "a\nb" takes two turns.
    if (lf == npos) {
      break;
    }
    rest.remove_prefix(lf + 1);
  }
  if (!form.close.empty()) {
    out.append(form.close).append(eol);
  }
  out.append(eol);
  return out;
}

}  // namespace quillmark::process
