/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#pragma once

// The texts the front end must write, shared by the unit and end-to-end
// tests: the usage text, built from its parts (the headings, the synopsis,
// the option listing made by its layout rules from the table of options, the
// example) rather than copied, so that a byte lost or added shows; the
// summary line and the warnings; and the verbose reports of two runs over the
// sample tree (see sampleTree()).

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillmark::testing {

struct OptionSpec {
  std::string_view name;
  bool takesText;  // a text option; otherwise boolean
  std::string_view usage;
};

// In the order the options are defined; every default is the empty value of
// its kind.
inline const std::vector<OptionSpec>& definedOptions() {
  static const std::vector<OptionSpec> options = {
      {"a", false,
       "Add the target license in case the file does not have any."},
      {"r", false,
       "Replace the existing license by the target one in case they are "
       "different."},
      {"i", true,
       "A comma separated list of the folders, files and/or paths that should "
       "be ignored. Does not support wildcards."},
      {"v", false,
       "Be verbose during execution printing options, files being processed, "
       "execution time, ..."},
      {"version", false, "Display version number"},
  };
  return options;
}

// One entry of the listing: the name (with "string" for a text option), a
// tab when that fits in four characters and otherwise a new indented line,
// the usage with its inner newlines indented alike, a newline.
inline std::string listingEntry(const OptionSpec& option) {
  std::string entry = "  -" + std::string(option.name);
  if (option.takesText) {
    entry += " string";
  }
  entry += entry.size() <= 4 ? "\t" : "\n    \t";
  for (char c : option.usage) {
    entry += c == '\n' ? std::string("\n    \t") : std::string(1, c);
  }
  return entry + "\n";
}

inline std::string expectedUsage() {
  std::vector<OptionSpec> sorted = definedOptions();
  std::sort(
      sorted.begin(), sorted.end(),
      [](const OptionSpec& x, const OptionSpec& y) { return x.name < y.name; });
  std::string text = "\x1b[1;4mSYNOPSIS\x1b[0m\n\n";
  text +=
      "quillmark [-a] [-r] [-v] [-i path1,...] license-header-path src-path "
      "extensions...\n\n";
  text += "\x1b[1;4mOPTIONS\x1b[0m\n\n";
  for (const OptionSpec& option : sorted) {
    text += listingEntry(option);
  }
  text += "\x1b[1;4mEXAMPLE\x1b[0m\n\n";
  text +=
      "quillmark -a -r -v -i folder,ignore/path license-header-path "
      "project-src-path extension1 extension2\n\n";
  return text;
}

// Wraps a text in one SGR code when colour is on.
class Paint {
 public:
  explicit Paint(bool on) : on_(on) {}
  std::string operator()(std::string_view code, std::string_view text) const {
    if (!on_) {
      return std::string(text);
    }
    return "\x1b[" + std::string(code) + "m" + std::string(text) + "\x1b[0m";
  }
  std::string ok(std::string_view t) const { return (*this)("32", t); }
  std::string info(std::string_view t) const { return (*this)("34", t); }
  std::string warning(std::string_view t) const { return (*this)("33", t); }
  std::string error(std::string_view t) const { return (*this)("31", t); }
  std::string warningStyle(std::string_view t) const {
    return (*this)("97;41", t);
  }

 private:
  bool on_;
};

inline std::string summaryLine(bool colour, std::int64_t ok,
                               std::int64_t replaced, std::int64_t added) {
  const Paint p(colour);
  return p.ok(std::to_string(ok)) + " licenses ok, " +
         p.warning(std::to_string(replaced)) + " licenses replaced, " +
         p.error(std::to_string(added)) + " licenses added\n";
}

/// The warnings, each only when its count is above zero.
inline std::string warningLines(bool colour, std::int64_t skippedAdds,
                                std::int64_t skippedReplaces,
                                std::int64_t errors) {
  const Paint p(colour);
  std::string out;
  if (skippedAdds > 0) {
    out += p.warningStyle("[!] " + std::to_string(skippedAdds) +
                          " files had no license but were not changed as the "
                          "-a (add) option was not supplied.\n");
  }
  if (skippedReplaces > 0) {
    out += p.warningStyle("[!] " + std::to_string(skippedReplaces) +
                          " files had a different license but were not "
                          "changed as the -r (replace) option was not "
                          "supplied.\n");
  }
  if (errors > 0) {
    out += p.warningStyle("[!] There where " + std::to_string(errors) +
                          " errors.\n");
  }
  return out;
}

/// The header file of the sample tree.
inline const std::string kSampleHeader =
    "/*\n * Copyright (c) 2024 Quill Authors\n * SPDX-License-Identifier: MIT\n"
    " */\n";

/// The sample tree before any rewrite, file by file: two files that hold
/// the header, one with none, one with another licence, and one the run
/// cannot read (made unreadable by the test).
inline std::vector<std::pair<std::string, std::string>> sampleTree() {
  return {
      {"header.txt", kSampleHeader},
      {"src/app.c", kSampleHeader + "\nint main(void) { return 0; }\n"},
      {"src/io/buffer.c", kSampleHeader + "\n#include \"buffer.h\"\n"},
      {"src/io/buffer.h", "#pragma once\nint buffer;\n"},
      {"src/legacy.c",
       "/*\n * Copyright 1998 Someone Else, all rights reserved\n */\n\n"
       "int legacy;\n"},
      {"src/locked.h", "int locked;\n"},
  };
}

// clang-format off
/// The verbose report of `quillmark -v header.txt src c h` over the sample
/// tree, the list items in the order given, with `elapsed` as its time.
inline std::string checkRunReport(bool colour, std::string_view elapsed) {
  const Paint p(colour);
  return "files:\n"
         "  license_ok:\n"
         "    - " + p.ok("src/app.c") + "\n"
         "    - " + p.ok("src/io/buffer.c") + "\n"
         "  skipped_add:\n"
         "    - " + p.error("src/io/buffer.h") + "\n"
         "  skipped_replace:\n"
         "    - " + p.error("src/legacy.c") + "\n"
         "  errors:\n"
         "    - " + p.error("src/locked.h") + "\n"
         "options:\n"
         "  project_path: " + p.info("src") + "\n"
         "  extensions:\n"
         "    - " + p.info(".c") + "\n"
         "    - " + p.info(".h") + "\n"
         "  flags:\n"
         "  license_header: " + p.info("header.txt") + "\n"
         "totals:\n"
         "  license_ok: " + p.ok("2 files") + "\n"
         "  skipped_add: " + p.error("1 files") + "\n"
         "  skipped_replace: " + p.error("1 files") + "\n"
         "  error: " + p.error("1 files") + "\n"
         "  elapsed_time: " + p.info(elapsed) + "\n" +
         warningLines(colour, 1, 1, 1);
}

/// The verbose report of
/// `quillmark -v -a -r -i vendor,build/tmp header.txt src c h` over the
/// sample tree.
inline std::string rewriteRunReport(bool colour, std::string_view elapsed) {
  const Paint p(colour);
  return "files:\n"
         "  license_ok:\n"
         "    - " + p.ok("src/app.c") + "\n"
         "    - " + p.ok("src/io/buffer.c") + "\n"
         "  license_replaced:\n"
         "    - " + p.warning("src/legacy.c") + "\n"
         "  license_added:\n"
         "    - " + p.error("src/io/buffer.h") + "\n"
         "  errors:\n"
         "    - " + p.error("src/locked.h") + "\n"
         "options:\n"
         "  project_path: " + p.info("src") + "\n"
         "  ignore_paths:\n"
         "    - " + p.info("vendor") + "\n"
         "    - " + p.info("build/tmp") + "\n"
         "  extensions:\n"
         "    - " + p.info(".c") + "\n"
         "    - " + p.info(".h") + "\n"
         "  flags:\n"
         "    - " + p.info("add") + "\n"
         "    - " + p.info("replace") + "\n"
         "  license_header: " + p.info("header.txt") + "\n"
         "totals:\n"
         "  license_ok: " + p.ok("2 files") + "\n"
         "  license_replaced: " + p.warning("1 files") + "\n"
         "  license_added: " + p.error("1 files") + "\n"
         "  error: " + p.error("1 files") + "\n"
         "  elapsed_time: " + p.info(elapsed) + "\n" +
         warningLines(colour, 0, 0, 1);
}
// clang-format on

}  // namespace quillmark::testing
