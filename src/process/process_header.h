/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillmark::process {

/// The header region: the prefix of `content` up to, not including, the first
/// LF behind the first "*/" (or to the end); empty when there is no "*/".
std::string_view extractHeader(std::string_view content);

/// True when the header region contains "copyright" or "license", compared
/// after the Unicode simple lower-case mapping; invalid UTF-8 never matches.
bool containsLicenseHeader(std::string_view content);

/// The body of `content`: its licence comment taken off the start, then its
/// leading LF bytes stripped. Always a suffix of `content`, so no code is
/// ever removed with the header.
std::string_view removeHeader(std::string_view content);

/// `header` with Unicode White_Space removed from both ends (UTF-8; invalid
/// bytes are never white space).
std::string_view trimHeader(std::string_view header);

/// `content` without its leading LF bytes.
std::string_view stripLeadingNewlines(std::string_view content);

/// Where the body of a content begins, judged from `prefix`, its first
/// bytes: the offset at which removeHeader (with `removeLicense`) or
/// stripLeadingNewlines (without) would start it. Nothing when the prefix
/// does not settle it, because the header region or the run of LF bytes
/// behind it may reach past the prefix. Lets a large file be rewritten by
/// copying it from that offset on, without holding it whole.
std::optional<std::size_t> bodyOffset(std::string_view prefix,
                                      bool removeLicense);

/// What the decision needs to know of a content too large to hold whole,
/// learnt from overlapping windows read in order: whether the content holds
/// the trimmed header text, and whether its header region names a licence.
class StreamScan {
 public:
  explicit StreamScan(std::string_view trimmedHeader);

  /// A scan of a content known to be shorter than the header text, which it
  /// therefore cannot hold: only the header region is looked at, and the
  /// windows need not hold the header text.
  static StreamScan withoutHeader();

  /// Bytes each window must repeat from the end of the one before.
  std::size_t overlap() const { return overlap_; }

  /// Looks at the window of the content that starts at `offset`: the first
  /// at 0, each later one overlap() bytes before the end of the one before
  /// (fewer only when that one was shorter). True once the answer is known.
  bool feed(std::string_view window, std::uint64_t offset);

  /// The answers once the last window is fed (or feed gave true).
  bool holdsHeader() const { return holdsHeader_; }

  bool namesLicense() const {
    return !holdsHeader_ && wordSeen_ && close_ != kUnknown;
  }

 private:
  static constexpr std::uint64_t kUnknown = ~std::uint64_t{0};

  StreamScan(std::string_view trimmedHeader, bool searchHeader);

  std::string_view header_;
  bool searchHeader_;
  std::size_t overlap_;
  bool holdsHeader_ = false;
  bool wordSeen_ = false;           // a search word before the region's end
  std::uint64_t close_ = kUnknown;  // offset of the first "*/"
  std::uint64_t regionEnd_ = kUnknown;
};

}  // namespace quillmark::process
