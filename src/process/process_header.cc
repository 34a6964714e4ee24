/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#include "process/process_header.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "process/ascii.h"
#include "process/text_search.h"

namespace quillmark::process {
namespace {

constexpr std::size_t npos = std::string_view::npos;
constexpr std::string_view kCommentOpen = "/*";
constexpr std::string_view kCommentClose = "*/";

// Where the header region ends, and where the "*/" that closes it stands.
struct RegionBounds {
  std::size_t close = npos;  // position of the first "*/"; npos when none
  std::size_t end = 0;       // length of the region
};

RegionBounds locateRegion(std::string_view content) {
  RegionBounds r;
  r.close = findText(content, kCommentClose);
  if (r.close == npos) {
    return r;
  }
  const std::size_t from = r.close + kCommentClose.size();
  const void* lf =
      std::memchr(content.data() + from, '\n', content.size() - from);
  r.end = lf == nullptr ? content.size()
                        : static_cast<const char*>(lf) - content.data();
  return r;
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Length of the leading bytes of `content` that removeHeader takes off before
// stripping LF bytes.
//
// A region that is exactly a block comment at the top (blank lines in front,
// at most a CR behind) goes whole. Any other region holds text that may be
// code: code or line comments in front of the comment, or code behind "*/" on
// its line. Taking the region off would silently delete that code, and a
// rewrite must never lose a program's text. So only the closing block comment
// itself may go, and only when it leads the file and is itself a licence;
// otherwise nothing goes and the new header is put above the whole content.
// A later copy of the region is left alone as well: further down it is part
// of the program (a string, documentation), not a header.
std::size_t headerCut(std::string_view content, const RegionBounds& r) {
  if (r.close == npos) {
    return 0;
  }
  std::size_t open = 0;
  while (open < r.close && isBlank(content[open])) {
    ++open;
  }
  if (content.compare(open, kCommentOpen.size(), kCommentOpen) != 0 ||
      open + kCommentOpen.size() > r.close) {
    return 0;
  }
  const std::size_t commentEnd = r.close + kCommentClose.size();
  const std::size_t behind = r.end - commentEnd;
  if (behind == 0 || (behind == 1 && content[commentEnd] == '\r')) {
    return r.end;
  }
  const std::string_view comment = content.substr(open, commentEnd - open);
  return containsLicenseWord(comment) ? commentEnd : 0;
}

// The White_Space characters beyond ASCII, recognised by their UTF-8 bytes
// without decoding. A lead byte is never a continuation byte, so a
// match at either end of the text is always one whole character.
bool isWideSpace3(unsigned char a, unsigned char b, unsigned char c) {
  switch (a) {
    case 0xE1:
      return b == 0x9A && c == 0x80;  // U+1680
    case 0xE2:
      if (b == 0x80) {  // U+2000..U+200A, U+2028, U+2029, U+202F
        return (c >= 0x80 && c <= 0x8A) || c == 0xA8 || c == 0xA9 || c == 0xAF;
      }
      return b == 0x81 && c == 0x9F;  // U+205F
    case 0xE3:
      return b == 0x80 && c == 0x80;  // U+3000
    default:
      return false;
  }
}

bool isWideSpace2(unsigned char a, unsigned char b) {
  return a == 0xC2 && (b == 0x85 || b == 0xA0);  // U+0085, U+00A0
}

std::size_t leadingSpace(std::string_view t) {
  const auto* s = reinterpret_cast<const unsigned char*>(t.data());
  if (t.empty()) {
    return 0;
  }
  if (isAsciiSpace(s[0])) {
    return 1;
  }
  if (t.size() >= 2 && isWideSpace2(s[0], s[1])) {
    return 2;
  }
  if (t.size() >= 3 && isWideSpace3(s[0], s[1], s[2])) {
    return 3;
  }
  return 0;
}

std::size_t trailingSpace(std::string_view t) {
  const auto* s = reinterpret_cast<const unsigned char*>(t.data());
  const std::size_t n = t.size();
  if (n == 0) {
    return 0;
  }
  if (isAsciiSpace(s[n - 1])) {
    return 1;
  }
  if (n >= 2 && isWideSpace2(s[n - 2], s[n - 1])) {
    return 2;
  }
  if (n >= 3 && isWideSpace3(s[n - 3], s[n - 2], s[n - 1])) {
    return 3;
  }
  return 0;
}

}  // namespace

std::string_view extractHeader(std::string_view content) {
  return content.substr(0, locateRegion(content).end);
}

bool containsLicenseHeader(std::string_view content) {
  return containsLicenseWord(extractHeader(content));
}

std::string_view removeHeader(std::string_view content) {
  return stripLeadingNewlines(
      content.substr(headerCut(content, locateRegion(content))));
}

std::string_view trimHeader(std::string_view header) {
  for (std::size_t k; (k = leadingSpace(header)) != 0;) {
    header.remove_prefix(k);
  }
  for (std::size_t k; (k = trailingSpace(header)) != 0;) {
    header.remove_suffix(k);
  }
  return header;
}

std::string_view stripLeadingNewlines(std::string_view content) {
  const std::size_t first = content.find_first_not_of('\n');
  // An all-LF content still yields a suffix of it, not a null view.
  return content.substr(first == npos ? content.size() : first);
}

std::optional<std::size_t> bodyOffset(std::string_view prefix,
                                      bool removeLicense) {
  std::size_t cut = 0;
  if (removeLicense) {
    // The cut depends on the content up to the region's end alone, and the
    // region's end is final once the LF behind the first "*/" is in; a
    // "*/" further on would make a region where the prefix has none.
    const RegionBounds r = locateRegion(prefix);
    if (r.close == npos || r.end == prefix.size()) {
      return std::nullopt;
    }
    cut = headerCut(prefix, r);
  }
  const std::size_t body = prefix.find_first_not_of('\n', cut);
  if (body == npos) {
    return std::nullopt;
  }
  return body;
}

StreamScan::StreamScan(std::string_view trimmedHeader)
    : StreamScan(trimmedHeader, true) {}

StreamScan::StreamScan(std::string_view trimmedHeader, bool searchHeader)
    : header_(trimmedHeader),
      searchHeader_(searchHeader),
      overlap_(std::max(searchHeader ? trimmedHeader.size() : 0, kLongestWord) -
               1) {}

StreamScan StreamScan::withoutHeader() { return StreamScan({}, false); }

// Each window overlaps the one before by overlap() bytes, so the header text,
// the comment end and every search word lie whole inside at least one
// window; the region's end is fixed by the first LF behind the first "*/",
// and a search word counts only when it starts in front of that end.
bool StreamScan::feed(std::string_view window, std::uint64_t offset) {
  if (searchHeader_ && containsText(window, header_)) {
    holdsHeader_ = true;
    return true;
  }
  const bool inRegion = regionEnd_ == kUnknown || regionEnd_ > offset;
  if (inRegion && close_ == kUnknown) {
    const std::size_t at = findText(window, kCommentClose);
    if (at != npos) {
      close_ = offset + at;
    }
  }
  if (close_ != kUnknown && regionEnd_ == kUnknown) {
    const std::size_t from = static_cast<std::size_t>(
        std::max<std::uint64_t>(close_ + kCommentClose.size(), offset) -
        offset);
    const std::size_t lf = window.find('\n', from);
    if (lf != npos) {
      regionEnd_ = offset + lf;
    }
  }
  if (inRegion && !wordSeen_) {
    const std::size_t limit =
        regionEnd_ == kUnknown
            ? window.size()
            : static_cast<std::size_t>(
                  std::min<std::uint64_t>(regionEnd_ - offset, window.size()));
    wordSeen_ = containsLicenseWord(window.substr(0, limit));
  }
  return false;
}

}  // namespace quillmark::process
