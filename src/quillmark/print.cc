/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#include "quillmark/print.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "process/budget.h"
#include "quillmark/in_order.h"

namespace quillmark {

const Console& processConsole() {
  static const Console console{standardOutput(), startupPalette()};
  return console;
}

void printWarnings(std::int64_t skippedReplaces, std::int64_t skippedAdds,
                   std::int64_t errors, const Console& console) {
  const Renderer& style = console.palette.warningStyle;
  if (skippedAdds > 0) {
    console.out.write(style(
        "[!] " + std::to_string(skippedAdds) +
        " files had no license but were not changed as the -a (add) option "
        "was not supplied.\n"));
  }
  if (skippedReplaces > 0) {
    console.out.write(
        style("[!] " + std::to_string(skippedReplaces) +
              " files had a different license but were not changed as the -r "
              "(replace) option was not supplied.\n"));
  }
  if (errors > 0) {
    console.out.write(
        style("[!] There where " + std::to_string(errors) + " errors.\n"));
  }
}

namespace {

// Items are written piece by piece into the output's buffer: a report over
// a million files makes no string per line.
void printItem(std::string_view value, const Renderer& render, Output& out) {
  out.write("    - ");
  render.renderTo(value, out);
  out.write("\n");
}

template <class Strings>
void printList(std::string_view heading, const Strings& values,
               const Renderer& render, Output& out) {
  if (values.empty()) {
    return;
  }
  out.write(heading);
  for (std::string_view value : values) {
    printItem(value, render, out);
  }
}

void printKeyValue(std::string_view key, std::string_view renderedValue,
                   Output& out) {
  std::string line(key);
  line += renderedValue;
  line += '\n';
  out.write(line);
}

void printTotal(std::string_view key, std::int64_t n, const Renderer& render,
                Output& out) {
  if (n > 0) {
    printKeyValue(key, render(std::to_string(n) + " files"), out);
  }
}

// How the items of one list are written: the path between an opening and a
// closing that carry the colour, coloured as Renderer::renderTo would
// colour it.
class ItemFormat {
 public:
  explicit ItemFormat(const Renderer& render) : colour_(render.colour()) {
    if (colour_) {
      open_ += "\x1b[";
      open_ += render.code();
      open_ += 'm';
      close_ = "\x1b[0m";
    }
    close_ += '\n';
  }

  /// Calls put3(open, path, close) on `to`, the path stripped of colour
  /// sequences when colour is off.
  template <class To>
  void put(std::string_view path, To& to) const {
    if (colour_ || path.find('\x1b') == std::string_view::npos) {
      to.put3(open_, path, close_);
    } else {
      to.put3(open_, stripSgr(path), close_);
    }
  }

 private:
  bool colour_;
  std::string open_ = "    - ";
  std::string close_;
};

struct FileList {
  std::string_view heading;
  const Renderer& render;
  process::Action action;
};

// The six lists of the file section, in the order they are printed.
std::array<FileList, 6> fileLists(const Palette& p) {
  using process::Action;
  return {{
      {"  license_ok:\n", p.okRender, Action::LicenseOk},
      {"  license_replaced:\n", p.warningRender, Action::LicenseReplaced},
      {"  license_added:\n", p.errorRender, Action::LicenseAdded},
      {"  skipped_add:\n", p.errorRender, Action::SkippedAdd},
      {"  skipped_replace:\n", p.errorRender, Action::SkippedReplace},
      {"  errors:\n", p.errorRender, Action::OperationError},
  }};
}

}  // namespace

void printProcessOptions(const process::Options& options,
                         const Console& console) {
  const Renderer& info = console.palette.infoRender;
  Output& out = console.out;
  out.write("options:\n");
  printKeyValue("  project_path: ", info(options.Path), out);
  printList("  ignore_paths:\n", options.IgnorePaths, info, out);
  out.write("  extensions:\n");
  for (const std::string& extension : options.Extensions) {
    printItem(extension, info, out);
  }
  out.write("  flags:\n");
  if (options.Add) {
    printItem("add", info, out);
  }
  if (options.Replace) {
    printItem("replace", info, out);
  }
  printKeyValue("  license_header: ", info(options.LicensePath), out);
}

void printTotals(std::int64_t licensesOk, std::int64_t licensesReplaced,
                 std::int64_t licensesAdded, std::int64_t skippedReplaces,
                 std::int64_t skippedAdds, std::int64_t errors,
                 std::int64_t elapsedMs, const Console& console) {
  const Palette& p = console.palette;
  Output& out = console.out;
  out.write("totals:\n");
  printTotal("  license_ok: ", licensesOk, p.okRender, out);
  printTotal("  license_replaced: ", licensesReplaced, p.warningRender, out);
  printTotal("  license_added: ", licensesAdded, p.errorRender, out);
  printTotal("  skipped_add: ", skippedAdds, p.errorRender, out);
  printTotal("  skipped_replace: ", skippedReplaces, p.errorRender, out);
  printTotal("  error: ", errors, p.errorRender, out);
  printKeyValue(
      "  elapsed_time: ", p.infoRender(std::to_string(elapsedMs) + "ms"), out);
}

namespace {

// Appends what an ItemFormat puts to a string.
struct StringSink {
  std::string& text;
  void put3(std::string_view open, std::string_view middle,
            std::string_view close) {
    text.append(open).append(middle).append(close);
  }
};

// The file section is made in pieces of about this many bytes, each the
// items of one list among one range of operations.
constexpr std::size_t kPieceBytes = 1024 * 1024;
// What an item adds to its path, colour sequences included, at most.
constexpr std::size_t kItemBytes = 32;
// A report whose paths take this many bytes is made on several threads
// while this one writes it: a report over a million files is written in
// about the time the kernel takes to take its bytes, not in that time and
// the time to make them.
constexpr std::size_t kThreadedBytes = 4 * 1024 * 1024;
constexpr unsigned kMaxReportThreads = 8;

// The file section of the report for these operations, of which `counts`
// have each outcome, cut into ranges at `cuts` (from 0 to their number).
template <class Operations>
void printFileSectionInPieces(const Console& console,
                              const Operations& operations,
                              const std::int64_t (&counts)[6],
                              const std::vector<std::size_t>& cuts,
                              unsigned threads) {
  console.out.write("files:\n");
  std::array<const FileList*, 6> lists{};
  std::array<std::optional<ItemFormat>, 6> formats;
  const std::array<FileList, 6> all = fileLists(console.palette);
  std::size_t listed = 0;
  for (const FileList& list : all) {
    if (counts[static_cast<int>(list.action)] > 0) {
      formats[listed].emplace(list.render);
      lists[listed++] = &list;
    }
  }
  const std::size_t ranges = cuts.size() - 1;
  auto make = [&](std::size_t piece, std::string& out) {
    const std::size_t at = piece / ranges;
    const std::size_t range = piece % ranges;
    const process::Action action = lists[at]->action;
    const ItemFormat& format = *formats[at];
    if (range == 0) {
      out += lists[at]->heading;
    }
    StringSink sink{out};
    // The paths lie in the order of the walk and the operations in the
    // order of arrival, so each path is a miss in the cache: ask for it a
    // few operations ahead, so that the misses overlap.
    constexpr std::size_t kAhead = 16;
    const std::size_t end = cuts[range + 1];
    for (std::size_t i = cuts[range]; i < end; ++i) {
      if (i + kAhead < end) {
        const auto& ahead = operations[i + kAhead];
        if (ahead.Action == action) {
          __builtin_prefetch(std::string_view(ahead.Path).data());
        }
      }
      const auto& op = operations[i];
      if (op.Action == action) {
        format.put(std::string_view(op.Path), sink);
      }
    }
  };
  makeInOrder(listed * ranges, threads, threads + 2, make,
              [&](std::string_view piece) { console.out.write(piece); });
}

// The summary or the report, then the warnings, for any list of operations
// with an Action and a Path. The file section goes over the operations once
// per outcome rather than sorting them into lists: a million paths cost no
// second copy of their references.
template <class Operations>
void printOperations(bool verbose, const Operations& operations,
                     std::int64_t elapsedMs, const process::Options& options,
                     const Console& console) {
  using process::Action;
  // A value outside the six (only a caller's own Stats can hold one) is
  // counted in none and listed nowhere.
  std::int64_t counts[6] = {};
  std::vector<std::size_t> cuts{0};
  std::size_t bytes = 0;
  std::size_t piece = 0;
  const std::size_t size = operations.size();
  for (std::size_t i = 0; i < size; ++i) {
    const auto& op = operations[i];
    const auto at = static_cast<unsigned>(op.Action);
    if (at < 6) {
      ++counts[at];
    }
    if (verbose) {
      // The size is held beside the path: reading it touches no path.
      const std::size_t n = std::string_view(op.Path).size() + kItemBytes;
      bytes += n;
      piece += n;
      if (piece >= kPieceBytes) {
        cuts.push_back(i + 1);
        piece = 0;
      }
    }
  }
  if (cuts.back() != size) {
    cuts.push_back(size);
  }
  auto n = [&](Action a) { return counts[static_cast<int>(a)]; };
  if (verbose) {
    // One CPU: a thread of the report's own would only take turns with
    // this one.
    const std::size_t cpus = process::usableCpus();
    const unsigned threads = bytes < kThreadedBytes || cpus < 2
                                 ? 0
                                 : static_cast<unsigned>(std::min<std::size_t>(
                                       cpus, kMaxReportThreads));
    printFileSectionInPieces(console, operations, counts, cuts, threads);
    printProcessOptions(options, console);
    printTotals(n(Action::LicenseOk), n(Action::LicenseReplaced),
                n(Action::LicenseAdded), n(Action::SkippedReplace),
                n(Action::SkippedAdd), n(Action::OperationError), elapsedMs,
                console);
  } else {
    const Palette& p = console.palette;
    console.out.write(
        p.okRender(std::to_string(n(Action::LicenseOk))) + " licenses ok, " +
        p.warningRender(std::to_string(n(Action::LicenseReplaced))) +
        " licenses replaced, " +
        p.errorRender(std::to_string(n(Action::LicenseAdded))) +
        " licenses added\n");
  }
  printWarnings(n(Action::SkippedReplace), n(Action::SkippedAdd),
                n(Action::OperationError), console);
}

}  // namespace

void printStats(bool verbose, const process::Stats& stats,
                const process::Options& options, const Console& console) {
  printOperations(verbose, stats.Operations, stats.ElapsedMs, options, console);
}

void printStats(bool verbose, const process::CompactStats& stats,
                const process::Options& options, const Console& console) {
  printOperations(verbose, stats, stats.ElapsedMs, options, console);
}

}  // namespace quillmark
