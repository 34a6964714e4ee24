/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

// Fuzzes the years of copyright lines: the first two input bytes give a
// year, the rest is a line. The years run found lies behind the marker and
// reads back as a run; bringing it to the year keeps its first year, reaches
// the year and touches nothing outside the run; a header made of the line is
// found in a file that carries other years, and updating that file changes
// only its years.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "process/comment_style.h"
#include "process/copyright.h"
#include "process/file_head.h"
#include "process/stays_first.h"
#include "process/style_recognition.h"
#include "reference.h"

namespace qp = quillmark::process;

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool endsPresent(std::string_view years) {
  constexpr std::string_view kPresent = "present";
  if (years.size() < kPresent.size()) {
    return false;
  }
  const std::string_view tail = years.substr(years.size() - kPresent.size());
  for (std::size_t i = 0; i < kPresent.size(); ++i) {
    if ((tail[i] | 0x20) != kPresent[i]) {
      return false;
    }
  }
  return true;
}

// The years run of `line`, and the line with `years` in its place.
std::string withRun(std::string_view line, const qp::YearsRun& run,
                    std::string_view years) {
  return std::string(line.substr(0, run.begin)) + std::string(years) +
         std::string(line.substr(run.end));
}

void checkRun(std::string_view line, const qp::YearsRun& run, int year) {
  const std::optional<std::size_t> marker = qp::copyrightMarker(line);
  FUZZ_CHECK(marker.has_value());
  FUZZ_CHECK(*marker < run.begin && run.begin < run.end &&
             run.end <= line.size());
  const std::string_view years = line.substr(run.begin, run.end - run.begin);
  FUZZ_CHECK(qp::yearAt(line, run.begin).has_value());
  FUZZ_CHECK(qp::yearsRunAt(line, run.begin) == years.size());
  // A run ends on a year or on a range's "present".
  FUZZ_CHECK(isDigit(years.back()) || endsPresent(years));
  FUZZ_CHECK(years.size() <= qp::kLongestYearsRun);

  const std::optional<std::string> updated = qp::updatedYears(years, year);
  if (!updated) {
    FUZZ_CHECK(qp::latestYear(years) >= year);
    return;
  }
  FUZZ_CHECK(qp::latestYear(years) < year);
  // The first year stays; so does everything but the run's last year.
  FUZZ_CHECK(updated->substr(0, 4) == years.substr(0, 4));
  FUZZ_CHECK(updated->starts_with(years.substr(0, years.size() - 4)));
  FUZZ_CHECK(updated->ends_with(std::to_string(year)));
  FUZZ_CHECK(qp::latestYear(*updated) == year);
  FUZZ_CHECK(!qp::updatedYears(*updated, year).has_value());
  // In the line, the same run is found again, updated, and nothing else
  // moves.
  const std::string after = withRun(line, run, *updated);
  const std::optional<qp::YearsRun> again = qp::yearsOf(after);
  if (updated->size() < qp::kLongestYearsRun) {
    FUZZ_CHECK(again.has_value() && again->begin == run.begin &&
               again->end == run.begin + updated->size());
  }
  FUZZ_CHECK(after.substr(0, run.begin) == line.substr(0, run.begin));
  FUZZ_CHECK(after.substr(run.begin + updated->size()) == line.substr(run.end));
}

// A header of `line` alone, held by a file that has other years.
void checkHeader(const std::string& line, const qp::YearsRun& run, int year) {
  const qp::HeaderText header = qp::headerText(line + "\n");
  if (header.text != line) {
    return;  // the line read as a comment of its own, or trimmed
  }
  const qp::HeaderForms forms(header, {.year = year});
  const auto insertion = forms.insertion(qp::Family::hash, qp::LineEnd::lf);
  const std::string stated = "# " + line + "\n\nbody\n";
  const std::optional<qp::HeaderMatch> match =
      forms.find(stated, 0, qp::bit(qp::Family::hash));
  FUZZ_CHECK(match.has_value());
  if (match->yearsCount == 0) {
    return;
  }
  FUZZ_CHECK(match->years[0].begin == run.begin + 2);
  // With other years in the file, the header is still held; bringing them
  // up changes them alone.
  const std::string other = withRun(line, run, "1999, 2001-2003");
  if (qp::yearsRunAt(other, run.begin) != 15) {
    // A run cut by kLongestYearsRun: what lay past the bound in the line
    // lies inside it behind the shorter years.
    return;
  }
  const std::string file = "# " + other + "\n\nbody\n";
  qp::FileStyle style{};
  style.family = qp::Family::hash;
  style.accepted = qp::bit(qp::Family::hash);
  if (qp::staysFirst(file, style.lead).length != 0) {
    return;  // the line reads as one that stays first (an Emacs line)
  }
  if (qp::carriesGeneratedMark(file)) {
    return;  // the line says a tool made the file ("DO NOT EDIT"): left alone
  }
  const qp::Judgement judged = qp::judgeContent(file, style, forms);
  FUZZ_CHECK(judged.verdict == qp::Verdict::hasHeader);
  FUZZ_CHECK(judged.yearsCount == 1 && judged.yearsBehind == (year > 2003));
  const std::string updated = qp::withYearsUpdated(file, judged, year);
  const qp::YearsRun at = judged.years[0];
  FUZZ_CHECK(updated.substr(0, at.begin) == file.substr(0, at.begin));
  FUZZ_CHECK(updated.ends_with(file.substr(at.end)));
  FUZZ_CHECK(forms.foundIn(updated, 0, qp::bit(qp::Family::hash)));
  FUZZ_CHECK(insertion.ok());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size < 2) {
    return 0;
  }
  const int year = 1000 + (data[0] * 256 + data[1]) % 2000;
  std::string line(reinterpret_cast<const char*>(data) + 2, size - 2);
  std::replace(line.begin(), line.end(), '\n', ' ');
  std::replace(line.begin(), line.end(), '\r', ' ');
  std::replace(line.begin(), line.end(), '\0', ' ');  // no binary file

  const std::optional<qp::YearsRun> run = qp::yearsOf(line);
  if (!run) {
    // No run behind a marker: none is updated either.
    return 0;
  }
  checkRun(line, *run, year);
  checkHeader(line, *run, year);
  return 0;
}
