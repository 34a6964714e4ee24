/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#include "process/decision.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <span>

#include "process/file_rules.h"
#include "process/process_header.h"
#include "process/text_search.h"

namespace quillmark::process {

Outcome failed(const Error& error) {
  return {Action::OperationError, error.message};
}

Outcome decideContent(const std::string& filePath, std::string_view fileContent,
                      std::string_view header, const Options& options,
                      const ioHandle& io) {
  const Holds holds = whatItHolds(fileContent, header);
  const Action action = whatToDo(holds, options);
  if (rewrites(action)) {
    const auto pieces = layout(fileContent, holds, header).pieces();
    if (auto err = io.ReplaceFileContent(filePath, pieces)) {
      return failed(*err);
    }
  }
  return {action, {}};
}

Outcome decideStyledContent(const std::string& filePath,
                            std::string_view fileContent,
                            const std::optional<FileStyle>& style,
                            const StyleRules& rules, const Options& options,
                            const ioHandle& io) {
  Styled styled = judge(style, fileContent, rules);
  const Action action = whatToDo(styled, rules, options);
  if (rewrites(action)) {
    Result<PlacedHeader> placed =
        placeStyled(fileContent, styled, rules, options.Replace);
    if (!placed) {
      return failed(placed.error());
    }
    if (auto err = io.ReplaceFileContent(filePath, placed.value().pieces)) {
      return failed(*err);
    }
  }
  return {action, {}, std::move(styled.judged.owner)};
}

namespace {

// Reads `file` through `window`, which holds the file's first bytes on
// entry and is longer than `overlap`, handing each window and the file
// offset of its first byte to `feed` until it has seen enough (true) or the
// file ends. Consecutive windows share `overlap` bytes.
template <typename Feed>
std::optional<Error> slideWindows(FileReader& file, Buffer& window,
                                  std::size_t overlap, Feed&& feed) {
  std::uint64_t offset = 0;  // file offset of window[0]
  while (!feed(window.view(), offset)) {
    // Slide: keep the tail, fill the rest.
    const std::size_t size = window.size();
    const std::size_t tail = std::min(overlap, size);
    std::memmove(window.data(), window.data() + size - tail, tail);
    offset += size - tail;
    window.resize(window.capacity());
    std::size_t got = tail;
    bool end = false;
    while (got < window.size() && !end) {
      Result<std::size_t> n =
          file.read(window.data() + got, window.size() - got);
      if (!n) {
        return n.error();
      }
      end = n.value() == 0;
      got += n.value();
    }
    window.resize(got);
    if (got == tail) {
      break;
    }
  }
  return std::nullopt;
}

// Reads `file` through `window`, from where `scan` has got to, and learns
// what File would of its whole content. `window` holds the file's first
// bytes on entry, and is longer than the scan's overlap.
Result<StreamScan> scanLarge(FileReader& file, Buffer& window,
                             StreamScan scan) {
  if (auto err = slideWindows(file, window, scan.overlap(),
                              [&](std::string_view bytes, std::uint64_t at) {
                                return scan.feed(bytes, at);
                              })) {
    return std::move(*err);
  }
  return scan;
}

// Fills `buffer` from the start of `file`, up to its capacity; true when
// that is the whole file.
Result<bool> fill(FileReader& file, Buffer& buffer) {
  buffer.resize(buffer.capacity());
  std::size_t got = 0;
  for (;;) {
    const std::size_t want = buffer.size() - got;
    Result<std::size_t> n = file.read(buffer.data() + got, want);
    if (!n) {
      return n.error();
    }
    got += n.value();
    // A regular file giving less than asked has ended; so has any file
    // giving nothing.
    const bool end =
        n.value() == 0 || (n.value() < want && got >= file.sizeAtOpen());
    if (end || got == buffer.size()) {
      buffer.resize(got);
      return end;
    }
  }
}

// What the scan of a file too large for one buffer told: what it holds,
// or a failure; neither when the file must be read whole to be decided on.
struct Scanned {
  std::optional<Holds> holds;
  std::optional<Outcome> failure;
};

// Learns what a file larger than the worker's buffer, which holds its
// first bytes, holds, or nothing when it must be read whole: to be searched
// for a header text too long for the buffer's windows. So a worker's memory
// does not grow with the header: a file shorter than the header text cannot
// hold it and is scanned for its region alone, and one at least as long is read
// whole only when it must be.
Scanned scanFile(FileReader& file, Buffer& buffer, std::string_view header) {
  // The windows slide by their size less the overlap: room for both.
  const bool headerFits = header.size() < file.sizeAtOpen();
  if (headerFits && 2 * (header.size() + kLongestWord) > buffer.capacity()) {
    return {};
  }
  Result<StreamScan> scan =
      scanLarge(file, buffer,
                headerFits ? StreamScan(header) : StreamScan::withoutHeader());
  if (!scan) {
    return {std::nullopt, failed(scan.error())};
  }
  return {whatItHolds(scan.value()), std::nullopt};
}

// Rewrites a large file by copying it from `bodyAt`, where its body begins,
// behind `head`, through `buffer`, so that it is never held whole, for
// `action`. Nothing when the file no longer has the size it was scanned
// with: the caller then reads it whole and decides again.
std::optional<Outcome> rewriteLarge(const std::string& path,
                                    const FileId& listed, Buffer& buffer,
                                    std::span<const std::string_view> head,
                                    const ioHandle& io, std::uint64_t size,
                                    std::size_t bodyAt, Action action) {
  Result<std::unique_ptr<FileReader>> opened =
      io.OpenFile(path, ReadMode::regularOnly, listed);
  if (!opened) {
    return failed(opened.error());
  }
  FileReader& file = *opened.value();
  if (file.sizeAtOpen() != size || size <= bodyAt) {
    return std::nullopt;
  }
  buffer.resize(buffer.capacity());
  for (std::size_t skipped = 0; skipped < bodyAt;) {
    Result<std::size_t> n =
        file.read(buffer.data(), std::min(buffer.size(), bodyAt - skipped));
    if (!n) {
      return failed(n.error());
    }
    if (n.value() == 0) {
      return std::nullopt;
    }
    skipped += n.value();
  }
  if (auto err = io.ReplaceFileContentFrom(path, head, file, buffer)) {
    return failed(*err);
  }
  return Outcome{action, {}};
}

// Gives the worker's buffer `bytes` of room, or as much as memory allows
// down to a few pages: a smaller buffer only means that more files are read
// through windows. Throws std::bad_alloc when not even that is to be had.
void reserveBuffer(Buffer& buffer, std::size_t bytes) {
  constexpr std::size_t kSmallest = 4096;  // far more than any overlap
  for (;;) {
    try {
      buffer.reserve(bytes);
      return;
    } catch (const std::bad_alloc&) {
      if (bytes <= kSmallest) {
        throw;
      }
      bytes = std::max(bytes / 4, kSmallest);
    }
  }
}

// A rewrite of a large file in comment styles, planned while its first
// bytes are at hand: what stays first with its line end (copied, since the
// buffer moves on), the header, and where the body begins in the file.
struct LargeRewrite {
  bool planned = false;
  std::string first;
  std::string_view header;  // into the rules' forms, or into madeHeader
  std::shared_ptr<const std::string> madeHeader;
  std::size_t bodyAt = 0;
};

// Plans the rewrite of a file whose first bytes are `window`: nothing when
// its body does not begin inside them, as when only blank lines follow
// where the header goes to the window's end.
LargeRewrite planLarge(std::string_view window, const Styled& styled,
                       const StyleRules& rules, bool replace) {
  LargeRewrite plan;
  Result<PlacedHeader> placed = placeStyled(window, styled, rules, replace);
  if (!placed) {
    return plan;
  }
  const auto& pieces = placed.value().pieces;
  const std::string_view body = pieces[3];
  if (body.empty() || body.data() < window.data() ||
      body.data() + body.size() != window.data() + window.size()) {
    return plan;
  }
  plan.planned = true;
  plan.first.append(pieces[0]).append(pieces[1]);
  plan.header = pieces[2];
  plan.madeHeader = placed.value().madeHeader;
  plan.bodyAt = static_cast<std::size_t>(body.data() - window.data());
  return plan;
}

// What the windows after the first made of judgeLarge's judgement: a NUL
// byte, or the header found behind them. False when a header may have been
// cut where no window could hold it, and the file must be read whole.
bool settleLarge(Judgement& judged, bool nul, bool found, bool lost,
                 bool behind) {
  if (nul) {
    judged.verdict = Verdict::binary;
    judged.owner.reset();
  } else if (!found && lost) {
    return false;
  } else if (found) {
    // The years' places lie in a window gone by: only whether they are
    // behind is kept. As with the content held whole, whose the first
    // comment is no longer matters.
    judged.verdict = Verdict::hasHeader;
    judged.yearsCount = 0;
    judged.yearsBehind = behind;
    judged.owner.reset();
  }
  return true;
}

// Judges a file in comment styles that is larger than `buffer`, which holds
// its first bytes: what stays first, a generated mark and the first comment
// lie in them; the header may lie anywhere behind what stays first, and a
// NUL byte anywhere in the first kBinaryProbe bytes, so the rest is read
// through windows of the buffer as far as either needs. Memory stays that of
// the buffer. Nothing when the header is too long for the buffer's windows:
// the file must be read whole.
std::optional<Result<Styled>> judgeLarge(const FileStyle& style,
                                         FileReader& file, Buffer& buffer,
                                         const StyleRules& rules,
                                         const Options& options,
                                         LargeRewrite& plan) {
  Styled styled = judge(style, buffer.view(), rules, /*partial=*/true);
  if (!styled.style || styled.judged.verdict == Verdict::binary) {
    return Result<Styled>(std::move(styled));
  }
  if (styled.cut && buffer.size() < kJudgedHead) {
    // A buffer smaller than the bytes a first comment is judged from cut
    // it short: the file held whole is judged as the hook judges it.
    return std::nullopt;
  }
  bool seekHeader = styled.judged.verdict == Verdict::noHeader ||
                    styled.judged.verdict == Verdict::otherLicence;
  const std::uint64_t size = file.sizeAtOpen();
  if (seekHeader && (options.Add || options.Replace)) {
    plan = planLarge(buffer.view(), styled, rules, options.Replace);
  }
  bool seekNul = buffer.size() < kBinaryProbe;
  if (!seekHeader && !seekNul) {
    return Result<Styled>(std::move(styled));
  }
  const std::size_t overlap = seekHeader ? rules.forms.longestMatch() : 0;
  if (2 * overlap > buffer.capacity()) {
    return std::nullopt;
  }
  bool first = true;
  bool found = false, nul = false, behind = false;
  bool lost = styled.judged.unsettled;
  const Families accepted = styled.style->accepted;
  const std::size_t headerFrom = styled.judged.at;  // behind what stays first
  if (auto err = slideWindows(
          file, buffer, overlap,
          [&](std::string_view bytes, std::uint64_t offset) {
            const std::size_t from =
                offset >= headerFrom
                    ? 0
                    : std::min<std::size_t>(bytes.size(), headerFrom - offset);
            if (first) {
              first = false;  // judged above
            } else if (seekHeader) {
              // A header cut by the window's edges is left to the next
              // window, or, when none can hold it, to the whole file.
              const ScanWindow window{offset > 0 && from == 0,
                                      offset + bytes.size() < size, overlap};
              if (const std::optional<HeaderMatch> match =
                      rules.forms.find(bytes, from, accepted, window, &lost)) {
                found = true;
                behind = rules.forms.yearsBehind(bytes, *match);
                seekHeader = false;
              }
            }
            if (seekNul) {
              const std::size_t probe =
                  offset >= kBinaryProbe
                      ? 0
                      : std::min<std::size_t>(bytes.size(),
                                              kBinaryProbe - offset);
              nul = std::memchr(bytes.data(), '\0', probe) != nullptr;
              seekNul = !nul && offset + bytes.size() < kBinaryProbe;
            }
            return nul || (!seekHeader && !seekNul);
          })) {
    return Result<Styled>(std::move(*err));
  }
  if (!settleLarge(styled.judged, nul, found, lost, behind)) {
    return std::nullopt;  // read whole
  }
  return Result<Styled>(std::move(styled));
}

// decideFile's way on for a file too large to hold whole, judged by the
// style its name gives. The reader is closed before the file is read again.
Outcome decideLargeStyled(const std::string& path, const FileId& listed,
                          Buffer& buffer, std::unique_ptr<FileReader>& opened,
                          const std::optional<FileStyle>& style,
                          const StyleRules& styles, const Options& options,
                          const ioHandle& io) {
  FileReader& file = *opened;
  LargeRewrite plan;
  std::optional<Result<Styled>> judged =
      judgeLarge(*style, file, buffer, styles, options, plan);
  if (judged && !judged->ok()) {
    return failed(judged->error());
  }
  const std::uint64_t size = file.sizeAtOpen();
  opened.reset();  // closed before the file is read again
  if (judged) {
    const Action action = whatToDo(judged->value(), styles, options);
    if (!rewrites(action)) {
      return {action, {}, std::move(judged->value().judged.owner)};
    }
    if (plan.planned) {
      const std::array<std::string_view, 2> head{plan.first, plan.header};
      if (std::optional<Outcome> done = rewriteLarge(
              path, listed, buffer, head, io, size, plan.bodyAt, action)) {
        done->owner = std::move(judged->value().judged.owner);
        return std::move(*done);
      }
    }
  }
  // Else the rewrite is written from the content held whole.
  Buffer whole;
  if (auto err = io.ReadFile(path, whole, ReadMode::regularOnly)) {
    return failed(*err);
  }
  return decideStyledContent(path, whole.view(), style, styles, options, io);
}

// decideFile's way on for a file too large to hold whole, judged against
// the header as read.
Outcome decideLargeUnstyled(const std::string& path, const FileId& listed,
                            Buffer& buffer, std::unique_ptr<FileReader>& opened,
                            std::string_view header, const Options& options,
                            const ioHandle& io) {
  FileReader& file = *opened;
  // Where the body would begin for either rewrite, while the first window
  // is still in the buffer.
  const std::optional<std::size_t> replaceAt =
      options.Replace ? bodyStart(buffer.view(), Holds::otherLicence)
                      : std::nullopt;
  const std::optional<std::size_t> addAt =
      options.Add ? bodyStart(buffer.view(), Holds::none) : std::nullopt;
  Scanned scanned = scanFile(file, buffer, header);
  if (scanned.failure) {
    return std::move(*scanned.failure);
  }
  const std::uint64_t size = file.sizeAtOpen();
  opened.reset();  // closed before the file is read again
  if (scanned.holds) {
    const Holds holds = *scanned.holds;
    const Action action = whatToDo(holds, options);
    if (!rewrites(action)) {
      return {action, {}};
    }
    if (const auto& at = holds == Holds::otherLicence ? replaceAt : addAt) {
      const auto head = layoutWithoutBody(header).head();
      if (std::optional<Outcome> done =
              rewriteLarge(path, listed, buffer, head, io, size, *at, action)) {
        return std::move(*done);
      }
    }
  }
  Buffer whole;
  if (auto err = io.ReadFile(path, whole, ReadMode::regularOnly)) {
    return failed(*err);
  }
  return decideContent(path, whole.view(), header, options, io);
}

}  // namespace

// The whole of one decision task. `buffer` is the worker's, of
// `bufferBytes` when memory allows, whatever the header.
Outcome decideFile(const std::string& path, const FileId& listed,
                   Buffer& buffer, std::string_view header,
                   const Options& options, const ioHandle& io,
                   std::size_t bufferBytes, const StyleRules* styles) {
  std::optional<FileStyle> style;
  if (styles != nullptr) {
    style = styles->table.styleFor(path);
    if (!style) {
      return {Action::NoCommentStyle, {}};  // never opened
    }
  }
  if (buffer.capacity() < 2 * kLongestWord) {
    reserveBuffer(buffer, std::max<std::size_t>(bufferBytes, 2 * kLongestWord));
  }
  Result<std::unique_ptr<FileReader>> opened =
      io.OpenFile(path, ReadMode::regularOnly, listed);
  if (!opened) {
    return failed(opened.error());
  }
  FileReader& file = *opened.value();
  Result<bool> complete = fill(file, buffer);
  if (!complete) {
    return failed(complete.error());
  }
  if (complete.value()) {
    // Closed first: a worker that rewrites holds no other descriptor.
    opened.value().reset();
    if (styles != nullptr) {
      return decideStyledContent(path, buffer.view(), style, *styles, options,
                                 io);
    }
    return decideContent(path, buffer.view(), header, options, io);
  }
  if (styles != nullptr) {
    return decideLargeStyled(path, listed, buffer, opened.value(), style,
                             *styles, options, io);
  }
  return decideLargeUnstyled(path, listed, buffer, opened.value(), header,
                             options, io);
}

}  // namespace quillmark::process
