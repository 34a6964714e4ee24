/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#include "quillmark_check/report.h"

#include "cli/quote.h"
#include "companion/companion.h"
#include "quillmark_check/encodings.h"

namespace quillmark::check {

namespace {

using process::Action;

// The line a text or an annotation gives for a file that is not fine. A
// failure's reason names the path too, so it is quoted as the path is.
// Written piece by piece, without a string of its own: a gate over a large
// tree that fails prints a line for nearly every file.
void writeProblem(const Entry& e, const Report& report, Output& out) {
  if (e.action == Action::HeaderNotHoldable) {
    out.write(companion::describe(e.action, e.path, report.table));
  } else {
    out.write(companion::outcomeText(e.action));
  }
  if (const process::HeaderOwner* owner = report.ownerOf(e);
      e.action == Action::ForeignLicense && owner != nullptr) {
    companion::writeOwner(out, owner->Holders, owner->Spdx);
  }
  if (e.action == Action::OperationError) {
    out.write(": ");
    writeQuoted(out, e.reason);
  }
}

// Collects writeProblem's pieces into one string for printGithub, which must pass the whole text
// through githubData. printText writes straight to its output instead.
std::string problem(const Entry& e, const Report& report) {
  StringOutput text;
  writeProblem(e, report, text);
  return text.text();
}

// Shared by the text and GitHub formats. Three files, two fine and one generated, end in "0
// errors, 1 left alone"; without the generated one the line stops after the errors.
std::string totalsLine(const Totals& t) {
  return "checked " + std::to_string(t.files) +
         " files: " + std::to_string(t.ok) + " ok, " +
         std::to_string(t.noHeader) + " no license header, " +
         std::to_string(t.otherHeader) + " another license header, " +
         std::to_string(t.errors) + " errors" +
         // Only a run with such files says so: others read as they did.
         (t.leftAlone > 0 ? ", " + std::to_string(t.leftAlone) + " left alone"
                          : std::string()) +
         (t.yearOutOfDate > 0
              ? ", " + std::to_string(t.yearOutOfDate) + " year out of date"
              : std::string()) +
         "\n";
}

std::string_view jsonOutcome(Action action) {
  switch (action) {
    case Action::LicenseOk:
      return "ok";
    case Action::SkippedAdd:
      return "no_license_header";
    case Action::SkippedReplace:
    case Action::ForeignLicense:
      return "another_license_header";
    case Action::NoCommentStyle:
      return "no_comment_style";
    case Action::Generated:
      return "generated";
    case Action::PhpNotOpened:
      return "php_without_open_tag";
    case Action::CommentOnFirstLine:
      return "comment_opens_on_first_line";
    case Action::HeaderNotHoldable:
      return "header_cannot_stand_in_style";
    case Action::YearOutOfDate:
      return "year_out_of_date";
    default:
      return "error";
  }
}

}  // namespace

using process::Action;

Totals count(const std::vector<Entry>& entries) {
  Totals t;
  t.files = entries.size();
  for (const Entry& e : entries) {
    switch (e.action) {
      case Action::LicenseOk:
        ++t.ok;
        break;
      case Action::SkippedAdd:
      case Action::HeaderNotHoldable:  // lacks the header all the same
        ++t.noHeader;
        break;
      case Action::SkippedReplace:
      case Action::ForeignLicense:
        ++t.otherHeader;
        break;
      case Action::YearOutOfDate:
        ++t.yearOutOfDate;
        break;
      case Action::NoCommentStyle:
      case Action::Generated:
      case Action::PhpNotOpened:
      case Action::CommentOnFirstLine:
        ++t.leftAlone;
        break;
      default:
        ++t.errors;
        break;
    }
  }
  return t;
}

void printText(const std::vector<Entry>& entries, const Totals& t,
               const std::string& empty, const Report& report, Output& out) {
  for (const Entry& e : entries) {
    if (e.action != Action::LicenseOk) {
      writeQuoted(out, e.path);
      out.write(": ");
      writeProblem(e, report, out);
      out.write("\n");
    }
  }
  if (!empty.empty()) {
    out.write(empty + "\n");
  }
  out.write(totalsLine(t));
}

void printGithub(const std::vector<Entry>& entries, const Totals& t,
                 const std::string& empty, const Report& report, Output& out) {
  for (const Entry& e : entries) {
    if (e.action != Action::LicenseOk) {
      // A file left alone does not fail the check: a notice, not an error.
      // The file property is shown in the job's log and on the pull
      // request as the message is: quoted alike, so that neither can
      // repaint the log or show a name in another order than it is; a
      // plain name, nearly every one, is the file's and attaches to it.
      const std::string quoted = quotePath(e.path);
      out.write(
          std::string(companion::leftAlone(e.action) ? "::notice" : "::error") +
          " file=" + githubProperty(quoted) + ",title=quillmark-check::" +
          githubData(quoted) + ": " + githubData(problem(e, report)) + "\n");
    }
  }
  if (!empty.empty()) {
    out.write("::error title=quillmark-check::" + githubData(empty) + "\n");
  }
  out.write(totalsLine(t));
}

void printJson(const std::vector<Entry>& entries, const Totals& t,
               const std::string& empty, const Report& report, Output& out) {
  out.write("{\n  \"files\": [");
  const char* separator = "\n";
  for (const Entry& e : entries) {
    out.write(separator);
    separator = ",\n";
    out.write("    {\"path\": ");
    out.write(jsonString(e.path));
    if (!validUtf8(e.path)) {
      out.write(", \"path_base64\": \"" + base64(e.path) + "\"");
    }
    out.write(", \"outcome\": \"");
    out.write(jsonOutcome(e.action));
    out.write("\", \"holder\": [");
    const process::HeaderOwner* owner = report.ownerOf(e);
    if (owner != nullptr) {
      for (std::size_t i = 0; i < owner->Holders.size(); ++i) {
        out.write(i > 0 ? ", " : "");
        out.write(jsonString(owner->Holders[i]));
      }
    }
    out.write("], \"spdx\": ");
    out.write(owner != nullptr && !owner->Spdx.empty() ? jsonString(owner->Spdx)
                                                       : std::string("null"));
    if (e.action == Action::OperationError) {
      out.write(", \"reason\": " + jsonString(e.reason));
    }
    out.write("}");
  }
  out.write(entries.empty() ? "],\n" : "\n  ],\n");
  out.write("  \"totals\": {\"files\": " + std::to_string(t.files) +
            ", \"ok\": " + std::to_string(t.ok) +
            ", \"no_license_header\": " + std::to_string(t.noHeader) +
            ", \"another_license_header\": " + std::to_string(t.otherHeader) +
            ", \"error\": " + std::to_string(t.errors) +
            (t.leftAlone > 0
                 ? ", \"left_alone\": " + std::to_string(t.leftAlone)
                 : std::string()) +
            (t.yearOutOfDate > 0
                 ? ", \"year_out_of_date\": " + std::to_string(t.yearOutOfDate)
                 : std::string()) +
            "},\n");
  if (!empty.empty()) {
    out.write("  \"problem\": " + jsonString(empty) + ",\n");
  }
  out.write(std::string("  \"passed\": ") + (t.passed() ? "true" : "false") +
            "\n}\n");
}

}  // namespace quillmark::check
