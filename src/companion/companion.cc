/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#include "companion/companion.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <optional>

#include "cli/quote.h"
#include "companion/companion_options.h"
#include "process/copyright.h"
#include "quillmark/options.h"

namespace quillmark::companion {

// Turns a companion's argument list into named options and positional arguments, settles the year
// options and words the results for the user. parseCommandLine fills the flags in the order given;
// last, has and all read that same list, so the later value wins where one is wanted and repeats
// survive where a list is. A bad command line travels as the string alternative of a variant, and
// usageError prints such a message and gives the exit status. Text echoed from arguments or files
// goes through the functions of cli/quote.h.
std::string_view version() { return QUILLMARK_VERSION; }

// Searches from the back, so "-i a -i b" gives "b". The pointer leads into `flags` and holds only
// while that vector is left unchanged.
const std::string* CommandLine::last(std::string_view name) const {
  for (auto it = flags.rbegin(); it != flags.rend(); ++it) {
    if (it->first == name) {
      return &it->second;
    }
  }
  return nullptr;
}

std::variant<CommandLine, std::string> parseCommandLine(
    const std::vector<std::string>& args, std::span<const FlagDef> defs) {
  CommandLine line;
  // Element 0 is the program's name.
  std::size_t i = 1;
  while (i < args.size()) {
    const std::string& arg = args[i];
    // The length test keeps arg[0] and arg[1] in range, and makes an empty argument or a lone "-"
    // a positional one.
    if (arg.size() < 2 || arg[0] != '-') {
      break;
    }
    // Stepping on before the test for "--" drops that marker, while the break above leaves its
    // argument to become the first positional one.
    ++i;
    if (arg == "--") {
      break;
    }
    std::string_view name = std::string_view(arg).substr(arg[1] == '-' ? 2 : 1);
    std::optional<std::string_view> value;
    if (std::size_t eq = name.find('='); eq != std::string_view::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
    }
    auto def = std::find_if(defs.begin(), defs.end(),
                            [&](const FlagDef& d) { return d.name == name; });
    // "--=x" leaves an empty name, refused here with the unknown ones.
    if (name.empty() || def == defs.end()) {
      return "unknown option " + quotePath(arg);
    }
    if (!def->takesValue) {
      if (value) {
        return "option " + quotePath(arg.substr(0, arg.find('='))) +
               " takes no value";
      }
      line.flags.emplace_back(name, "true");
      continue;
    }
    // The next argument is taken whatever it looks like: in "--year --git" the value is "--git".
    if (!value) {
      if (i == args.size()) {
        return "option " + quotePath(arg) + " needs a value";
      }
      value = args[i++];
    }
    // The name is stored as typed, without dashes. An alias is not turned into its long name, so
    // callers ask for both.
    line.flags.emplace_back(name, *value);
  }
  // For empty `args`, i is 1 and the size 0; without std::min the iterator would pass the end.
  line.positional.assign(
      args.begin() + static_cast<std::ptrdiff_t>(std::min(i, args.size())),
      args.end());
  return line;
}

std::optional<int> parseYear(std::string_view text) {
  // The year a header's copyright line is read with, and nothing around it.
  return text.size() == 4 ? process::yearAt(text, 0) : std::nullopt;
}

namespace {

// Rounds down to the day, not towards zero: -1 second falls on 1969-12-31, where truncation would
// give 1970-01-01.
int yearOf(std::chrono::sys_seconds at) {
  const std::chrono::year_month_day day{
      std::chrono::floor<std::chrono::days>(at)};
  return static_cast<int>(day.year());
}

}  // namespace

// The first source that is present decides. A bad value in it is an error and does not fall
// through to the next source.
std::variant<int, std::string> currentYear(const std::string* given,
                                           const char* sourceDateEpoch) {
  if (given != nullptr) {
    if (std::optional<int> year = parseYear(*given)) {
      return *year;
    }
    return "--year needs a year of four digits, 1000 to 2999, not " +
           quoteArgument(*given);
  }
  if (sourceDateEpoch != nullptr && *sourceDateEpoch != '\0') {
    const std::string_view text = sourceDateEpoch;
    std::int64_t seconds = 0;
    const auto [end, ec] =
        std::from_chars(text.data(), text.data() + text.size(), seconds);
    // Years 1000 to 2999 lie well inside these bounds.
    constexpr std::int64_t kBound = 40'000'000'000;
    // The whole text must be one number, so "17x" fails, as does a value too large for 64 bits.
    // The bound comes before the calendar conversion, whose year type has a small range; it admits
    // roughly the years 702 to 3237.
    if (ec == std::errc() && end == text.data() + text.size() &&
        seconds > -kBound && seconds < kBound) {
      const int year =
          yearOf(std::chrono::sys_seconds{std::chrono::seconds{seconds}});
      // Still needed after the wider bound: 39,000,000,000 seconds pass it but fall in the year
      // 3205.
      if (year >= 1000 && year <= 2999) {
        return year;
      }
    }
    return "SOURCE_DATE_EPOCH is not a time in seconds of the years 1000 to "
           "2999: " +
           quoteArgument(text);
  }
  return yearOf(std::chrono::time_point_cast<std::chrono::seconds>(
      std::chrono::system_clock::now()));
}

std::variant<YearOptions, std::string> readYearOptions(
    const CommandLine& line) {
  YearOptions years;
  years.exact = line.has("exact-year");
  const std::string* year = line.last("year");
  // Returning here leaves SOURCE_DATE_EPOCH unread, so a malformed one cannot fail a run that asks
  // for no year.
  if (year == nullptr && !line.has("update-year")) {
    return years;
  }
  if (years.exact) {
    return std::string(
        "--exact-year cannot be given with --year or --update-year");
  }
  // With --update-year alone `year` is null and the epoch or the clock decides; with both options
  // the value of --year wins.
  std::variant<int, std::string> current =
      currentYear(year, std::getenv("SOURCE_DATE_EPOCH"));
  if (auto* message = std::get_if<std::string>(&current)) {
    return std::move(*message);
  }
  years.year = std::get<int>(current);
  return years;
}

std::string_view outcomeText(process::Action action) {
  // There is no default label, so a compiler that warns about unhandled enumerators can point out
  // a new Action. Two actions share the words "another license header", so the text does not
  // identify the action.
  switch (action) {
    case process::Action::LicenseOk:
      return "license header in place";
    case process::Action::SkippedAdd:
      return "no license header";
    case process::Action::SkippedReplace:
      return "another license header";
    case process::Action::LicenseAdded:
      return "added the license header";
    case process::Action::LicenseReplaced:
      return "replaced another license header";
    case process::Action::NoCommentStyle:
      return "no comment style for this file type";
    case process::Action::Generated:
      return "generated file, left as it is";
    case process::Action::PhpNotOpened:
      return "PHP file without <?php, left as it is";
    case process::Action::CommentOnFirstLine:
      return "a comment opens on a line that stays first, left as it is";
    case process::Action::HeaderNotHoldable:
      return "the header text cannot stand in this file type's comments";
    case process::Action::ForeignLicense:
      return "another license header";
    case process::Action::YearOutOfDate:
      return "license header year out of date";
    case process::Action::OperationError:
      break;
  }
  return "error";
}

// HeaderNotHoldable is not among these, although describe words it as "left as it is" too.
bool leftAlone(process::Action action) {
  return action == process::Action::NoCommentStyle ||
         action == process::Action::Generated ||
         action == process::Action::PhpNotOpened ||
         action == process::Action::CommentOnFirstLine;
}

std::string describe(process::Action action, std::string_view path,
                     const process::StyleTable& table) {
  if (action == process::Action::HeaderNotHoldable) {
    // A path without a style in the table falls through to the general wording of outcomeText.
    if (auto style = table.styleFor(path)) {
      // Said, for Rust and the like, so that a reader who sees the same
      // header in C files knows why this one differs.
      const bool nests = style->family == process::Family::block &&
                         style->nesting == process::Nesting::nested;
      return "the header text cannot stand in " +
             std::string(process::formOf(style->family).shown) +
             (nests ? " that nest" : "") + ", left as it is";
    }
  }
  return std::string(outcomeText(action));
}

std::vector<std::string> CommandLine::all(std::string_view name) const {
  std::vector<std::string> values;
  for (const auto& [flag, value] : flags) {
    if (flag == name) {
      values.push_back(value);
    }
  }
  return values;
}

// Paths are compared as text: "./a" does not find bytes stored under "a". The pointer leads into
// `readFiles`, and an empty file gives an empty string, not null.
const std::string* CommandLine::readFile(std::string_view path) const {
  for (const auto& [read, bytes] : readFiles) {
    if (read == path) {
      return &bytes;
    }
  }
  return nullptr;
}

int usageError(const Program& program, std::string_view message, Output& err) {
  err.write(program.name);
  err.write(": ");
  // Most messages quote what they echo; the engine's may hold a path raw.
  err.write(showText(message, LineEnds::escaped));
  err.write("\nusage: ");
  err.write(program.synopsis);
  err.write("\n");
  return kUsage;
}

std::optional<int> answerHelpOrVersion(const Program& program,
                                       const CommandLine& line, Output& out) {
  // Help is tested first, so it wins when --version is given as well.
  if (line.has("h") || line.has("help")) {
    out.write("usage: " + std::string(program.synopsis) + "\n\n" +
              std::string(program.help) +
              optionLines(program.which, program.column) +
              std::string(program.helpAfter));
    return kPassed;
  }
  if (line.has("version")) {
    out.write("version: " + std::string(version()) + "\n");
    return kPassed;
  }
  return std::nullopt;
}

void writeOwner(Output& out, std::span<const std::string> holders,
                std::string_view spdx) {
  // Leaves before the bracket is opened, so no empty pair is written. Past this point, no holders
  // means there is an identifier.
  if (holders.empty() && spdx.empty()) {
    return;
  }
  // Both come from the file: quoted as a path is, neither forges a line,
  // and cut short, neither fills the log.
  out.write(" (");
  if (holders.empty()) {
    writeQuotedShort(out, spdx);
  }
  // A comment may name thousands: a line names the first few.
  constexpr std::size_t kShownHolders = 10;
  const std::size_t shown = std::min(holders.size(), kShownHolders);
  for (std::size_t i = 0; i < shown; ++i) {
    if (i > 0) {
      out.write(", ");
    }
    writeQuotedShort(out, holders[i]);
  }
  // With 13 holders, ten are named and " and 3 more" follows.
  if (shown < holders.size()) {
    out.write(" and " + std::to_string(holders.size() - shown) + " more");
  }
  out.write(")");
}

}  // namespace quillmark::companion
