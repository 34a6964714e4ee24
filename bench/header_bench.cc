/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

// Throughput of the header rules on large contents: the search for the
// header text, the search for the region, and the licence-word test over a
// region that is the whole file. memmem on the same bytes is the yardstick.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "process/process_header.h"
#include "process/text_search.h"

namespace {

using quillmark::process::containsLicenseHeader;
using quillmark::process::containsText;
using quillmark::process::extractHeader;

constexpr std::size_t kKiB = std::size_t{1} << 10;
constexpr std::string_view kNeedle =
    "Copyright 2024 Acme Corp. Licensed under the Apache License 2.0";

// Code-like text that holds neither "*/", the needle, nor either licence
// word, but plenty of their letters. Words that pass the first filter of the
// word search ("connect", "coper") are left out: real code has about one in
// 2 KiB, too few to matter, and a denser mix would measure branch misses.
std::string sourceText(std::size_t size) {
  static constexpr std::string_view kWords[] = {
      "const",  "char",   "int",     "return", "if",     "else",  "static",
      "class",  "public", "std::",   "case",   "nice",   "scene", "copy",
      "print",  "right",  "lice",    "ensure", "census", "x * y", "a / b",
      "// see", "{",      "}",       "(",      ")",      ";",     "cons",
      "cope",   "sense",  "licens_", "/* a"};
  std::string text;
  text.reserve(size + 64);
  std::uint64_t state = 0x9E3779B97F4A7C15u;
  while (text.size() < size) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    text.append(kWords[state % std::size(kWords)]);
    text.push_back(state % 11 == 0 ? '\n' : ' ');
  }
  text.resize(size);
  return text;
}

// Content of `size` bytes; with `tail` written over its last bytes.
std::string content(std::size_t size, std::string_view tail) {
  std::string text = sourceText(size);
  text.replace(size - tail.size(), tail.size(), tail);
  return text;
}

// One content per shape, made on first use; the benchmarks only read it.
const std::string& cached(std::size_t size, std::string_view tail) {
  static std::map<std::pair<std::size_t, std::string>, std::string> store;
  auto [it, made] = store.try_emplace({size, std::string(tail)});
  if (made) {
    it->second = content(size, tail);
  }
  return it->second;
}

std::size_t sizeArg(const benchmark::State& state) {
  return static_cast<std::size_t>(state.range(0)) * kKiB;
}

std::string_view tailFor(bool hit, std::string_view match) {
  return hit ? match : std::string_view(" ");
}

void BM_ContainsText(benchmark::State& state) {
  const bool hit = state.range(1) != 0;
  const std::string& text = cached(sizeArg(state), tailFor(hit, kNeedle));
  for (auto _ : state) {
    benchmark::DoNotOptimize(containsText(text, kNeedle));
  }
  state.SetBytesProcessed(state.iterations() * text.size());
}

void BM_MemmemText(benchmark::State& state) {
  const bool hit = state.range(1) != 0;
  const std::string& text = cached(sizeArg(state), tailFor(hit, kNeedle));
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        memmem(text.data(), text.size(), kNeedle.data(), kNeedle.size()));
  }
  state.SetBytesProcessed(state.iterations() * text.size());
}

// "*/" on the last line when hit, so the region is the whole file.
void BM_ExtractHeader(benchmark::State& state) {
  const bool hit = state.range(1) != 0;
  const std::string& text = cached(sizeArg(state), tailFor(hit, "*/\n"));
  for (auto _ : state) {
    benchmark::DoNotOptimize(extractHeader(text));
  }
  state.SetBytesProcessed(state.iterations() * text.size());
}

void BM_MemmemCommentEnd(benchmark::State& state) {
  const bool hit = state.range(1) != 0;
  const std::string& text = cached(sizeArg(state), tailFor(hit, "*/\n"));
  for (auto _ : state) {
    benchmark::DoNotOptimize(memmem(text.data(), text.size(), "*/", 2));
  }
  state.SetBytesProcessed(state.iterations() * text.size());
}

// The region is always the whole file; the word is on its last line or not.
void BM_ContainsLicenseHeader(benchmark::State& state) {
  const bool hit = state.range(1) != 0;
  const std::string& text =
      cached(sizeArg(state), hit ? "License */\n" : " */\n");
  for (auto _ : state) {
    benchmark::DoNotOptimize(containsLicenseHeader(text));
  }
  state.SetBytesProcessed(state.iterations() * text.size());
}

void sizes(benchmark::internal::Benchmark* b) {
  // A source file's size, one that fills the caches, one far beyond them.
  b->ArgNames({"KiB", "match"});
  for (std::int64_t kib : {16, 1024, 65536}) {
    for (std::int64_t hit : {0, 1}) {
      b->Args({kib, hit});
    }
  }
}

BENCHMARK(BM_ContainsText)->Apply(sizes);
BENCHMARK(BM_MemmemText)->Apply(sizes);
BENCHMARK(BM_ExtractHeader)->Apply(sizes);
BENCHMARK(BM_MemmemCommentEnd)->Apply(sizes);
BENCHMARK(BM_ContainsLicenseHeader)->Apply(sizes);

}  // namespace

BENCHMARK_MAIN();
