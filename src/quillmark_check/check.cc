/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#include "quillmark_check/check.h"

#include <quillmark/process/process.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <optional>
#include <span>
#include <variant>

#include "cli/quote.h"
#include "companion/companion.h"
#include "companion/companion_options.h"
#include "companion/config_command_line.h"
#include "process/comment_style.h"
#include "process/iohandler.h"
#include "process/paths.h"
#include "process/process_ignore.h"
#include "quillmark/options.h"
#include "quillmark_check/git_files.h"
#include "quillmark_check/path_sort.h"
#include "quillmark_check/report.h"

namespace quillmark::check {

namespace {

using process::Action;

enum class Format { text, json, github };

constexpr std::string_view kSynopsis =
    "quillmark-check [--format text|json|github] [-i path1,...] "
    "[--style TYPE=STYLE]... [--all-types] license-header-path src-path "
    "extensions...";

constexpr std::string_view kHelp =
    "Checks that every selected file of a tree holds the license header, and "
    "changes\nnothing. Files are selected by extension as quillmark selects "
    "them; an entry\nof the extension list may also be a file name of the "
    "style table (Dockerfile,\nMakefile, CMakeLists.txt). Each file is judged "
    "in its type's comment style.\n\n";

constexpr std::string_view kHelpAfter =
    "\n"
    "The .quillmark.toml at the top of the git work tree, when there is one, "
    "gives\noptions too: a single value given here wins over the file's, a "
    "list adds to\nit. When the file names the header, the arguments are "
    "[src-path [extensions...]]\n(the file's directory and its extensions "
    "when none are given).\n\n"
    "Files of a type with no comment style, generated files and PHP files "
    "without\n<?php are named and left alone; they do not fail the check. "
    "Another license\nheader fails the check, whether it is ours in another "
    "version or someone\nelse's; someone else's is named with its holders, or "
    "its SPDX identifier, and\nvendored code is ignored with -i.\n\n"
    "Exit status: 0 when every selected file holds the header or is left "
    "alone, and\nat least one was selected; 1 when a file lacks it, has "
    "another license header\nor failed, or nothing was selected; 2 on a usage "
    "error, a header file that\ncannot be read or is not UTF-8 text with "
    "LF or CR LF line ends, or a wrong\nconfiguration file.\n";

constexpr companion::Program kProgram{
    "quillmark-check", companion::kCheck, kSynopsis, kHelp, 19, kHelpAfter};

// Why a run that selected nothing selected nothing: an ignore entry that
// names the root itself ignores every file below it.
std::string nothingSelected(const process::Options& options) {
  const std::string clean = process::cleanPath(options.Path);
  for (const std::string& entry : options.IgnorePaths) {
    const std::vector<std::string> one{entry};
    if (process::shouldIgnorePath(options.Path, one) ||
        (clean != "." && process::shouldIgnorePath(clean, one))) {
      return "no file selected: the -i entry " + quoteArgument(entry) +
             " matches the root " + quoteArgument(options.Path) +
             " itself, so every file is ignored";
    }
  }
  if (options.AllTypes) {
    return "no file selected: no file under " + quoteArgument(options.Path) +
           " has a type with a comment style";
  }
  std::string text = "no file selected: no file under " +
                     quoteArgument(options.Path) + " has one of the extensions";
  for (const std::string& ext : options.Extensions) {
    text += ' ';
    text += ext;
  }
  if (!options.FileNames.empty()) {
    text += " or file names";
    for (const std::string& name : options.FileNames) {
      text += ' ';
      text += name;
    }
  }
  return text;
}

int usageError(std::string_view message, Output& err) {
  return companion::usageError(kProgram, message, err);
}

// Each step below either fills in what it reads or refuses the command line
// with the status to exit with.

std::optional<int> readFormat(const companion::CommandLine& line,
                              Format& format, Output& err) {
  if (const std::string* f = line.last("format")) {
    if (*f == "json") {
      format = Format::json;
    } else if (*f == "github") {
      format = Format::github;
    } else if (*f != "text") {
      return usageError(
          "unknown format " + quoteArgument(*f) + " (text, json or github)",
          err);
    }
  }
  return std::nullopt;
}

// The header, the root, the file types and the options every companion
// shares.
std::optional<int> readRunOptions(const companion::CommandLine& line,
                                  process::Options& options,
                                  process::StyleTable& table, Output& err) {
  const bool allTypes = line.has("all-types");
  if (line.positional.size() < (allTypes ? 2u : 3u)) {
    return usageError(
        "missing arguments: a license header file, a source path and at "
        "least one extension",
        err);
  }
  options.LicensePath = line.positional[0];
  // A header the configuration named was read where it was judged; its
  // path is not opened again.
  if (const std::string* read = line.readFile(options.LicensePath)) {
    options.LicenseBytes = *read;
  }
  // A blank header is held by every file: a gate built on one passes any
  // tree, so a truncated or wrong header path must not turn CI green.
  options.RefuseBlankHeader = true;
  options.Path = line.positional[1];
  options.Styles = true;
  options.AllTypes = allTypes;
  for (std::size_t i = 2; i < line.positional.size(); ++i) {
    const std::string& entry = line.positional[i];
    const process::StyleEntry* named = process::StyleTable::entryFor(entry);
    if (named != nullptr && named->match != process::Match::extension) {
      options.FileNames.push_back(entry);
    } else {
      options.Extensions.push_back("." + entry);
    }
  }
  {
    auto shared = companion::applySharedOptions(line, options);
    if (auto* message = std::get_if<std::string>(&shared)) {
      return usageError(*message, err);
    }
    table = std::move(std::get<process::StyleTable>(shared));
  }
  // Any year asked for is a year the check judges as of.
  options.CheckYear = options.Year != 0;
  return std::nullopt;
}

// Why git could not list the files, known once the run has read them.
using ListFailureCheck = std::function<std::optional<ListFailure>()>;

int refuseList(const ListFailure& failure, Output& err) {
  if (failure.gitWords) {
    err.write(failure.message);
    return companion::kUsage;
  }
  return usageError(failure.message, err);
}

// --git or --files-from: the run judges the files a list names.
std::optional<int> readFileList(const companion::CommandLine& line,
                                process::Options& options,
                                ListFailureCheck& listFailure, Output& err) {
  const bool git = line.has("git");
  const std::string* filesFrom = line.last("files-from");
  if (git && filesFrom != nullptr) {
    return usageError("--git and --files-from cannot be given together", err);
  }
  if (line.has("recurse-submodules") && !git) {
    return usageError("--recurse-submodules needs --git", err);
  }
  if (line.has("z") && filesFrom == nullptr) {
    return usageError("-z needs --files-from", err);
  }
  if (!git && filesFrom == nullptr) {
    return std::nullopt;
  }
  FileList list =
      git ? trackedFiles(options.Path, line.has("recurse-submodules"))
          : readList(*filesFrom, line.has("z"));
  if (auto* failure = std::get_if<ListFailure>(&list)) {
    return refuseList(*failure, err);
  }
  options.FilesListed = true;
  ListedPaths& listed = std::get<ListedPaths>(list);
  options.ListedFrom = std::move(listed.source);
  options.ListedPrefix = std::move(listed.prefix);
  listFailure = std::move(listed.failure);
  // git lists what its index holds: a file deleted from the work tree
  // since is not there to judge. A list given by hand names files that
  // must be there.
  options.SkipMissingFiles = git;
  // git lists its index in byte order, beneath the root: the run can walk
  // the root and judge what git tracks where it finds it, rather than
  // look each path up on its own.
  options.ListedSorted = git;
  return std::nullopt;
}

// The run's outcome, each path with its reason and its header's owner.
std::vector<Entry> entriesOf(const process::CompactStats& stats) {
  std::vector<Entry> entries;
  entries.reserve(stats.size());
  for (const process::CompactStats::Entry op : stats) {
    entries.push_back(Entry{op.Path, op.Action, Entry::kNoOwner, {}});
  }
  for (const process::Failure& failure : stats.Failures) {
    if (failure.Operation < entries.size()) {
      entries[failure.Operation].reason = failure.Reason;
    }
  }
  for (std::size_t i = 0; i < stats.Owners.size(); ++i) {
    if (stats.Owners[i].Operation < entries.size()) {
      entries[stats.Owners[i].Operation].owner = static_cast<std::uint32_t>(i);
    }
  }
  return entries;
}

// Prints the report in the format asked for; the status to exit with.
int printReport(std::vector<Entry>& entries, const Report& report,
                Format format, const process::Options& options, Output& out) {
  // The engine gives results as its tasks finish; a report that reads the
  // same from run to run is easier to compare. Only what is printed is
  // sorted, so that a large tree that passes costs no sort.
  if (format == Format::json) {
    sortByPath(entries);
  } else {
    auto fine = std::stable_partition(
        entries.begin(), entries.end(),
        [](const Entry& e) { return e.action != Action::LicenseOk; });
    sortByPath(std::span(entries.begin(), fine));
  }
  const Totals totals = count(entries);
  const std::string empty =
      entries.empty() ? nothingSelected(options) : std::string();
  switch (format) {
    case Format::text:
      printText(entries, totals, empty, report, out);
      break;
    case Format::github:
      printGithub(entries, totals, empty, report, out);
      break;
    case Format::json:
      printJson(entries, totals, empty, report, out);
      break;
  }
  return totals.passed() ? companion::kPassed : companion::kFailed;
}

}  // namespace

int runCheck(const std::vector<std::string>& args, Output& out, Output& err) {
  auto parsed = companion::readCommandLine(
      kProgram, args, companion::flagDefs(companion::kCheck),
      companion::Positionals::headerRootExtensions, out, err);
  if (const int* status = std::get_if<int>(&parsed)) {
    return *status;
  }
  const companion::CommandLine& line = std::get<companion::CommandLine>(parsed);
  Format format = Format::text;
  process::Options options;
  process::StyleTable table;
  ListFailureCheck listFailure;
  if (std::optional<int> status = readFormat(line, format, err)) {
    return *status;
  }
  if (std::optional<int> status = readRunOptions(line, options, table, err)) {
    return *status;
  }
  if (std::optional<int> status =
          readFileList(line, options, listFailure, err)) {
    return *status;
  }

  // The compact outcome: a gate over a large tree holds each path once.
  const process::Result<process::CompactStats> ran =
      process::FilesCompact(options);
  // git's refusal comes first, as git worded it: what the run made of a
  // list cut short is not reported.
  if (listFailure) {
    const std::optional<ListFailure> failure = listFailure();
    listFailure = nullptr;
    if (failure) {
      options.ListedFrom.reset();
      return refuseList(*failure, err);
    }
  }
  // The run holds the paths it judged: the list it was given is let go
  // before the report is built, so that a list of a million paths is not
  // held twice.
  options.ListedFrom.reset();
  if (!ran) {
    err.write("quillmark-check: " +
              showText(ran.error().message, LineEnds::escaped) + "\n");
    return companion::kUsage;
  }
  const process::CompactStats& stats = ran.value();
  std::vector<Entry> entries = entriesOf(stats);
  return printReport(entries, Report{table, stats.Owners}, format, options,
                     out);
}

}  // namespace quillmark::check
