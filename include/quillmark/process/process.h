/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#pragma once

// The engine's public surface: the options of a run, its outcome, and Files,
// which runs once over the disk.

#include <quillmark/process/error.h>

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmark::process {

/// A list of paths read where its caller holds it (git's output, a file read
/// whole), given to a run one path at a time. Asked by one thread of the
/// run at a time, and only while the run lasts.
class ListedSource {
 public:
  virtual ~ListedSource() = default;
  /// The next path of the list, or nothing once it has ended. The view need
  /// stay valid only until the next call: the run keeps a copy of the path.
  virtual std::optional<std::string_view> next() = 0;
};

/// The options of one run. Read by the walk and every task; never changed.
struct Options {
  bool Add = false;
  bool Replace = false;
  std::string Path;
  std::string LicensePath;
  /// The header file's bytes when the caller has read them already (from a
  /// descriptor it judged): used in place of reading LicensePath, which then
  /// only names the file in messages.
  std::optional<std::string> LicenseBytes;
  std::vector<std::string> Extensions;   // each with its leading "."
  std::vector<std::string> IgnorePaths;  // no empty entry
  /// Fail the run when the header holds no text once trimmed: such a header
  /// is held by every file. The companions set it; the fixed command line
  /// takes an empty header as held by every file.
  bool RefuseBlankHeader = false;

  /// Judge each file in the comment style of its type (the companions):
  /// the header file's text is looked for rendered in every style the type
  /// accepts, and files that cannot take it are left alone with an outcome
  /// of their own. A header file with no text fails the run, as with
  /// RefuseBlankHeader, and so does one whose text would break the files it
  /// went into (not UTF-8, UTF-16 among them; a line end of CR alone, or LF
  /// and CR LF both; U+0085, U+2028, U+2029, a control character but tab or
  /// a bidirectional control). Off, the fixed command line's rules hold.
  bool Styles = false;
  /// With Styles: "TYPE=STYLE" overrides of the style table, in order.
  std::vector<std::string> StyleOverrides;
  /// With Styles: file names selected as a whole ("Dockerfile"), beside
  /// Extensions; compared without regard to ASCII case.
  std::vector<std::string> FileNames;
  /// With Styles: every file of a type that has a comment style is
  /// selected, whatever Extensions and FileNames hold.
  bool AllTypes = false;
  /// With Styles: the years of the header's copyright lines are looked for
  /// as written. Off, each years run of them ("2019", "2019-2024", "2019,
  /// 2021") stands for any years run in a file.
  bool ExactYear = false;
  /// With Styles: the current year of the run (0 for none). A header written
  /// carries it in place of the header's years; a replaced one carries the
  /// years of what it replaces, brought up to it.
  int Year = 0;
  /// With Styles and Year: a file that holds the header with years that end
  /// before Year is YearOutOfDate. Off, any years pass.
  bool CheckYear = false;

  /// Judge the files of ListedFiles in place of walking Path: each path as
  /// the caller names it (from the working directory, or absolute), judged
  /// by the same rules as a walked entry and looked at without following a
  /// link. Where a path lies against Path is compared by location, however
  /// either is written, and what is beneath it is opened beneath Path, a
  /// link followed only to a regular file in the tree. A path that is not
  /// beneath Path fails on its own and is never opened; so does one that
  /// names nothing, unless SkipMissingFiles.
  bool FilesListed = false;
  std::vector<std::string> ListedFiles;
  /// With FilesListed, in place of ListedFiles when set: the paths as the
  /// source gives them, one at a time, each named ListedPrefix followed by
  /// it. A list of a million paths is then held once, where the caller
  /// holds it, and the first path is handed out before the last is found.
  /// The run that asks the source uses it up: a second run needs another.
  std::shared_ptr<ListedSource> ListedFrom;
  std::string ListedPrefix;
  /// With ListedFrom: the caller's word that ListedPrefix names Path, that
  /// the source gives paths relative to it in ascending byte order (as git
  /// lists its index), and that each view it gives stays valid as long as
  /// the source. The run then walks Path, going only where a listed path
  /// lies, and looks up on its own only a listed path the walk does not
  /// reach; what it reports is the same. A list found out of order is
  /// looked up path by path.
  bool ListedSorted = false;
  /// With FilesListed: a listed path that names nothing is left out.
  bool SkipMissingFiles = false;

  /// With Styles: whose a licence header is. A file's first comment that is
  /// a licence header is ours in another version when every holder it names
  /// is one of the header's or of Holders, or when it holds the text of one
  /// of OldHeaders (header files, read as the header file is); Replace
  /// replaces only such a header. Spdx, when given, names the header's
  /// licence in place of the header's own SPDX line: a file whose first
  /// comment carries that identifier, and no holder but ours, holds the
  /// header.
  std::vector<std::string> Holders;
  std::vector<std::string> OldHeaders;
  /// Empty, or one per OldHeaders: the bytes of that file when the caller
  /// has read them already, used in place of reading its path.
  std::vector<std::optional<std::string>> OldHeaderBytes;
  std::string Spdx;
};

/// The outcome for one counted entry.
enum class Action : int {
  SkippedAdd = 0,
  SkippedReplace = 1,
  LicenseOk = 2,
  LicenseAdded = 3,
  LicenseReplaced = 4,
  OperationError = 5,
  // Only with Options::Styles: files left alone, and why.
  NoCommentStyle = 6,     // no comment style for the file's type
  Generated = 7,          // a generated file
  PhpNotOpened = 8,       // a PHP file that does not begin with <?php
  HeaderNotHoldable = 9,  // lacks the header, whose text its style cannot hold
  YearOutOfDate = 10,     // holds the header, its years end before the year
  ForeignLicense = 11,    // another holder's licence header: never replaced
  CommentOnFirstLine = 12,  // a comment opens on a line that stays first
};

struct Operation {
  process::Action Action = process::Action::OperationError;
  std::string Path;
};

/// Why one operation failed: the index in Stats::Operations of an
/// OperationError, and the text of the error behind it ("open PATH: ...",
/// "failed opening file: ...", the walk's listing error, "not a regular
/// file", ...).
struct Failure {
  std::size_t Operation = 0;
  std::string Reason;
};

/// Whose the licence header of one operation's file is (Options::Styles
/// only): the index in Stats::Operations of a file whose first comment was
/// read as a licence header, the holders that comment names (in order, each
/// once) and its SPDX identifier (empty: none).
struct HeaderOwner {
  std::size_t Operation = 0;
  std::vector<std::string> Holders;
  std::string Spdx;
};

struct Stats {
  std::vector<process::Operation> Operations;  // in order of arrival
  std::int64_t ElapsedMs = 0;
  /// One entry per OperationError in Operations, in the same order; nothing
  /// for the operations that did not fail.
  std::vector<Failure> Failures;
  /// One entry per operation whose first comment was read as a licence
  /// header, in the order of Operations; nothing for the others.
  std::vector<HeaderOwner> Owners;
};

/// What Stats holds, held compactly for a run over many files: the paths
/// lie in a few large blocks instead of a string each, and an operation
/// takes 16 bytes beside its path's bytes. Operations, order and failures
/// are those that Stats would hold; the paths live as long as this record.
class CompactStats {
  struct Record;

 public:
  /// One operation, its path pointing into the record.
  struct Entry {
    process::Action Action;
    std::string_view Path;
  };

  class Iterator {
   public:
    // Entries are made on the fly: a forward range, but no reference to
    // hand out, so an input iterator to the older algorithms.
    using iterator_concept = std::forward_iterator_tag;
    using iterator_category = std::input_iterator_tag;
    using value_type = Entry;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = Entry;

    Iterator() = default;
    Entry operator*() const { return at_->entry(); }
    Iterator& operator++() {
      ++at_;
      return *this;
    }
    Iterator operator++(int) {
      Iterator before = *this;
      ++at_;
      return before;
    }
    bool operator==(const Iterator&) const = default;

   private:
    friend class CompactStats;
    explicit Iterator(const Record* at) : at_(at) {}
    const Record* at_ = nullptr;
  };

  CompactStats();
  ~CompactStats();
  CompactStats(CompactStats&&) noexcept;
  CompactStats& operator=(CompactStats&&) noexcept;

  /// The number of operations, one per counted entry.
  std::size_t size() const { return records_.size(); }
  bool empty() const { return records_.empty(); }
  Entry operator[](std::size_t i) const { return records_[i].entry(); }
  Iterator begin() const { return Iterator(records_.data()); }
  Iterator end() const { return Iterator(records_.data() + records_.size()); }

  std::int64_t ElapsedMs = 0;
  /// As in Stats: one entry per OperationError, its index among the
  /// operations.
  std::vector<Failure> Failures;
  /// As in Stats: whose each licence header read is.
  std::vector<HeaderOwner> Owners;

  /// The same run as a Stats, each path in a string of its own.
  Stats toStats() const;

 private:
  friend class CompactStatsBuilder;  // the engine's side, which fills it
  friend class PathArena;            // and where its paths are kept

  struct Record {
    const char* path;
    std::uint32_t size;
    process::Action action;
    Entry entry() const { return Entry{action, std::string_view(path, size)}; }
  };

  struct FreeBlock {
    void operator()(char* block) const noexcept;
  };

  std::vector<Record> records_;
  // Where the paths' bytes lie; the records point into them.
  std::vector<std::unique_ptr<char, FreeBlock>> blocks_;
};

/// Runs over the disk: the Stats of the run, or the error of reading the
/// header file ("open PATH: REASON", "read PATH: REASON", "read PATH: file
/// too large" past 256 MiB, "PATH: the license header file holds no text"
/// with RefuseBlankHeader, "PATH:LINE: the license header file ..." for a
/// text Styles refuses) or of a style override ("--style css=line: ..."),
/// in which case no file is looked at.
Result<Stats> Files(const Options& options);

/// Files, its outcome held compactly: for callers that walk large trees.
Result<CompactStats> FilesCompact(const Options& options);

}  // namespace quillmark::process
