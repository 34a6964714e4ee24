/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#include "process/file_rules.h"

#include "process/text_search.h"

namespace quillmark::process {

Holds whatItHolds(std::string_view content, std::string_view header,
                  std::size_t firstLength) {
  if (containsText(content, header)) {
    return Holds::header;
  }
  return containsLicenseHeader(content.substr(firstLength))
             ? Holds::otherLicence
             : Holds::none;
}

Holds whatItHolds(const StreamScan& scan) {
  if (scan.holdsHeader()) {
    return Holds::header;
  }
  return scan.namesLicense() ? Holds::otherLicence : Holds::none;
}

Action whatToDo(Holds holds, const Options& options) {
  switch (holds) {
    case Holds::header:
      return Action::LicenseOk;
    case Holds::otherLicence:
      return options.Replace ? Action::LicenseReplaced : Action::SkippedReplace;
    case Holds::none:
      break;
  }
  return options.Add ? Action::LicenseAdded : Action::SkippedAdd;
}

Layout layout(std::string_view content, Holds holds, std::string_view header,
              const First& first) {
  const std::string_view rest = content.substr(first.length);
  return Layout{content.substr(0, first.length), first.needsLineEnd ? "\n" : "",
                header,
                holds == Holds::otherLicence ? removeHeader(rest)
                                             : stripLeadingNewlines(rest)};
}

Layout layoutWithoutBody(std::string_view header) {
  return Layout{{}, {}, header, {}};
}

std::optional<std::size_t> bodyStart(std::string_view prefix, Holds holds) {
  return bodyOffset(prefix, holds == Holds::otherLicence);
}

std::string Layout::str() const {
  std::string out;
  for (std::string_view piece : pieces()) {
    out.append(piece);
  }
  return out;
}

}  // namespace quillmark::process
