/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

// Fuzzes whose a licence header is: the input is a comment. Every holder
// read from one of its lines is clean (one space between words, nothing
// around them, no final punctuation) and comes out the same when cleaned
// again; an SPDX identifier is a trimmed piece of its line; the owner of the
// comment names each holder once, each the holder of one of its lines.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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
        continue;  // the owner reads an SPDX line for its identifier alone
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
    FUZZ_CHECK(std::find(lineHolders.begin(), lineHolders.end(),
                         owner.holders[i]) != lineHolders.end());
    FUZZ_CHECK(
        std::find(owner.holders.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                  owner.holders.end(),
                  owner.holders[i]) == owner.holders.end());
  }
  for (const std::string& h : lineHolders) {
    FUZZ_CHECK(std::find(owner.holders.begin(), owner.holders.end(), h) !=
               owner.holders.end());
  }
  return 0;
}
