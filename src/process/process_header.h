#pragma once

#include <cstddef>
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

/// The trimmed header, "\n\n", then `content` without its leading LF bytes.
std::string insertHeader(std::string_view content, std::string_view header);

/// insertHeader applied to removeHeader(content).
std::string replaceHeader(std::string_view content, std::string_view header);

/// Position of the first `needle` in `content`, or npos; the empty needle is
/// found at 0.
std::size_t findText(std::string_view content, std::string_view needle);

/// True when `text` holds "copyright" or "license" anywhere, letter case
/// compared as containsLicenseHeader does.
bool containsLicenseWord(std::string_view text);

/// True when `content` holds `needle` anywhere, byte for byte; the empty
/// needle is held by every content.
bool containsText(std::string_view content, std::string_view needle);

}  // namespace quillmark::process
