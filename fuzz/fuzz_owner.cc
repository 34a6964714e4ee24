/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

// Fuzzes whose a licence header is: the input is a comment. Every holder
// read, from a line or from the comment, is clean (one space between words,
// nothing around them, no final punctuation) and comes out the same when
// cleaned again; an SPDX identifier is a trimmed piece of its line. The
// owner of the comment names each holder once, and each line's holder
// begins one of them (a holder may go on in the lines below); its first
// word stands in the comment. CR LF line ends read as LF ones, and a notice
// added on a line of its own adds its holder and changes nothing else.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "process/copyright.h"
#include "process/style_recognition.h"
#include "reference.h"

namespace qp = quillmark::process;

namespace {

bool clean(std::string_view h) {
  if (h.empty() || h.front() == ' ' || h.back() == ' ' ||
      h.find("  ") != std::string_view::npos) {
    return false;
  }
  for (char c : h) {
    if (c == '\n' || c == '\t' || c == '\r') {
      return false;
    }
  }
  const char last = h.back();
  return last != '.' && last != ',' && last != ';' && last != ':';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string_view comment(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> lineHolders;
  std::string firstSpdx;
  for (std::size_t p = 0; p < comment.size();) {
    const std::size_t lf = comment.find('\n', p);
    const std::size_t next =
        lf == std::string_view::npos ? comment.size() : lf + 1;
    const std::string_view line = comment.substr(p, next - p);
    p = next;
    const std::optional<std::string_view> id = qp::spdxOf(line);
    if (id) {
      FUZZ_CHECK(!id->empty());
      FUZZ_CHECK(id->data() >= line.data() &&
                 id->data() + id->size() <= line.data() + line.size());
      FUZZ_CHECK(id->front() != ' ' && id->back() != ' ');
      if (firstSpdx.empty()) {
        firstSpdx = *id;
      }
    }
    if (std::optional<std::string> h = qp::holderOf(line)) {
      FUZZ_CHECK(clean(*h));
      FUZZ_CHECK(qp::cleanHolder(*h) == *h);
      FUZZ_CHECK(h->size() <= line.size());
      lineHolders.push_back(*h);
    }
  }
  const qp::LicenceOwner owner = qp::ownerOf(comment);
  FUZZ_CHECK(owner.spdx == firstSpdx);
  for (std::size_t i = 0; i < owner.holders.size(); ++i) {
    const std::string& h = owner.holders[i];
    FUZZ_CHECK(clean(h));
    FUZZ_CHECK(qp::cleanHolder(h) == h);
    FUZZ_CHECK(comment.find(h.substr(0, h.find(' '))) != std::string::npos);
    FUZZ_CHECK(
        std::find(owner.holders.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                  owner.holders.end(), h) == owner.holders.end());
  }
  for (const std::string& h : lineHolders) {
    FUZZ_CHECK(std::any_of(
        owner.holders.begin(), owner.holders.end(),
        [&](const std::string& whole) { return whole.starts_with(h); }));
  }

  std::string crlf;
  for (char c : comment) {
    if (c == '\n') {
      crlf.push_back('\r');
    }
    crlf.push_back(c);
  }
  FUZZ_CHECK(qp::ownerOf(crlf) == owner);

  const qp::LicenceOwner more =
      qp::ownerOf(std::string(comment) + "\nCopyright 1999 Zqx Corp\n");
  std::vector<std::string> want = owner.holders;
  if (std::find(want.begin(), want.end(), "Zqx Corp") == want.end()) {
    want.push_back("Zqx Corp");
  }
  FUZZ_CHECK(more.holders == want);
  FUZZ_CHECK(more.nameless == owner.nameless && more.spdx == owner.spdx);
  return 0;
}
