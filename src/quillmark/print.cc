/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#include "quillmark/print.h"

#include <array>
#include <cstring>
#include <memory>
#include <string>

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

// Gathers the report's small pieces into large blocks before they reach
// the output: a report over a million files goes out in a few hundred
// writes, not in millions of small appends through the output's interface.
class BlockWriter {
 public:
  explicit BlockWriter(Output& out) : out_(out), block_(new char[kBlock]) {}
  ~BlockWriter() { flush(); }
  BlockWriter(const BlockWriter&) = delete;
  BlockWriter& operator=(const BlockWriter&) = delete;

  void put(std::string_view bytes) {
    if (bytes.size() > kBlock - used_) {
      flush();
      if (bytes.size() >= kBlock) {
        out_.write(bytes);
        return;
      }
    }
    std::memcpy(block_.get() + used_, bytes.data(), bytes.size());
    used_ += bytes.size();
  }

  /// put(open), put(middle), put(close), checking for room once.
  void put3(std::string_view open, std::string_view middle,
            std::string_view close) {
    const std::size_t n = open.size() + middle.size() + close.size();
    if (n > kBlock - used_) {
      put(open);
      put(middle);
      put(close);
      return;
    }
    char* at = block_.get() + used_;
    std::memcpy(at, open.data(), open.size());
    at += open.size();
    std::memcpy(at, middle.data(), middle.size());
    std::memcpy(at + middle.size(), close.data(), close.size());
    used_ += n;
  }

  void flush() {
    if (used_ > 0) {
      out_.write({block_.get(), used_});
      used_ = 0;
    }
  }

 private:
  static constexpr std::size_t kBlock = 256 * 1024;

  Output& out_;
  std::unique_ptr<char[]> block_;
  std::size_t used_ = 0;
};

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

// The file section: for each outcome, its heading and then the path of every
// operation of that outcome, in the order of the operations. It goes over
// the operations once per outcome rather than sorting them into lists: a
// million paths cost no second copy of their references.
template <class Operations>
void printFileSection(const Console& console, const Operations& operations) {
  BlockWriter w(console.out);
  w.put("files:\n");
  const std::size_t size = operations.size();
  for (const FileList& list : fileLists(console.palette)) {
    const ItemFormat format(list.render);
    bool first = true;
    for (std::size_t i = 0; i < size; ++i) {
      // The paths lie in the order of the walk and the operations in the
      // order of arrival, so each path is a miss in the cache: ask for it a
      // few operations ahead, so that the misses overlap.
      constexpr std::size_t kAhead = 16;
      if (i + kAhead < size) {
        const auto& ahead = operations[i + kAhead];
        if (ahead.Action == list.action) {
          __builtin_prefetch(std::string_view(ahead.Path).data());
        }
      }
      const auto& op = operations[i];
      if (op.Action == list.action) {
        if (first) {
          w.put(list.heading);
          first = false;
        }
        format.put(std::string_view(op.Path), w);
      }
    }
  }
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

// The summary or the report, then the warnings, for any list of operations
// with an Action and a Path.
template <class Operations>
void printOperations(bool verbose, const Operations& operations,
                     std::int64_t elapsedMs, const process::Options& options,
                     const Console& console) {
  using process::Action;
  // A value outside the six (only a caller's own Stats can hold one) is
  // counted in none and listed nowhere.
  std::int64_t counts[6] = {};
  for (const auto& op : operations) {
    const auto at = static_cast<unsigned>(op.Action);
    if (at < 6) {
      ++counts[at];
    }
  }
  auto n = [&](Action a) { return counts[static_cast<int>(a)]; };
  if (verbose) {
    printFileSection(console, operations);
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
