/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

// Fuzzes the reader of the configuration file. The input is the file's
// text. A file read must hold only keys of the table, each with a value of
// its form and a line; a file refused must be named in one line that
// nothing in the file can break or repaint; no nesting may exhaust the
// parser's stack.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "companion/companion.h"
#include "companion/config_file.h"
#include "reference.h"

namespace qc = quillmark::companion;

namespace {

constexpr std::string_view kKnown[] = {
    "header",    "root", "extensions",         "ignore",  "style",
    "all-types", "git",  "recurse-submodules", "replace", "holder",
    "old",       "spdx", "exact-year",         "year",    "update-year",
};

bool known(std::string_view key) {
  for (std::string_view k : kKnown) {
    if (k == key) {
      return true;
    }
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto read = qc::parseConfig(text);
  if (const auto* config = std::get_if<qc::Config>(&read)) {
    std::size_t line = 0;
    for (const qc::ConfigEntry& e : config->entries) {
      FUZZ_CHECK(known(e.key));
      FUZZ_CHECK(!e.values.empty());
      FUZZ_CHECK(e.line >= 1 && e.line >= line);
      line = e.line;
      // A value of the right type but not of the key's form is refused.
      if (e.key == "year") {
        FUZZ_CHECK(qc::parseYear(e.values[0]).has_value());
      }
      if (e.key == "ignore") {
        for (const std::string& v : e.values) {
          FUZZ_CHECK(!v.empty() && v.find(',') == std::string::npos);
        }
      }
    }
    return 0;
  }
  const qc::ConfigError& error = std::get<qc::ConfigError>(read);
  FUZZ_CHECK(!error.reason.empty());
  const std::string message =
      qc::configMessage("quillmark-check", ".quillmark.toml", error);
  FUZZ_CHECK(message.back() == '\n');
  for (std::size_t i = 0; i + 1 < message.size(); ++i) {
    const unsigned char b = static_cast<unsigned char>(message[i]);
    FUZZ_CHECK(b >= 0x20 && b != 0x7F);
  }
  for (const quillmark::fuzz::CodePoint& c : quillmark::fuzz::decode(message)) {
    FUZZ_CHECK(c.valid);
    FUZZ_CHECK(c.cp < 0x80 || c.cp > 0x9F);
  }
  return 0;
}
