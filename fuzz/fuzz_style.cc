/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

// Fuzzes the comment styles: the first input byte gives the length of the
// header file, the second the file type and whether a licence comment is
// replaced, the rest is the file's content. A header placed in a file in its
// type's style is found there again, and a content and its CR LF copy are
// judged and rewritten alike. The companions' rules over the same input
// decide as the judgement does, and what they write holds the header; a
// licence comment they leave as someone else's is never rewritten.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "process/comment_style.h"
#include "process/file_rules.h"
#include "process/header_file.h"
#include "process/stays_first.h"
#include "process/style_recognition.h"
#include "reference.h"

namespace qp = quillmark::process;

namespace {

constexpr std::string_view kPaths[] = {
    "a.c",        "a.css",     "a.go",   "a.py",  "a.rb",
    "Dockerfile", "a.sql",     "a.el",   "a.tex", "a.xml",
    "a.php",      "README.md", "a.html", "a.sh",  "a.rs"};

std::string crlf(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c == '\n') {
      out.push_back('\r');
    }
    out.push_back(c);
  }
  return out;
}

std::string lf(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (!(s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n')) {
      out.push_back(s[i]);
    }
  }
  return out;
}

const qp::StyleTable& table() {
  static const qp::StyleTable t = [] {
    qp::StyleTable made;
    if (made.addOverride("md=markup")) {
      quillmark::fuzz::fail("md=markup refused");
    }
    return made;
  }();
  return t;
}

// No line of a header rendered from a header file the companions take
// leaves its comment, by any line break a language may read: the line ends
// are `end`'s alone, no control but tab stands between them, and in a line
// family every line but the blank one behind starts with the marker. Where
// /* */ comments nest, the block's "/*" opens it once.
void checkRendered(std::string_view rendered, const qp::FamilyForm& form,
                   qp::LineEnd end, qp::Nesting nesting) {
  constexpr std::string_view kBreaks[] = {"\xC2\x85", "\xE2\x80\xA8",
                                          "\xE2\x80\xA9"};
  for (std::string_view b : kBreaks) {
    FUZZ_CHECK(rendered.find(b) == std::string_view::npos);
  }
  const std::string_view eol = end == qp::LineEnd::crlf ? "\r\n" : "\n";
  std::string_view marker = form.prefix;
  while (marker.ends_with(' ')) {
    marker.remove_suffix(1);
  }
  std::size_t at = 0;
  while (at < rendered.size()) {
    std::size_t lf = rendered.find('\n', at);
    FUZZ_CHECK(lf != std::string_view::npos);
    FUZZ_CHECK(lf >= at + eol.size() - 1 &&
               rendered.substr(lf + 1 - eol.size(), eol.size()) == eol);
    const std::string_view line = rendered.substr(at, lf + 1 - eol.size() - at);
    for (char c : line) {
      const auto u = static_cast<unsigned char>(c);
      FUZZ_CHECK(u == '\t' || (u >= 0x20 && u != 0x7F));
    }
    if (form.open.empty() && lf + 1 < rendered.size()) {
      FUZZ_CHECK(line.starts_with(marker));
    }
    at = lf + 1;
  }
  if (form.family == qp::Family::block && nesting == qp::Nesting::nested) {
    FUZZ_CHECK(rendered.find("/*", 1) == std::string_view::npos);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size < 2) {
    return 0;
  }
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::size_t headerLength = static_cast<unsigned char>(input[0]);
  const unsigned char pick = static_cast<unsigned char>(input[1]);
  input.remove_prefix(2);
  headerLength = std::min(headerLength, input.size());
  const std::string_view headerFile = input.substr(0, headerLength);
  const std::string_view content = input.substr(headerLength);
  const std::string_view path = kPaths[(pick >> 1) % std::size(kPaths)];

  const qp::HeaderText header = qp::headerText(headerFile);
  // The text is lines without trailing white space or blank ends.
  for (std::string_view t : {std::string_view(header.text)}) {
    FUZZ_CHECK(!t.starts_with('\n') && !t.ends_with('\n'));
    FUZZ_CHECK(t.find(" \n") == std::string_view::npos &&
               t.find("\r\n") == std::string_view::npos &&
               t.find("\t\n") == std::string_view::npos);
  }
  FUZZ_CHECK(header.ownBlock.find("\r\n") == std::string::npos);

  const qp::HeaderForms forms(header);
  const qp::FileStyle style = *table().styleFor(path);
  const qp::Judgement before = qp::judgeContent(content, style, forms);

  // Render, place, recognise.
  const bool replace = (pick & 1) != 0;
  const auto placed =
      qp::placeHeader(content, before, style.family, forms, replace);
  FUZZ_CHECK(placed.ok() == forms.insertion(style.family, before.lineEnd).ok());
  if (placed && before.verdict != qp::Verdict::phpNotOpened) {
    const std::string built = placed.value().str();
    const std::size_t at =
        placed.value().pieces[0].size() + placed.value().pieces[1].size();
    FUZZ_CHECK(forms.foundIn(built, at, style.accepted));
    const qp::Judgement after = qp::judgeContent(built, style, forms);
    // Unless the header itself reads as what stays first (its first line an
    // Emacs line, say), or the file is left alone for what it holds: a
    // comment opened on a line that stays first is never written into.
    if (qp::staysFirst(built, style.lead).length == at &&
        after.verdict != qp::Verdict::binary &&
        after.verdict != qp::Verdict::generated &&
        after.verdict != qp::Verdict::phpNotOpened &&
        before.verdict != qp::Verdict::commentOnFirstLine) {
      FUZZ_CHECK(after.verdict == qp::Verdict::hasHeader);
    }
  }

  // The companions' rules: the outcome follows the judgement, and a file
  // they rewrite holds the header afterwards.
  qp::Options mode;
  mode.Add = true;
  mode.Replace = replace;
  mode.StyleOverrides = {"md=markup"};
  const auto rules = qp::makeStyleRules(headerFile, "h", mode);
  FUZZ_CHECK(rules.ok() ==
             (!header.text.empty() && !qp::headerTextError("h", headerFile)));
  if (rules) {
    for (const qp::FamilyForm& f : qp::kFamilies) {
      for (const qp::LineEnd end : {qp::LineEnd::lf, qp::LineEnd::crlf}) {
        const auto& made =
            rules.value().forms.insertion(f.family, end, style.nesting);
        if (made) {
          checkRendered(made.value(), f, end, style.nesting);
        }
      }
    }
    const qp::Styled styled = qp::judge(path, content, rules.value());
    // A first comment with the header's own SPDX identifier, and no other
    // holder, holds the header for the rules; one of ours that an Emacs
    // line opens is left alone, as replacing it would move that line:
    // nothing else differs.
    const qp::Judgement ours =
        qp::judgeContent(content, style, forms, rules.value().ours);
    FUZZ_CHECK(styled.judged.verdict == ours.verdict);
    FUZZ_CHECK(ours.verdict == before.verdict ||
               (before.verdict == qp::Verdict::otherLicence &&
                ours.verdict == qp::Verdict::hasHeader && ours.owner &&
                !ours.owner->spdx.empty()) ||
               (before.verdict == qp::Verdict::otherLicence &&
                ours.verdict == qp::Verdict::commentOnFirstLine && ours.ours &&
                qp::staysFirst(content, style.lead).emacsComment));
    const qp::Action action = qp::whatToDo(styled, rules.value(), mode);
    FUZZ_CHECK(action != qp::Action::OperationError);
    FUZZ_CHECK(action != qp::Action::ForeignLicense ||
               (styled.judged.verdict == qp::Verdict::otherLicence &&
                !styled.judged.ours && styled.judged.owner));
    if (qp::rewrites(action)) {
      const auto written =
          qp::placeStyled(content, styled, rules.value(), replace);
      FUZZ_CHECK(written.ok() && placed.ok() &&
                 written.value().str() == placed.value().str());
    }
  }

  // A content and its CR LF copy are judged alike.
  if (content.find('\r') == std::string_view::npos &&
      content.find('\0') == std::string_view::npos) {
    const std::string copy = crlf(content);
    const qp::Judgement other = qp::judgeContent(copy, style, forms);
    FUZZ_CHECK(other.verdict == before.verdict);
    FUZZ_CHECK(lf(std::string_view(copy).substr(0, other.at)) ==
               content.substr(0, before.at));
    // Placed in the CR LF copy, the header and every line end around it
    // are CR LF too: no mixed line ends.
    const auto placedCopy =
        qp::placeHeader(copy, other, style.family, forms, replace);
    if (placed && placedCopy && content.find('\n') != std::string_view::npos &&
        header.text.find('\r') == std::string::npos &&
        header.ownBlock.find('\r') == std::string::npos) {
      const std::string out = placedCopy.value().str();
      FUZZ_CHECK(lf(out) == placed.value().str());
      FUZZ_CHECK(crlf(lf(out)) == out);
    }
    if (before.verdict == qp::Verdict::otherLicence) {
      const std::string_view cut(copy.data() + other.other.begin,
                                 other.other.end - other.other.begin);
      FUZZ_CHECK(lf(cut) ==
                 content.substr(before.other.begin,
                                before.other.end - before.other.begin));
    }
  }
  return 0;
}
