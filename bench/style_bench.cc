/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

// The judgement of one 16 KiB file in its comment style, as quillmark-check
// makes it for every selected file: in a C file (block and // lines), a
// Python file (# lines) and an XML file (<!-- -->), with the header at the
// top, with another licence comment there, and with neither. The search
// for the plain header text, as the check makes it today, is the yardstick.
// The "allocs" counter is the allocations per judgement: 0 on every path.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>

#include "process/comment_style.h"
#include "process/style_recognition.h"
#include "process/text_search.h"

namespace {

std::atomic<std::uint64_t> allocations{0};

}  // namespace

void* operator new(std::size_t n) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n == 0 ? 1 : n)) {
    return p;
  }
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

namespace qp = quillmark::process;

constexpr std::size_t kFileSize = std::size_t{16} << 10;
constexpr std::string_view kHeaderFile =
    "Copyright 2024 Acme Corp.\n\nLicensed under the Apache License, "
    "Version 2.0.\n";

// Code-like lines with comments of the family's kind, none of them the
// header or a licence.
std::string codeText(std::size_t size, std::string_view comment) {
  static constexpr std::string_view kWords[] = {
      "const", "int",  "return", "if",    "else",  "static", "copy",
      "right", "lice", "sense",  "x * y", "a / b", "{",      "}",
      "(",     ")",    ";",      "Acme",  "2024",  "Corp",   "under"};
  std::string text;
  text.reserve(size + 64);
  std::uint64_t state = 0x9E3779B97F4A7C15u;
  while (text.size() < size) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    if (state % 23 == 0) {
      text.append(comment).append(" see the notes\n");
    }
    text.append(kWords[state % std::size(kWords)]);
    text.push_back(state % 11 == 0 ? '\n' : ' ');
  }
  text.resize(size);
  return text;
}

struct Shape {
  std::string_view path;
  std::string_view comment;  // a line comment of the code
  std::string_view other;    // another licence comment
};

constexpr Shape kShapes[] = {
    {"src/a.c", "// ", "/*\n * Copyright (c) 2019 Other Inc.\n */\n"},
    {"tools/a.py", "# ", "# Copyright (c) 2019 Other Inc.\n"},
    {"conf/a.xml", "<!-- -->", "<!-- Copyright (c) 2019 Other Inc. -->\n"},
};

enum Top { kHeader, kOther, kNone };

void BM_JudgeContent(benchmark::State& state) {
  const Shape& shape = kShapes[state.range(0)];
  const qp::HeaderText header = qp::headerText(kHeaderFile);
  const qp::HeaderForms forms(header);
  const qp::FileStyle style = *qp::StyleTable().styleFor(shape.path);
  std::string content;
  switch (state.range(1)) {
    case kHeader:
      content = forms.insertion(style.family, qp::LineEnd::lf).value();
      break;
    case kOther:
      content = std::string(shape.other) + "\n";
      break;
    default:
      break;
  }
  content += codeText(kFileSize - content.size(), shape.comment);
  const std::uint64_t before = allocations.load();
  for (auto _ : state) {
    benchmark::DoNotOptimize(qp::judgeContent(content, style, forms));
  }
  state.counters["allocs"] =
      benchmark::Counter(static_cast<double>(allocations.load() - before),
                         benchmark::Counter::kAvgIterations);
  state.SetBytesProcessed(state.iterations() *
                          static_cast<std::int64_t>(content.size()));
  state.SetLabel(std::string(shape.path) +
                 (state.range(1) == kHeader  ? " header"
                  : state.range(1) == kOther ? " other"
                                             : " none"));
}

// Today's check: the trimmed header text anywhere in the file.
void BM_PlainHeaderSearch(benchmark::State& state) {
  const std::string needle =
      "/*\n * Copyright 2024 Acme Corp.\n *\n * Licensed under the Apache "
      "License, Version 2.0.\n */";
  const std::string content = codeText(kFileSize, "// ");
  for (auto _ : state) {
    benchmark::DoNotOptimize(qp::containsText(content, needle));
  }
  state.SetBytesProcessed(state.iterations() *
                          static_cast<std::int64_t>(content.size()));
}

// The style lookup made for every selected path.
void BM_StyleFor(benchmark::State& state) {
  static constexpr std::string_view kLookups[] = {
      "drivers/net/ethernet/intel/e1000/e1000_main.c",
      "include/linux/sched.h",
      "tools/perf/scripts/python/sched.py",
      "Documentation/Makefile",
      "a/b/CMakeLists.txt",
      "web/app.tsx",
      "LICENSE",
      "notes.txt"};
  const qp::StyleTable table;
  const std::uint64_t before = allocations.load();
  for (auto _ : state) {
    for (std::string_view path : kLookups) {
      benchmark::DoNotOptimize(table.styleFor(path));
    }
  }
  state.counters["allocs"] =
      benchmark::Counter(static_cast<double>(allocations.load() - before),
                         benchmark::Counter::kAvgIterations);
  state.SetItemsProcessed(state.iterations() *
                          static_cast<std::int64_t>(std::size(kLookups)));
}

BENCHMARK(BM_JudgeContent)->ArgsProduct({{0, 1, 2}, {kHeader, kOther, kNone}});
BENCHMARK(BM_PlainHeaderSearch);
BENCHMARK(BM_StyleFor);

}  // namespace

BENCHMARK_MAIN();
