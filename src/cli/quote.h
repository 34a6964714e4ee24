/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#pragma once

// How the three programs write a name or an argument into their output.
// A name comes from whoever made the file (a pull request, say): printed
// raw, a CR or LF in it forges a line of a CI log, an ESC sequence repaints
// it and a bidirectional override shows it in another order than it is.
// All three ways below escape \a \b \t \n \v \f \r \" \\ alike; they differ
// in what else they escape and how.

#include <cstddef>
#include <string>
#include <string_view>

#include "quillmark/output.h"

namespace quillmark {

/// The fixed tool's quoting: `s` between double quotes, always, escaped so
/// that only printable text remains (\xHH for the other C0 controls, DEL
/// and each byte that is not UTF-8; \uHHHH or \UHHHHHHHH for any other
/// character that does not print).
std::string quote(std::string_view s);

/// The companions' quoting of a path or an argument: `path` as it is when
/// every character in it is plain (spaces and valid UTF-8 included).
/// Otherwise, when it holds a control character (C0, DEL or C1), a line or
/// paragraph separator, a bidirectional formatting character (the
/// embeddings, overrides and isolates, and the marks U+200E, U+200F and
/// U+061C), a backslash, a double quote or bytes that are not UTF-8, the
/// path between double quotes with C escapes: the nine above for their
/// characters, three octal digits for each byte of any other character so
/// escaped and for each byte that is not UTF-8. Plain characters stay as
/// they are inside the quotes.
std::string quotePath(std::string_view path);

/// A value a companion's sentence names (an -i entry, a --year): between
/// double quotes always, so that it reads apart from the words around it,
/// and escaped as quotePath escapes.
std::string quoteArgument(std::string_view value);

/// Writes `path` to `out` as quotePath gives it; a plain path, nearly every
/// one, goes out as it is, without a copy.
void writeQuoted(Output& out, std::string_view path);

/// How much of a text read from a file (a holder's name, say) a message
/// shows: a line of a log, not the file's 50 MB line.
inline constexpr std::size_t kShownBytes = 200;

/// The start of `text`, at most `limit` bytes, cut where a character
/// begins (a byte that is not UTF-8 counts as one); all of it when it fits.
std::string_view cutAtCharacter(std::string_view text, std::size_t limit);

/// Writes `text` as writeQuoted does, and when it is longer than
/// kShownBytes only its start (cutAtCharacter) followed by "...".
void writeQuotedShort(Output& out, std::string_view text);

/// A name in a diff's "---" or "+++" line, as git apply reads it: as it is
/// when every byte is printable ASCII other than '"' and '\\'; otherwise
/// between double quotes, with the nine C escapes and three octal digits
/// for every other byte (each byte of a UTF-8 character included).
std::string quoteDiffName(std::string_view name);

/// Whether showText keeps a message's line ends.
enum class LineEnds : bool { escaped, kept };

/// A message that may echo a path raw (git's, or one of the engine's),
/// made safe to show: each character quotePath would escape for being
/// unsafe (a control, a separator, a direction mark, a byte that is not
/// UTF-8) escaped the same way, LF too unless `lineEnds` keeps it, and
/// nothing put around it. Quotes and backslashes stay as they are, so
/// a message that is already safe comes back as it is.
std::string showText(std::string_view text, LineEnds lineEnds);

}  // namespace quillmark
