/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#pragma once

// quillmark-check's report of a run in its three formats: the text lines, the
// workflow annotations of GitHub and one JSON document, each with the totals.

#include <quillmark/process/process.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "process/comment_style.h"
#include "quillmark/print.h"

namespace quillmark::check {

// One per selected file of a large tree, sorted: kept as small as it was
// before it named owners, the owner's index lying beside the action.
struct Entry {
  static constexpr std::uint32_t kNoOwner = 0xFFFFFFFF;

  std::string_view path;
  process::Action action;
  // Whose its licence header is, when its first comment was read as one:
  // an index into the run's owners.
  std::uint32_t owner = kNoOwner;
  std::string_view reason;  // for a failure
};
static_assert(sizeof(Entry) <= 40);

// What the lines of a report are written from beside the entries.
struct Report {
  const process::StyleTable& table;
  std::span<const process::HeaderOwner> owners;

  const process::HeaderOwner* ownerOf(const Entry& e) const {
    return e.owner < owners.size() ? &owners[e.owner] : nullptr;
  }
};

struct Totals {
  std::size_t files = 0, ok = 0, noHeader = 0, otherHeader = 0, errors = 0;
  std::size_t leftAlone = 0;  // of no style, generated, PHP without <?php
  std::size_t yearOutOfDate = 0;
  bool passed() const { return files > 0 && ok + leftAlone == files; }
};

/// The totals of a run's entries.
Totals count(const std::vector<Entry>& entries);

/// The report in each format: `entries` sorted as printed, `empty` the
/// problem of a run that selected nothing (else empty).
void printText(const std::vector<Entry>& entries, const Totals& t,
               const std::string& empty, const Report& report, Output& out);
void printGithub(const std::vector<Entry>& entries, const Totals& t,
                 const std::string& empty, const Report& report, Output& out);
void printJson(const std::vector<Entry>& entries, const Totals& t,
               const std::string& empty, const Report& report, Output& out);

}  // namespace quillmark::check
