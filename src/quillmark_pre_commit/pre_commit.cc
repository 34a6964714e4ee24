/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#include "quillmark_pre_commit/pre_commit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <thread>
#include <variant>

#include "cli/quote.h"
#include "companion/companion.h"
#include "companion/companion_options.h"
#include "companion/config_command_line.h"
#include "process/atomic_file.h"
#include "process/buffer.h"
#include "process/file_reader.h"
#include "process/file_rules.h"
#include "process/header_file.h"
#include "process/iohandler.h"
#include "process/process_header.h"
#include "process/process_ignore.h"
#include "process/replace_safely.h"
#include "process/unique_fd.h"
#include "quillmark/options.h"
#include "quillmark_pre_commit/staging.h"
#include "quillmark_pre_commit/unified_diff.h"

namespace quillmark::pre_commit {

namespace {

using process::Action;

constexpr std::string_view kSynopsis =
    "quillmark-pre-commit [--replace] [--check] [-i path1,...] "
    "[--style TYPE=STYLE]... license-header-path file...";

constexpr std::string_view kHelp =
    "Adds the license header to each file given that has none, as a "
    "pre-commit hook,\nin the comment style of the file's type. What must "
    "stay first (a byte-order\nmark, an interpreter line, a coding line, an "
    "Emacs -*- line, magic comments,\nparser directives, @charset, an XML "
    "declaration and <!DOCTYPE>, front matter,\n<?php, vim modelines) stays "
    "first; a rewritten file keeps its permission bits.\nFiles of a type with "
    "no comment style, generated files, PHP files without\n<?php and files "
    "where a comment opens on a line that stays first (an Emacs line\nthat "
    "opens a comment going on below it) are named and left alone.\n\n";

constexpr std::string_view kHelpAfter =
    "\n"
    "The .quillmark.toml at the top of the git work tree, when there is one, "
    "gives\noptions too: a single value given here wins over the file's, a "
    "list adds to\nit. When the file names the header, every argument is a "
    "file to judge.\n\n"
    "Exit status: 0 when nothing was changed and nothing failed; 1 when a "
    "file was\nchanged or failed, or with --check lacks the header; 2 on a "
    "usage error, a\nheader file that cannot be read or is not UTF-8 text "
    "with LF or CR LF line\nends, or a wrong configuration file.\n";

constexpr companion::Program kProgram{"quillmark-pre-commit",
                                      companion::kPreCommit,
                                      kSynopsis,
                                      kHelp,
                                      16,
                                      kHelpAfter};

enum class Kind {
  ok,           // holds the header
  ignored,      // matched by -i
  link,         // a symbolic link: never replaced by a regular file
  added,        // the header was put in
  replaced,     // another license header was replaced
  keptOther,    // another license header, and no --replace
  foreign,      // someone else's license header, never replaced
  noHeader,     // --check: no license header
  otherHeader,  // --check: another license header
  leftAlone,    // no comment style, generated, PHP without <?php
  notHoldable,  // lacks the header, which its style cannot hold
  yearUpdated,  // --update-year: the header's years were brought up
  yearBehind,   // --check --update-year: the header's years end too early
  failed,
};

struct FileResult {
  Kind kind = Kind::failed;
  std::string reason;
  Action action = Action::OperationError;  // for leftAlone and notHoldable
  std::string diff = {};  // --diff: what the rewrite would change
  /// Whose the file's first comment is, when it was read as a licence
  /// header.
  std::optional<process::LicenceOwner> owner = {};
};

struct Settings {
  const process::StyleRules* rules = nullptr;  // made once for the run
  process::Options mode;                       // what the rules add and replace
  bool check = false;
  bool diff = false;        // show the rewrites instead of making them
  bool updateYear = false;  // bring years up to mode.Year
  std::string workTree;     // --diff: where the diff's names start
  std::vector<std::string> ignore;
  const TestPoints* points = nullptr;
};

FileResult failure(const process::Error& error) {
  return {Kind::failed, error.message};
}

// Opens the file itself, never what a link names: a hook that rewrote a
// committed link would turn it into a regular file.
std::variant<process::OpenedFile, FileResult> openFile(
    const std::string& path) {
  process::UniqueFd fd(::open(
      path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!fd) {
    if (errno == ELOOP) {
      return FileResult{Kind::link, {}};
    }
    return failure(process::systemError("open", path, errno));
  }
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) {
    return failure(process::systemError("read", path, errno));
  }
  if (!S_ISREG(st.st_mode)) {
    return FileResult{Kind::failed, "not a regular file"};
  }
  process::OpenedFile opened;
  opened.fd = std::move(fd);
  opened.regular = true;
  opened.size = static_cast<std::uint64_t>(st.st_size);
  opened.stamp = process::FileStamp::of(st);
  return opened;
}

// What the judgement comes to when the file is not to be rewritten; nothing
// when it is. Whose the comment is goes into the result as it is: nothing
// reads the judgement once the result is made.
std::optional<FileResult> withoutRewrite(
    Action action, const Settings& settings,
    std::optional<process::LicenceOwner>& owner) {
  switch (action) {
    case Action::LicenseOk:
      return FileResult{Kind::ok, {}, action};
    case Action::SkippedReplace:
      return FileResult{settings.check ? Kind::otherHeader : Kind::keptOther,
                        {},
                        action,
                        {},
                        std::move(owner)};
    case Action::ForeignLicense:
      return FileResult{settings.check ? Kind::otherHeader : Kind::foreign,
                        {},
                        action,
                        {},
                        std::move(owner)};
    case Action::SkippedAdd:  // only --check adds nothing
      return FileResult{Kind::noHeader, {}};
    case Action::NoCommentStyle:
    case Action::Generated:
    case Action::PhpNotOpened:
    case Action::CommentOnFirstLine:
      return FileResult{Kind::leftAlone, {}, action};
    case Action::HeaderNotHoldable:
      return FileResult{Kind::notHoldable, {}, action, {}, std::move(owner)};
    case Action::YearOutOfDate:
      if (!settings.updateYear || settings.check) {
        return FileResult{Kind::yearBehind, {}};
      }
      break;
    case Action::LicenseAdded:
    case Action::LicenseReplaced:
    case Action::OperationError:
      break;
  }
  return std::nullopt;
}

// With --diff: the diff of the very pieces the rewrite would write, in
// place of the rewrite.
FileResult diffOf(const Staged& staged, std::string_view content,
                  const std::array<std::string_view, 4>& pieces,
                  FileResult shown, const Settings& settings) {
  std::string after;
  for (std::string_view piece : pieces) {
    after.append(piece);
  }
  if (!staged.diffName) {
    return {Kind::failed, "outside the work tree " + settings.workTree +
                              ", where git apply cannot reach it: no diff "
                              "written"};
  }
  shown.diff = unifiedDiff(*staged.diffName, content, after);
  return shown;
}

// Writes the pieces in place of the file as it was read.
std::optional<process::Error> rewrite(
    const std::string& path, process::OpenedFile& file,
    const std::array<std::string_view, 4>& pieces, const Settings& settings) {
  process::ReplacedFile replaced{path};
  replaced.read = file.stamp;
  replaced.held = std::move(file.fd);
  // A link put at the path meanwhile is not what was read.
  replaced.throughLastLink = false;
  // A hook must not turn a committed script into one that no longer runs.
  // The program clears the file-creation mask, so that the bits come
  // through whole.
  process::KeptOfOld kept;
  kept.permissionBits = true;
  kept.ownerAndGroup = true;
  const std::function<void(const std::string&)>& beforeCommit =
      settings.points->beforeCommit;
  return process::replaceSafely(
      replaced, kept,
      [&](process::AtomicFile& temp,
          const std::function<bool()>&) -> std::optional<process::Error> {
        if (auto failed = temp.write(pieces)) {
          return failed;
        }
        if (beforeCommit) {
          beforeCommit(path);
        }
        return std::nullopt;
      });
}

FileResult handleFile(const Staged& staged, const Settings& settings,
                      process::Buffer& buffer) {
  const std::string& path = *staged.path;
  if (process::shouldIgnorePath(path, settings.ignore)) {
    return {Kind::ignored, {}};
  }
  auto opened = openFile(path);
  if (auto* result = std::get_if<FileResult>(&opened)) {
    return std::move(*result);
  }
  process::OpenedFile& file = std::get<process::OpenedFile>(opened);
  if (auto err = process::readWhole(file, path, buffer)) {
    return failure(*err);
  }
  const std::string_view content = buffer.view();
  // The same judgement as quillmark-check's, through the same rules.
  process::Styled styled = process::judge(path, content, *settings.rules);
  const Action action =
      process::whatToDo(styled, *settings.rules, settings.mode);
  std::optional<process::LicenceOwner>& owner = styled.judged.owner;
  if (std::optional<FileResult> result =
          withoutRewrite(action, settings, owner)) {
    return std::move(*result);
  }
  // What the rewrite writes: the content with its years brought up, or the
  // header placed in it.
  std::string updated;
  std::optional<process::PlacedHeader> placed;
  std::array<std::string_view, 4> pieces{};
  Kind done = Kind::added;
  if (action == Action::YearOutOfDate) {
    updated =
        process::withYearsUpdated(content, styled.judged, settings.mode.Year);
    pieces[0] = updated;
    done = Kind::yearUpdated;
  } else {
    process::Result<process::PlacedHeader> made = process::placeStyled(
        content, styled, *settings.rules, settings.mode.Replace);
    if (!made) {
      return failure(made.error());
    }
    placed = std::move(made.value());
    pieces = placed->pieces;
    done = action == Action::LicenseReplaced ? Kind::replaced : Kind::added;
  }
  if (settings.diff) {
    return diffOf(staged, content, pieces,
                  FileResult{done, {}, action, {}, std::move(owner)}, settings);
  }
  if (auto err = rewrite(path, file, pieces, settings)) {
    return failure(*err);
  }
  return {done, {}, action, {}, std::move(owner)};
}

// Decides on every file, on a few threads when there are many: each rewrite
// waits on the disk, and a large commit should cost what one quillmark run
// over the same files costs. A thread takes hundreds of files to pay for
// itself: starting it, growing its buffer to the files it reads, and the
// lock on the process's descriptor table that every open and close takes
// cost more than a few files' judging, and pre-commit hands a large commit
// over in batches of a few thousand files, to several hooks at once.
std::vector<FileResult> handleAll(const std::vector<Staged>& files,
                                  const Settings& settings) {
  std::vector<FileResult> results(files.size());
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    process::Buffer buffer;
    for (std::size_t i = next++; i < files.size(); i = next++) {
      try {
        results[i] = handleFile(files[i], settings, buffer);
      } catch (...) {
        // Out of memory for one huge file fails that file alone.
        results[i] = {Kind::failed, process::errnoText(ENOMEM)};
      }
    }
  };
  constexpr std::size_t kFilesPerThread = 512;
  // As many as the descriptor and address-space limits leave room for.
  const std::size_t threads =
      std::min(process::defaultWorkers(/*walk=*/false),
               (files.size() + kFilesPerThread - 1) / kFilesPerThread);
  std::vector<std::jthread> helpers;
  for (std::size_t t = 1; t < threads; ++t) {
    try {
      helpers.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // no thread to be had (ulimit -u): the rest is done here
    }
  }
  work();
  return results;
}

int usageError(std::string_view message, Output& err) {
  return companion::usageError(kProgram, message, err);
}

// Whose someone else's header is, as the hook's line names it.
std::string named(const FileResult& r) {
  if (!r.owner) {
    return {};
  }
  StringOutput text;
  companion::writeOwner(text, r.owner->holders, r.owner->spdx);
  return text.text();
}

std::string describe(const FileResult& r, std::string_view path,
                     const process::StyleTable& table) {
  switch (r.kind) {
    case Kind::leftAlone:
    case Kind::notHoldable:
      return companion::describe(r.action, path, table);
    case Kind::added:
      return std::string(companion::outcomeText(Action::LicenseAdded));
    case Kind::replaced:
      return std::string(companion::outcomeText(Action::LicenseReplaced));
    case Kind::keptOther:
      return "another license header, left as it is (--replace replaces it)";
    case Kind::foreign:
      return "another license header" + named(r) + ", left as it is";
    case Kind::noHeader:
      return std::string(companion::outcomeText(Action::SkippedAdd));
    case Kind::otherHeader:
      return std::string(companion::outcomeText(Action::SkippedReplace)) +
             (r.action == Action::ForeignLicense ? named(r) : std::string());
    case Kind::link:
      return "a symbolic link, left as it is";
    case Kind::yearUpdated:
      return "updated the license header's year";
    case Kind::yearBehind:
      return std::string(companion::outcomeText(Action::YearOutOfDate));
    case Kind::failed:
      return std::string(companion::outcomeText(Action::OperationError));
    case Kind::ok:
    case Kind::ignored:
      break;
  }
  return {};
}

// Where a diff's names start: the top of the work tree, as git names
// files; outside one, the current directory, where git apply reads them
// from. Empty when neither is known.
std::string diffTop() {
  if (std::optional<companion::WorkTree> tree = companion::findWorkTree()) {
    return tree->top;
  }
  std::string top;
  if (char* cwd = ::getcwd(nullptr, 0)) {
    top = cwd;
    std::free(cwd);
  }
  return top;
}

// Each step below either fills in what it reads or refuses the command line
// with the status to exit with.

// A header the configuration named was read where it was judged; its path
// is not opened again.
std::optional<int> readLicense(const companion::CommandLine& line,
                               const process::ioHandler& io,
                               process::Buffer& license,
                               std::string_view& licenseBytes, Output& err) {
  if (const std::string* read = line.readFile(line.positional[0])) {
    licenseBytes = *read;
  } else if (auto e =
                 process::readHeaderFile(io, line.positional[0], license)) {
    err.write("quillmark-pre-commit: " +
              showText(e->message, LineEnds::escaped) + "\n");
    return companion::kUsage;
  } else {
    licenseBytes = license.view();
  }
  return std::nullopt;
}

// The options every companion shares, as the hook uses them.
std::optional<int> readMode(const companion::CommandLine& line,
                            Settings& settings, Output& err) {
  if (auto shared = companion::applySharedOptions(line, settings.mode);
      std::holds_alternative<std::string>(shared)) {
    return usageError(std::get<std::string>(shared), err);
  }
  // The hook matches -i itself, before it opens a file.
  settings.ignore = std::move(settings.mode.IgnorePaths);
  settings.mode.IgnorePaths.clear();
  // Only --update-year judges and changes years; --year alone dates the
  // headers added.
  settings.mode.CheckYear = line.has("update-year");
  return std::nullopt;
}

// What the hook does to the files: check, show a diff or change them.
std::optional<int> readActions(const companion::CommandLine& line,
                               const TestPoints& points, Settings& settings,
                               Output& err) {
  settings.check = line.has("check");
  settings.diff = line.has("diff");
  if (settings.check && settings.diff) {
    return usageError("--check and --diff cannot be given together", err);
  }
  // --check changes nothing, so adds and replaces nothing.
  settings.mode.Add = !settings.check;
  settings.mode.Replace = line.has("replace") && !settings.check;
  settings.points = &points;
  settings.updateYear = line.has("update-year");
  return std::nullopt;
}

struct Tally {
  std::size_t changed = 0, failed = 0, lacking = 0, behind = 0;
};

// One line for each file that has something to say, in the order they were
// given (a repeated file once), or with --diff each file's diff.
Tally reportFiles(std::span<const std::string> files,
                  const std::vector<std::size_t>& judgedAs,
                  const std::vector<FileResult>& results,
                  const Settings& settings, Output& out, Output& err) {
  Tally tally;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (judgedAs[i] == kRepeated) {
      continue;
    }
    const FileResult& r = results[judgedAs[i]];
    if (settings.diff) {
      // The diff alone goes to the standard output, for git apply to read;
      // what it cannot show goes beside it.
      out.write(r.diff);
    }
    Output& notes = settings.diff ? err : out;
    tally.changed += r.kind == Kind::added || r.kind == Kind::replaced ||
                     r.kind == Kind::yearUpdated;
    tally.behind += r.kind == Kind::yearBehind;
    tally.failed += r.kind == Kind::failed;
    tally.lacking += r.kind == Kind::noHeader || r.kind == Kind::otherHeader ||
                     r.kind == Kind::notHoldable;
    const std::string what = describe(r, files[i], settings.rules->table);
    if (what.empty() || (settings.diff && !r.diff.empty())) {
      continue;
    }
    // Staged names come from whoever made the commit: quoted, none can
    // forge a line of the hook's output. A reason names the path too.
    writeQuoted(notes, files[i]);
    notes.write(": ");
    notes.write(what);
    if (r.kind == Kind::failed) {
      notes.write(": ");
      writeQuoted(notes, r.reason);
    }
    notes.write("\n");
  }
  return tally;
}

// The summary lines; the status to exit with.
int printSummary(const Tally& tally, const Settings& settings, Output& out,
                 Output& err) {
  Output& summary = settings.diff ? err : out;
  if (tally.changed > 0 && !settings.diff) {
    out.write("quillmark-pre-commit: changed " + std::to_string(tally.changed) +
              " files; look at the change, stage it and commit again\n");
  }
  if (tally.lacking > 0) {
    summary.write("quillmark-pre-commit: " + std::to_string(tally.lacking) +
                  " files lack the license header\n");
  }
  if (tally.behind > 0) {
    summary.write("quillmark-pre-commit: " + std::to_string(tally.behind) +
                  " files have a license header year out of date\n");
  }
  if (tally.failed > 0) {
    summary.write("quillmark-pre-commit: " + std::to_string(tally.failed) +
                  " files failed\n");
  }
  return tally.changed + tally.failed + tally.lacking + tally.behind > 0
             ? companion::kFailed
             : companion::kPassed;
}

}  // namespace

int runPreCommit(const std::vector<std::string>& args, Output& out, Output& err,
                 const TestPoints& points) {
  auto parsed = companion::readCommandLine(
      kProgram, args, companion::flagDefs(companion::kPreCommit),
      companion::Positionals::headerFiles, out, err);
  if (const int* status = std::get_if<int>(&parsed)) {
    return *status;
  }
  const companion::CommandLine& line = std::get<companion::CommandLine>(parsed);
  if (line.positional.empty()) {
    return usageError("missing argument: a license header file", err);
  }
  const process::ioHandler io;
  process::Buffer license;
  std::string_view licenseBytes;
  if (std::optional<int> status =
          readLicense(line, io, license, licenseBytes, err)) {
    return *status;
  }
  Settings settings;
  if (std::optional<int> status = readMode(line, settings, err)) {
    return *status;
  }
  // As in quillmark-check: a blank header is held by every file, and
  // --check would pass any commit.
  process::Result<process::StyleRules> rules = process::makeStyleRules(
      licenseBytes, line.positional[0], settings.mode, io);
  if (!rules) {
    err.write("quillmark-pre-commit: " +
              showText(rules.error().message, LineEnds::escaped) + "\n");
    return companion::kUsage;
  }
  settings.rules = &rules.value();
  if (std::optional<int> status = readActions(line, points, settings, err)) {
    return *status;
  }
  const std::span<const std::string> files =
      std::span(line.positional).subspan(1);
  if (settings.diff) {
    settings.workTree = diffTop();
  }
  const auto [staged, judgedAs] =
      stage(files, settings.diff ? &settings.workTree : nullptr);
  const std::vector<FileResult> results = handleAll(staged, settings);
  return printSummary(reportFiles(files, judgedAs, results, settings, out, err),
                      settings, out, err);
}

}  // namespace quillmark::pre_commit
