#pragma once

// The usage text the command line must write, built here from its parts
// (the headings, the synopsis, the option listing made by its layout rules
// from the table of options, the example) rather than copied, so that a byte
// lost or added in the front end's text shows.

#include <algorithm>
#include <string>
#include <string_view>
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

}  // namespace quillmark::testing
