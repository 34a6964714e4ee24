/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

// The header rendered in every family, and how a file's content is searched
// for it: byte for byte but for the years of its copyright lines, which
// stand for any years unless the run asks for them as written.

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "process/copyright.h"
#include "process/style_recognition.h"
#include "process/text_search.h"

namespace quillmark::process {

namespace {

constexpr std::size_t npos = std::string_view::npos;

// `text` with `years` in place of the years run of each copyright line.
std::string withYears(std::string_view text, std::string_view years) {
  std::string out;
  out.reserve(text.size() + 16);
  bool firstLine = true;
  forEachLine(text, [&](std::string_view line) {
    if (!firstLine) {
      out.push_back('\n');
    }
    firstLine = false;
    if (const std::optional<YearsRun> run = yearsOf(line)) {
      out.append(line.substr(0, run->begin))
          .append(years)
          .append(line.substr(run->end));
    } else {
      out.append(line);
    }
  });
  return out;
}

HeaderText withYears(const HeaderText& header, std::string_view years) {
  return HeaderText{withYears(header.text, years),
                    withYears(header.ownBlock, years)};
}

// The years runs that stand for any years in a rendered comment: the first
// kMaxYearsRuns copyright lines' runs, positions in `text`.
std::vector<YearsRun> holesOf(std::string_view text) {
  std::vector<YearsRun> holes;
  std::size_t at = 0;
  forEachLine(text, [&](std::string_view line) {
    if (holes.size() < kMaxYearsRuns) {
      if (const std::optional<YearsRun> run = yearsOf(line)) {
        holes.push_back({at + run->begin, at + run->end});
      }
    }
    at += line.size() + 1;
  });
  return holes;
}

// Where `anchor` first stands in `text` clear of every hole, or npos.
std::size_t anchorIn(std::string_view text, std::string_view anchor,
                     const std::vector<YearsRun>& holes) {
  for (std::size_t at = text.find(anchor); at != npos;
       at = text.find(anchor, at + 1)) {
    const bool clear =
        std::none_of(holes.begin(), holes.end(), [&](const YearsRun& h) {
          return at < h.end && h.begin < at + anchor.size();
        });
    if (clear) {
      return at;
    }
  }
  return npos;
}

// Where a match attempt ran past the bytes at hand.
enum class Off : std::uint8_t { none, start, end };

// The needle's bytes [i, stop) from the content's `p` on, a needle LF
// matching an LF or a CR LF: where they end in the content, or npos (with
// `off` set when the content ended first).
std::size_t literalForward(std::string_view hay, std::size_t p,
                           std::string_view needle, std::size_t i,
                           std::size_t stop, Off& off) {
  for (; i < stop; ++i) {
    if (needle[i] == '\n' && p + 1 < hay.size() && hay[p] == '\r' &&
        hay[p + 1] == '\n') {
      p += 2;
    } else if (p < hay.size() && hay[p] == needle[i]) {
      ++p;
    } else {
      if (p == hay.size() ||
          (p + 1 == hay.size() && needle[i] == '\n' && hay[p] == '\r')) {
        off = Off::end;
      }
      return npos;
    }
  }
  return p;
}

// The needle's bytes [stop, k) ending at the content's `p`: where they start
// in it, or npos (with `off` set when the content began first). A needle
// line never ends in CR (the text's lines lose trailing white space, the own
// block its CR before LF), so a CR in front of an LF is always the line
// end's.
std::size_t literalBackward(std::string_view hay, std::size_t p,
                            std::string_view needle, std::size_t stop,
                            std::size_t k, Off& off) {
  for (std::size_t i = k; i-- > stop;) {
    if (p == 0) {
      off = Off::start;
      return npos;
    }
    if (hay[p - 1] != needle[i]) {
      return npos;
    }
    --p;
    if (needle[i] == '\n' && p > 0 && hay[p - 1] == '\r') {
      --p;
    }
  }
  return p;
}

}  // namespace

// One needle matched around an anchor hit: literal parts byte for byte, each
// hole by a years run, taken whole as yearsRunAt reads it from its start.
class HeaderForms::Matcher {
 public:
  Matcher(std::string_view hay, const Needle& needle, const ScanWindow& window)
      : hay_(hay), needle_(needle), window_(window) {}

  // The match whose anchor stands at `p`, or nothing.
  std::optional<HeaderMatch> at(std::size_t p) {
    std::size_t before = 0;  // holes in front of the anchor
    while (before < needle_.holes.size() &&
           needle_.holes[before].end <= needle_.anchorAt) {
      ++before;
    }
    const std::size_t start = backward(p, needle_.anchorAt, before);
    if (start == npos) {
      return std::nullopt;
    }
    const std::size_t end = forward(p, needle_.anchorAt, before);
    if (end == npos) {
      return std::nullopt;
    }
    match_.begin = start;
    match_.end = end;
    match_.yearsCount = needle_.holes.size();
    return match_;
  }

  // Whether a failed attempt ran past the window's start or end, where the
  // file goes on.
  Off off() const { return off_; }

 private:
  void ranOff(Off edge) {
    if ((edge == Off::start && window_.before) ||
        (edge == Off::end && window_.after)) {
      off_ = edge;
    }
  }

  std::size_t forward(std::size_t p, std::size_t i, std::size_t hole) {
    const std::string_view text = needle_.text;
    for (;; ++hole) {
      const bool last = hole == needle_.holes.size();
      Off edge = Off::none;
      p = literalForward(hay_, p, text, i,
                         last ? text.size() : needle_.holes[hole].begin, edge);
      if (p == npos) {
        ranOff(edge);
      }
      if (p == npos || last) {
        return p;
      }
      bool reachedEnd = false;
      const std::size_t n = yearsRunAt(hay_, p, reachedEnd);
      if (reachedEnd) {
        ranOff(Off::end);
        if (window_.after) {
          return npos;
        }
      }
      if (n == 0) {
        return npos;
      }
      match_.years[hole] = {p, p + n};
      p += n;
      i = needle_.holes[hole].end;
    }
  }

  // The needle's bytes in front of `k`, holding `holes` holes, ending at
  // `p`: where the match starts, or npos.
  std::size_t backward(std::size_t p, std::size_t k, std::size_t holes) {
    const std::size_t stop = holes == 0 ? 0 : needle_.holes[holes - 1].end;
    Off edge = Off::none;
    const std::size_t s = literalBackward(hay_, p, needle_.text, stop, k, edge);
    if (s == npos) {
      ranOff(edge);
    }
    if (s == npos || holes == 0) {
      return s;
    }
    // Every start from which the run read forward ends at `s`; one at the
    // window's first byte cannot tell what stands in front of it.
    const bool cut = window_.before && s <= kLongestYearsRun;
    const std::size_t lowest = s > kLongestYearsRun ? s - kLongestYearsRun
                               : cut                ? 1
                                                    : 0;
    for (std::size_t t = s; t-- > lowest;) {
      bool reachedEnd = false;
      if (yearsRunAt(hay_, t, reachedEnd) == s - t && !reachedEnd) {
        match_.years[holes - 1] = {t, s};
        const std::size_t start =
            backward(t, needle_.holes[holes - 1].begin, holes - 1);
        if (start != npos) {
          return start;
        }
      }
    }
    if (cut) {
      ranOff(Off::start);
    }
    return npos;
  }

  std::string_view hay_;
  const Needle& needle_;
  const ScanWindow& window_;
  HeaderMatch match_;
  Off off_ = Off::none;
};

HeaderForms::HeaderForms(const HeaderText& header, const YearRules& years)
    : header_(header), years_(years) {
  std::size_t runs = 0;
  auto consider = [&](std::string_view part) {
    if (part.size() > anchor_.size()) {
      anchor_ = part;
    }
  };
  forEachLine(header.text, [&](std::string_view line) {
    std::optional<YearsRun> run;
    if (!years.exact && runs < kMaxYearsRuns) {
      run = yearsOf(line);
    }
    if (run) {
      ++runs;
      consider(line.substr(0, run->begin));
      consider(line.substr(run->end));
    } else {
      consider(line);
    }
  });
  const HeaderText written =
      years.year != 0 ? withYears(header, std::to_string(years.year)) : header;
  insertions_.reserve(2 * kFamilyCount);
  nestingBlocks_.reserve(2);
  for (const LineEnd end : {LineEnd::lf, LineEnd::crlf}) {
    nestingBlocks_.push_back(
        renderHeader(written, Family::block, end, Nesting::nested));
  }
  for (const FamilyForm& f : kFamilies) {
    insertions_.push_back(renderHeader(written, f.family, LineEnd::lf));
    insertions_.push_back(renderHeader(written, f.family, LineEnd::crlf));
    if (anchor_.empty()) {
      continue;
    }
    // What is looked for is the header as the file gives it.
    const Result<std::string> lf =
        years.year != 0 ? renderHeader(header, f.family, LineEnd::lf)
                        : insertions_[insertions_.size() - 2];
    if (!lf) {
      continue;
    }
    // Without the blank line and the line end of the comment's last line.
    std::string text = lf.value().substr(0, lf.value().size() - 2);
    std::vector<YearsRun> holes;
    if (!years.exact) {
      holes = holesOf(text);
    }
    const std::size_t at = anchorIn(text, anchor_, holes);
    if (at != npos) {
      needles_[static_cast<std::size_t>(f.family)] =
          Needle{std::move(text), at, std::move(holes)};
    }
  }
}

const Result<std::string>& HeaderForms::insertion(Family family, LineEnd end,
                                                  Nesting nesting) const {
  const std::size_t byEnd = end == LineEnd::crlf ? 1 : 0;
  if (family == Family::block && nesting == Nesting::nested) {
    return nestingBlocks_[byEnd];
  }
  return insertions_[static_cast<std::size_t>(family) * 2 + byEnd];
}

Result<std::string> HeaderForms::insertionWithYears(
    Family family, LineEnd end, std::string_view years) const {
  return renderHeader(withYears(header_, years), family, end);
}

std::optional<HeaderMatch> HeaderForms::find(std::string_view content,
                                             std::size_t from,
                                             Families accepted,
                                             const ScanWindow& window,
                                             bool* lost) const {
  if (anchor_.empty() || from > content.size()) {
    return std::nullopt;
  }
  const std::string_view hay = content.substr(from);
  for (std::size_t pos = 0; pos + anchor_.size() <= hay.size();) {
    const std::size_t hit = findText(hay.substr(pos), anchor_);
    if (hit == npos) {
      return std::nullopt;
    }
    const std::size_t p = pos + hit;
    for (const FamilyForm& f : kFamilies) {
      const auto& needle = needles_[static_cast<std::size_t>(f.family)];
      if ((accepted & bit(f.family)) == 0 || !needle) {
        continue;
      }
      Matcher matcher(hay, *needle, window);
      if (std::optional<HeaderMatch> m = matcher.at(p)) {
        m->begin += from;
        m->end += from;
        for (std::size_t i = 0; i < m->yearsCount; ++i) {
          m->years[i].begin += from;
          m->years[i].end += from;
        }
        return m;
      }
      // An attempt cut by the window's end is made again by the next
      // window when that holds the anchor; any other is lost to windows.
      const bool again = matcher.off() == Off::end &&
                         from + p + window.overlap >= content.size();
      if (matcher.off() != Off::none && !again && lost != nullptr) {
        *lost = true;
      }
    }
    pos = p + 1;
  }
  return std::nullopt;
}

bool HeaderForms::yearsBehind(std::string_view content,
                              const HeaderMatch& match) const {
  if (years_.year == 0) {
    return false;
  }
  for (std::size_t i = 0; i < match.yearsCount; ++i) {
    const YearsRun& run = match.years[i];
    if (latestYear(content.substr(run.begin, run.end - run.begin)) <
        years_.year) {
      return true;
    }
  }
  return false;
}

std::size_t HeaderForms::longestMatch() const {
  std::size_t longest = 0;
  for (const auto& needle : needles_) {
    if (needle) {
      longest = std::max(longest, 2 * needle->text.size());
    }
  }
  return longest;
}

}  // namespace quillmark::process
