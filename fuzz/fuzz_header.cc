/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

// Fuzzes the header rules: the first input byte gives the length of the
// header text, the rest of the input is the file content.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "process/file_rules.h"
#include "process/process_header.h"
#include "process/text_search.h"
#include "reference.h"

namespace qp = quillmark::process;
namespace qf = quillmark::fuzz;

namespace {

bool endsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() &&
         s.substr(s.size() - suffix.size()) == suffix;
}

bool startsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

// What removeHeader may take off a region that is not plain: leading LF
// bytes alone, or the white space in front of a first block comment that
// itself mentions copyright or license, and that comment (with any LF behind
// it). Nothing else: code is never removed with a header.
bool isAllowedCut(std::string_view content, std::string_view cut) {
  if (cut.find_first_not_of('\n') == std::string_view::npos) {
    return true;
  }
  std::size_t start = 0;
  for (const qf::CodePoint& r : qf::decode(content)) {
    if (!r.valid || !qf::isWhiteSpace(r.cp)) {
      break;
    }
    start = r.offset + r.length;
  }
  if (!startsWith(content.substr(start), "/*")) {
    return false;
  }
  std::size_t close = content.find("*/", start + 2);
  if (close == std::string_view::npos) {
    return false;
  }
  std::size_t end = close + 2;
  if (!qf::mentionsLicence(content.substr(start, end - start))) {
    return false;
  }
  if (cut.size() < end || cut.substr(0, end) != content.substr(0, end)) {
    return false;
  }
  return cut.substr(end).find_first_not_of('\n') == std::string_view::npos;
}

// Scanning the content in overlapping windows, as a file too large to hold
// is scanned, learns what the rules learn from the whole content. The
// window's size comes from the header's length, so every size is tried.
void checkStreamScan(std::string_view content, std::string_view trimmed,
                     std::size_t seed) {
  qp::StreamScan scan(trimmed);
  const std::size_t window = scan.overlap() + 1 + seed % 7;
  std::uint64_t offset = 0;
  while (true) {
    const std::string_view piece = content.substr(offset, window);
    if (scan.feed(piece, offset) || offset + piece.size() == content.size()) {
      break;
    }
    offset += piece.size() - scan.overlap();
  }
  const bool holds = qp::containsText(content, trimmed);
  FUZZ_CHECK(scan.holdsHeader() == holds);
  FUZZ_CHECK(scan.namesLicense() ==
             (!holds && qp::containsLicenseHeader(content)));

  // A content shorter than the header text is scanned for its region alone.
  if (content.size() < trimmed.size()) {
    qp::StreamScan regionOnly = qp::StreamScan::withoutHeader();
    const std::size_t step = regionOnly.overlap() + 1 + seed % 5;
    for (std::uint64_t at = 0;; at += step - regionOnly.overlap()) {
      const std::string_view piece = content.substr(at, step);
      if (regionOnly.feed(piece, at) || at + piece.size() == content.size()) {
        break;
      }
    }
    FUZZ_CHECK(!regionOnly.holdsHeader());
    FUZZ_CHECK(regionOnly.namesLicense() == qp::containsLicenseHeader(content));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size == 0) {
    return 0;
  }
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::size_t headerLength = static_cast<unsigned char>(input[0]);
  input.remove_prefix(1);
  if (headerLength > input.size()) {
    headerLength = input.size();
  }
  const std::string header(input.substr(0, headerLength));
  const std::string content(input.substr(headerLength));

  // Trimming agrees with the White_Space reference.
  const std::string_view trimmed = qp::trimHeader(header);
  FUZZ_CHECK(trimmed == qf::trim(header));
  FUZZ_CHECK(qp::stripLeadingNewlines(content) == qf::stripLF(content));

  // The region and the licence test agree with the references.
  const std::string region = qf::headerRegion(content);
  FUZZ_CHECK(qp::extractHeader(content) == region);
  FUZZ_CHECK(qp::containsLicenseHeader(content) == qf::mentionsLicence(region));

  // Adding: the trimmed header, a blank line, then the content minus its
  // leading LF bytes, every other byte as it was.
  const std::string added = qp::layout(content, qp::Holds::none, trimmed).str();
  FUZZ_CHECK(added ==
             std::string(trimmed) + "\n\n" + std::string(qf::stripLF(content)));
  FUZZ_CHECK(qp::containsText(added, trimmed));

  // Removing never cuts into code: the body is a suffix of the content, and
  // what was cut is a plain region, leading LF bytes, or a first licence
  // comment behind white space.
  const std::string_view body = qp::removeHeader(content);
  FUZZ_CHECK(endsWith(content, body));
  FUZZ_CHECK(!startsWith(body, "\n"));
  const std::string_view cut =
      std::string_view(content).substr(0, content.size() - body.size());
  if (region.empty()) {
    FUZZ_CHECK(body == qf::stripLF(content));
  } else if (qf::isPlainRegion(region)) {
    FUZZ_CHECK(body ==
               qf::stripLF(std::string_view(content).substr(region.size())));
  } else {
    FUZZ_CHECK(isAllowedCut(content, cut));
  }

  // Replacing is adding to the body: it begins with the header and a blank
  // line, ends with the body, and a second decision finds the header.
  const std::string replaced =
      qp::layout(content, qp::Holds::otherLicence, trimmed).str();
  FUZZ_CHECK(replaced == qp::layout(body, qp::Holds::none, trimmed).str());
  FUZZ_CHECK(startsWith(replaced, std::string(trimmed) + "\n\n"));
  FUZZ_CHECK(endsWith(replaced, body));
  FUZZ_CHECK(qp::containsText(replaced, trimmed));

  checkStreamScan(content, trimmed, headerLength);

  // The substring test agrees with a plain search, also for needles cut
  // from the content itself.
  FUZZ_CHECK(
      qp::containsText(content, trimmed) ==
      (std::string_view(content).find(trimmed) != std::string_view::npos));
  if (!content.empty()) {
    std::size_t from = headerLength % content.size();
    std::string_view needle =
        std::string_view(content).substr(from, headerLength);
    FUZZ_CHECK(qp::containsText(content, needle));
    FUZZ_CHECK(
        qp::containsText(header, needle) ==
        (std::string_view(header).find(needle) != std::string_view::npos));
  }
  return 0;
}
