/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

// Fuzzes the two selection rules against plain references. The input, split
// at NUL bytes, is a path followed by the entries (used both as ignore
// entries and, as given, as extensions).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "process/process_ignore.h"
#include "reference.h"

namespace qp = quillmark::process;

namespace {

std::vector<std::string> split(std::string_view s, char sep) {
  std::vector<std::string> out;
  for (;;) {
    std::size_t at = s.find(sep);
    out.emplace_back(s.substr(0, at));
    if (at == std::string_view::npos) {
      return out;
    }
    s.remove_prefix(at + 1);
  }
}

bool referenceIgnoreExtension(const std::string& path,
                              const std::vector<std::string>& extensions) {
  std::vector<std::string> elements = split(path, '/');
  const std::string& last = elements.back();
  std::string extension;
  if (std::size_t dot = last.rfind('.'); dot != std::string::npos) {
    extension = last.substr(dot);
  }
  for (const std::string& e : extensions) {
    if (e == extension) {
      return false;
    }
  }
  return true;
}

bool referenceIgnorePath(const std::string& path,
                         const std::vector<std::string>& entries) {
  std::vector<std::string> segments = split(path, '/');
  for (const std::string& entry : entries) {
    std::vector<std::string> want = split(entry, '/');
    if (want.size() > segments.size()) {
      continue;
    }
    for (std::size_t i = 0; i + want.size() <= segments.size(); ++i) {
      bool all = true;
      for (std::size_t k = 0; k < want.size() && all; ++k) {
        all = segments[i + k] == want[k];
      }
      if (all) {
        return true;
      }
    }
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  std::vector<std::string> parts =
      split(std::string_view(reinterpret_cast<const char*>(data), size), '\0');
  const std::string path = parts.front();
  const std::vector<std::string> entries(parts.begin() + 1, parts.end());

  FUZZ_CHECK(qp::shouldIgnoreExtension(path, entries) ==
             referenceIgnoreExtension(path, entries));
  FUZZ_CHECK(qp::shouldIgnorePath(path, entries) ==
             referenceIgnorePath(path, entries));

  // Each entry alone, and with the empty list, so that the early ways out
  // are covered too.
  FUZZ_CHECK(qp::shouldIgnoreExtension(path, {}));
  FUZZ_CHECK(!qp::shouldIgnorePath(path, {}));
  for (const std::string& e : entries) {
    FUZZ_CHECK(qp::shouldIgnorePath(path, {e}) ==
               referenceIgnorePath(path, {e}));
  }
  return 0;
}
