/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

// gen_tree: writes a deterministic, seeded source tree for the benchmarks.
//
//   gen_tree OUT_DIR N SEED HEADER_FILE EXT...
//
// N selected files (extensions taken in turn from EXT...) plus about N/10
// files that the tool must not select (other extensions, a different letter
// case, no extension). Sizes follow a log-normal law around 3 KiB clamped to
// 1-64 KiB, with a long tail of rare files up to 1 MiB. The directories hold
// 10-30 files each and nest up to six levels below OUT_DIR.
//
// A third of the selected files start with the header text (trimmed, then a
// blank line, as the tool writes it), a third with some other licence block
// comment, and a third with no licence at all: their leading text up to the
// first "*/" never mentions the two words that mark a licence, so every run
// of the tool's add mode with a header that is not a licence inserts again.
//
// Everything is derived from SEED with our own generator and arithmetic, so
// the same arguments give the same bytes on every machine.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct Rng {
  std::uint64_t state;
  std::uint64_t next() {
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  std::uint64_t below(std::uint64_t n) { return next() % n; }
  std::uint64_t between(std::uint64_t lo, std::uint64_t hi) {
    return lo + below(hi - lo + 1);
  }
  double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
  // Irwin-Hall: close enough to a standard normal, and plain arithmetic.
  double normal() {
    double s = 0;
    for (int i = 0; i < 12; ++i)
      s += unit();
    return s - 6.0;
  }
};

[[noreturn]] void die(const char* what, const std::string& path) {
  std::fprintf(stderr, "gen_tree: %s %s: %s\n", what, path.c_str(),
               std::strerror(errno));
  std::exit(1);
}

void writeFile(const std::string& path, std::string_view a,
               std::string_view b) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0)
    die("open", path);
  for (std::string_view part : {a, b}) {
    while (!part.empty()) {
      ssize_t n = ::write(fd, part.data(), part.size());
      if (n < 0) {
        if (errno == EINTR)
          continue;
        die("write", path);
      }
      part.remove_prefix(static_cast<std::size_t>(n));
    }
  }
  ::close(fd);
}

std::string trim(std::string_view s) {
  auto ws = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' ||
           c == '\f';
  };
  while (!s.empty() && ws(s.front()))
    s.remove_prefix(1);
  while (!s.empty() && ws(s.back()))
    s.remove_suffix(1);
  return std::string(s);
}

constexpr std::array<const char*, 40> kWords = {
    "buffer", "count",  "index",  "node",   "entry", "queue",  "state",
    "value",  "result", "length", "offset", "table", "cache",  "device",
    "driver", "packet", "socket", "stream", "token", "parser", "handle",
    "config", "list",   "map",    "page",   "block", "frame",  "slot",
    "chunk",  "region", "limit",  "flags",  "mode",  "event",  "timer",
    "lock",   "ring",   "span",   "key",    "item"};

constexpr std::array<const char*, 8> kTypes = {
    "int",           "unsigned",     "size_t", "uint32_t",
    "struct item *", "const char *", "long",   "bool"};

// One line of C-like text, newline included. Comments appear now and then so
// that the first "*/" of a file usually sits somewhere in its first lines.
std::string makeLine(Rng& rng) {
  auto w = [&] { return std::string(kWords[rng.below(kWords.size())]); };
  auto t = [&] { return std::string(kTypes[rng.below(kTypes.size())]); };
  std::string indent(rng.below(4) * 4, ' ');
  switch (rng.below(12)) {
    case 0:
      return indent + "/* " + w() + " " + w() + " of the " + w() + " */\n";
    case 1:
      return indent + "// " + w() + ": keep the " + w() + " " + w() + "\n";
    case 2:
      return "static " + t() + " " + w() + "_" + w() + "(" + t() + " " + w() +
             ", " + t() + " " + w() + ")\n{\n";
    case 3:
      return indent + "if (" + w() + "->" + w() + " > " +
             std::to_string(rng.below(4096)) + ")\n" + indent + "    return " +
             w() + "_" + w() + "(" + w() + ");\n";
    case 4:
      return indent + "for (" + t() + " i = 0; i < " + w() + "_" + w() +
             "; ++i)\n" + indent + "    " + w() + "[i] = " + w() + "[i];\n";
    case 5:
      return "}\n\n";
    case 6:
      return "#include \"" + w() + "/" + w() + ".h\"\n";
    case 7:
      return "#define " + w() + "_" + w() + " " +
             std::to_string(rng.below(1 << 16)) + "\n";
    default:
      return indent + w() + "->" + w() + " = " + w() + "_" + w() + "(" + w() +
             ", " + std::to_string(rng.below(100)) + ");\n";
  }
}

constexpr std::array<const char*, 6> kHolders = {
    "Northwind Systems", "Kestrel Labs", "The Harbor Project Authors",
    "Ada Lindqvist",     "Bluefin Inc.", "Orchard Software Foundation"};

std::string otherLicence(Rng& rng) {
  std::string year = std::to_string(1995 + rng.below(30));
  std::string holder = kHolders[rng.below(kHolders.size())];
  switch (rng.below(4)) {
    case 0:
      return "/*\n * Copyright (c) " + year + " " + holder +
             "\n *\n * Permission is hereby granted, free of charge, to any "
             "person obtaining a copy\n * of this software, to deal in the "
             "Software without restriction.\n */\n\n";
    case 1:
      return "// SPDX-License-Identifier: GPL-2.0-only\n/*\n * " + holder +
             " driver core.\n *\n * Copyright (C) " + year + " " + holder +
             "\n */\n\n";
    case 2:
      return "/* Copyright " + year + " " + holder +
             ". All rights reserved.\n * Use of this source code is governed "
             "by a BSD-style license. */\n\n";
    default:
      return "/*\n * Licensed under the Apache License, Version 2.0 (the "
             "\"License\");\n * you may not use this file except in "
             "compliance with the License.\n * (C) " +
             year + " " + holder + "\n */\n\n";
  }
}

std::size_t drawSize(Rng& rng) {
  if (rng.below(1000) < 5)  // the long tail: 64 KiB to 1 MiB, log-uniform
    return static_cast<std::size_t>(65536.0 * std::exp2(4.0 * rng.unit()));
  double s = 3072.0 * std::exp(0.9 * rng.normal());
  if (s < 1024)
    s = 1024 + rng.below(512);
  if (s > 65536)
    s = 65536 - rng.below(4096);
  return static_cast<std::size_t>(s);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 6) {
    std::fprintf(stderr,
                 "usage: gen_tree OUT_DIR N SEED HEADER_FILE EXT...\n"
                 "  EXT without the dot, e.g.: gen_tree /tmp/t 100000 1 "
                 "header.txt c h\n");
    return 2;
  }
  const std::string root = argv[1];
  const std::uint64_t n = std::strtoull(argv[2], nullptr, 10);
  Rng rng{std::strtoull(argv[3], nullptr, 10) * 0x2545f4914f6cdd1dULL + 1};
  std::string header;
  {
    FILE* f = std::fopen(argv[4], "rb");
    if (!f)
      die("open", argv[4]);
    char buf[65536];
    std::size_t k;
    while ((k = std::fread(buf, 1, sizeof buf, f)) > 0)
      header.append(buf, k);
    std::fclose(f);
  }
  const std::string headerBlock = trim(header) + "\n\n";
  std::vector<std::string> exts;
  for (int i = 5; i < argc; ++i)
    exts.emplace_back(argv[i]);
  // Never selected: other extensions, the selected ones in upper case, a
  // double extension ending elsewhere, and names without any.
  std::vector<std::string> others = {".txt",  ".md",   ".py",
                                     ".json", ".orig", ""};
  for (const auto& e : exts) {
    std::string up = "." + e;
    for (auto& c : up)
      c = static_cast<char>(std::toupper(c));
    if (up != "." + e)
      others.push_back(up);
  }

  if (::mkdir(root.c_str(), 0755) != 0 && errno != EEXIST)
    die("mkdir", root);

  // A pool of lines to assemble bodies from: cheap to draw, varied enough.
  std::vector<std::string> lines;
  for (int i = 0; i < 8192; ++i)
    lines.push_back(makeLine(rng));

  // Directories, breadth first: fan-out drawn around the size that reaches
  // the wanted count within six levels.
  const std::uint64_t wantDirs = n / 20 + 1;
  const double fan = std::max(2.0, std::pow(double(wantDirs), 1.0 / 5.0));
  struct Dir {
    std::string path;
    int depth;
  };
  std::vector<Dir> dirs = {{root, 0}};
  for (std::size_t i = 0; i < dirs.size() && dirs.size() < wantDirs; ++i) {
    if (dirs[i].depth >= 6)
      continue;
    std::uint64_t k = rng.between(1, static_cast<std::uint64_t>(2 * fan));
    for (std::uint64_t j = 0; j < k && dirs.size() < wantDirs; ++j) {
      std::string name = std::string(kWords[rng.below(kWords.size())]) + "_" +
                         std::to_string(j);
      dirs.push_back({dirs[i].path + "/" + name, dirs[i].depth + 1});
      if (::mkdir(dirs.back().path.c_str(), 0755) != 0 && errno != EEXIST)
        die("mkdir", dirs.back().path);
    }
  }

  std::uint64_t made = 0, madeOther = 0, bytes = 0;
  std::uint64_t kinds[3] = {0, 0, 0};
  std::string body;
  for (std::size_t pass = 0; made < n; ++pass) {
    for (std::size_t d = 0; d < dirs.size() && made < n; ++d) {
      std::uint64_t k = rng.between(10, 30);
      for (std::uint64_t j = 0; j < k && made < n; ++j) {
        const bool other = rng.below(11) == 0;
        std::string prefix;
        int kind = static_cast<int>(rng.below(3));
        if (!other) {
          if (kind == 0)
            prefix = headerBlock;
          if (kind == 1)
            prefix = otherLicence(rng);
        }
        std::size_t size = drawSize(rng);
        body.clear();
        while (prefix.size() + body.size() < size)
          body += lines[rng.below(lines.size())];
        std::string name = std::string(kWords[rng.below(kWords.size())]) + "_" +
                           std::to_string(pass) + "_" + std::to_string(j);
        name += other ? others[rng.below(others.size())]
                      : "." + exts[rng.below(exts.size())];
        writeFile(dirs[d].path + "/" + name, prefix, body);
        bytes += prefix.size() + body.size();
        if (other) {
          ++madeOther;
        } else {
          ++made;
          ++kinds[kind];
        }
      }
    }
  }
  std::printf(
      "%llu selected files (%llu with the header, %llu other licence, %llu "
      "none), %llu others, %zu directories, %llu bytes\n",
      static_cast<unsigned long long>(made),
      static_cast<unsigned long long>(kinds[0]),
      static_cast<unsigned long long>(kinds[1]),
      static_cast<unsigned long long>(kinds[2]),
      static_cast<unsigned long long>(madeOther), dirs.size(),
      static_cast<unsigned long long>(bytes));
  return 0;
}
