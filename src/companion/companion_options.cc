/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#include "companion/companion_options.h"

#include <optional>

#include "quillmark/options.h"

namespace quillmark::companion {

namespace {

using enum Takes;

// A key stands for the option of the same long name (-i's is "ignore").
// Options that belong to one run rather than to the project (--help,
// --version, --config, --files-from, -z, --diff, --check, --format) have
// none.
constexpr OptionDef kOptions[] = {
    {"format",
     {},
     value,
     "FORMAT",
     {},
     KeyKind::none,
     kCheck,
     "text (default): one line per file that is not fine, then the totals; "
     "json: one JSON document with every file; github: one workflow "
     "annotation per file that is not fine"},
    {"replace",
     {},
     nothing,
     {},
     "replace",
     KeyKind::boolean,
     kPreCommit,
     "also replace a license header that is ours in another version (naming "
     "only our holders, or an --old header's) by this one; anyone else's is "
     "left as it is"},
    {"check",
     {},
     nothing,
     {},
     {},
     KeyKind::none,
     kPreCommit,
     "change nothing; fail when a file lacks the header"},
    {"diff",
     {},
     nothing,
     {},
     {},
     KeyKind::none,
     kPreCommit,
     "change nothing; print what the run would write as a unified diff, for "
     "git apply; fail when it is not empty"},
    {"i",
     {},
     value,
     "path1,...",
     "ignore",
     KeyKind::paths,
     kBoth,
     "folders, files and paths to ignore, as quillmark -i"},
    {"style",
     {},
     list,
     "TYPE=STYLE",
     "style",
     KeyKind::list,
     kBoth,
     "write and look for the header in STYLE (block, line, hash, dash, "
     "semicolon, percent, markup) for files of TYPE, an extension or file "
     "name of the table; repeatable"},
    {"all-types",
     {},
     nothing,
     {},
     "all-types",
     KeyKind::boolean,
     kCheck,
     "select every file of a type that has a comment style"},
    {"holder",
     {},
     list,
     "NAME",
     "holder",
     KeyKind::list,
     kBoth,
     "a license header of NAME's is ours too (a company that was renamed); "
     "repeatable"},
    {"old",
     {},
     list,
     "FILE",
     "old",
     KeyKind::paths,
     kBoth,
     "a license header holding the text of FILE, an older header, and naming "
     "no other holder is ours too; repeatable"},
    {"spdx",
     {},
     value,
     "ID",
     "spdx",
     KeyKind::text,
     kBoth,
     "the header's license is the SPDX identifier ID: a file whose first "
     "comment says \"SPDX-License-Identifier: ID\" and names no other holder "
     "holds the header"},
    {"git",
     {},
     nothing,
     {},
     "git",
     KeyKind::boolean,
     kCheck,
     "judge the files git tracks under src-path instead of every file there; "
     "submodules and entries the work tree does not hold are left out"},
    {"recurse-submodules",
     {},
     nothing,
     {},
     "recurse-submodules",
     KeyKind::boolean,
     kCheck,
     "with --git: the files of submodules too"},
    {"files-from",
     {},
     value,
     "FILE",
     {},
     KeyKind::none,
     kCheck,
     "judge the files listed in FILE (- for standard input), one a line, "
     "relative to the current directory; each must lie under src-path"},
    {"z",
     {},
     nothing,
     {},
     {},
     KeyKind::none,
     kCheck,
     "with --files-from: the list is separated by NUL bytes"},
    {"exact-year",
     {},
     nothing,
     {},
     "exact-year",
     KeyKind::boolean,
     kBoth,
     "look for the years of the header's copyright lines as written; else "
     "any year, range or list of years stands for them"},
    {"year",
     {},
     value,
     "YYYY",
     "year",
     KeyKind::year,
     kBoth,
     "judge as of YYYY: fail a file whose header's years end before it",
     "the current year for --update-year and for headers added"},
    {"update-year",
     {},
     nothing,
     {},
     "update-year",
     KeyKind::boolean,
     kBoth,
     "judge as of the current year (SOURCE_DATE_EPOCH when set)",
     "bring the years of a header that ends before the current year up to it "
     "(SOURCE_DATE_EPOCH when set), keeping the first: 2019 becomes "
     "2019-YYYY; headers added carry the year"},
    {"config",
     {},
     value,
     "FILE",
     {},
     KeyKind::none,
     kBoth,
     "read the configuration from FILE instead of the work tree's "
     ".quillmark.toml"},
    {"no-config",
     {},
     nothing,
     {},
     {},
     KeyKind::none,
     kBoth,
     "read no configuration file"},
    {"version", {}, nothing, {}, {}, KeyKind::none, kBoth, "print the version"},
    {"help", "h", nothing, {}, {}, KeyKind::none, kBoth, "print this help"},
};

// Where --help wraps a line: the help fits a terminal of 80 columns.
constexpr std::size_t kHelpWidth = 79;

}  // namespace

// Holds the one table of the companions' options and derives from it both the names the parser
// accepts and the lines --help prints, so an entry added there reaches both. flagDefs and
// optionLines pick entries by testing their program bits against the caller's. After parsing,
// applySharedOptions carries the options both companions share into process::Options and returns
// the style table, or the message of a usage error. companionOptions hands out the table itself,
// which lives as long as the program.
std::span<const OptionDef> companionOptions() { return kOptions; }

// "i" becomes "-i" and "year" becomes "--year". This is for display; the parser takes either form.
std::string dashed(std::string_view name) {
  return (name.size() == 1 ? "-" : "--") + std::string(name);
}

// An alias gets a definition of its own with the same need for a value. The parser sees no
// difference between `value` and `list`: that lies in whether the reader of the command line calls
// last or all. The names are views of the table's literals, so the result may outlive this call.
std::vector<FlagDef> flagDefs(Companion program) {
  std::vector<FlagDef> defs;
  for (const OptionDef& o : kOptions) {
    // For kCheck (1), an entry of kBoth (3) gives 3 & 1 = 1 and stays, and one of kPreCommit (2)
    // gives 0 and is skipped.
    if ((o.programs & program) == 0) {
      continue;
    }
    defs.push_back({o.name, o.takes != Takes::nothing});
    if (!o.alias.empty()) {
      defs.push_back({o.alias, o.takes != Takes::nothing});
    }
  }
  return defs;
}

// Lays out each option as a name padded to `column`, then its help, wrapped greedily at spaces.
// `column` should be well below kHelpWidth, or hardly more than a word fits on each line.
std::string optionLines(Companion program, std::size_t column) {
  std::string text;
  for (const OptionDef& o : kOptions) {
    if ((o.programs & program) == 0) {
      continue;
    }
    std::string line = "  ";
    if (!o.alias.empty()) {
      line += dashed(o.alias) + ", ";
    }
    line += dashed(o.name);
    if (!o.arg.empty()) {
      line += ' ';
      line += o.arg;
    }
    // At least one space between the name and its help.
    if (line.size() + 1 > column) {
      // "  -h, --help" is 12 characters: at column 13 its help follows on the same line, at column
      // 12 the name stands alone and the help starts below.
      text += line + '\n';
      line.clear();
    }
    // Only ever pads: the line is shorter than `column` here, or was just cleared.
    line.resize(column, ' ');
    // The hook's own wording is used only for kPreCommit exactly; kBoth gets the general one.
    const std::string_view help =
        program == kPreCommit && !o.preCommitHelp.empty() ? o.preCommitHelp
                                                          : o.help;
    // True while the line holds no word yet. Such a line takes its word without a leading space
    // and however long it is, so a word wider than the space left cannot cause endless wrapping.
    bool first = true;
    std::size_t from = 0;
    while (from < help.size()) {
      std::size_t to = help.find(' ', from);
      if (to == std::string_view::npos) {
        to = help.size();
      }
      const std::string_view word = help.substr(from, to - from);
      // The 1 is the space before the word: a line of 72 characters takes a word of 6 (72 + 1 + 6
      // = 79), while one of 7 wraps.
      if (!first && line.size() + 1 + word.size() > kHelpWidth) {
        text += line + '\n';
        line.assign(column, ' ');
        first = true;
      }
      if (!first) {
        line += ' ';
      }
      line += word;
      first = false;
      // Steps over the space. After the last word `from` is one past the size, which ends the
      // loop.
      from = to + 1;
    }
    // The loop writes a line only when it wraps, so the last one is still pending.
    text += line + '\n';
  }
  return text;
}

// Fills `options` step by step, so after an error message it is partly set and not fit for a run.
// `line.readFiles` must be complete before the call, since the old headers' bytes are looked up in
// it.
std::variant<process::StyleTable, std::string> applySharedOptions(
    const CommandLine& line, process::Options& options) {
  options.StyleOverrides = line.all("style");
  // The overrides are the engine's to refuse; a usage error either way.
  auto table = process::StyleTable::withOverrides(options.StyleOverrides);
  if (!table) {
    return table.error().message;
  }
  // A later -i replaces an earlier one instead of adding to it, unlike the repeatable options.
  // Without -i, the ignore paths already in `options` stay.
  if (const std::string* ignore = line.last("i")) {
    options.IgnorePaths = splitIgnoreList(*ignore);
  }
  options.Holders = line.all("holder");
  options.OldHeaders = line.all("old");
  // Keeps OldHeaderBytes in step with OldHeaders by index: for files a and b with only b read
  // before, it becomes {nullopt, bytes of b}. The entries are appended, so OldHeaderBytes must be
  // empty at the start. An empty file that was read is an empty string, distinct from nullopt.
  for (const std::string& old : options.OldHeaders) {
    const std::string* read = line.readFile(old);
    options.OldHeaderBytes.push_back(read ? std::optional(*read)
                                          : std::nullopt);
  }
  if (const std::string* spdx = line.last("spdx")) {
    options.Spdx = *spdx;
  }
  std::variant<YearOptions, std::string> years = readYearOptions(line);
  if (auto* message = std::get_if<std::string>(&years)) {
    return std::move(*message);
  }
  // Both fields are overwritten even when no year option was given. readYearOptions refuses the
  // combination, so ExactYear true comes with Year 0.
  options.ExactYear = std::get<YearOptions>(years).exact;
  options.Year = std::get<YearOptions>(years).year;
  return std::move(table.value());
}

}  // namespace quillmark::companion
