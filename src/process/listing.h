/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#pragma once

// Directory listing: the sorted names of one directory, and entry types.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "process/types.h"

namespace quillmark::process {

/// The type of an entry from its mode bits.
EntryType typeOfMode(mode_t mode);

/// The type a directory listing reports; nothing when it does not know.
std::optional<EntryType> typeOfDirent(unsigned char dtype);

/// The names of one directory, sorted: one block of NUL-terminated names and
/// an index into it, so that a directory costs two allocations, not one per
/// name, and the storage is reused from directory to directory.
struct Listing {
  struct Entry {
    std::uint32_t offset;
    std::uint32_t length;
    unsigned char dtype;
    std::uint64_t ino;  // as the listing gives it
  };
  std::vector<char> names;
  std::vector<Entry> entries;

  void clear() {
    names.clear();
    entries.clear();
  }
  const char* name(const Entry& e) const { return names.data() + e.offset; }
  /// Adds a name, unless it is empty, "." or "..".
  void add(const char* name, std::size_t length, unsigned char dtype,
           std::uint64_t ino);
  /// Sorts the entries in ascending byte order of their names.
  void sort();
};

/// Reads all names of the directory open at `fd` into `out`, sorted in
/// ascending byte order. Leaves `fd` open and usable as the base of *at
/// calls. `buffer` is scratch space kept between calls.
/// Errors: "readdirent NAME: REASON", naming `name`.
std::optional<Error> readDirectory(int fd, Listing& out,
                                   std::unique_ptr<char[]>& buffer,
                                   std::string_view name);

}  // namespace quillmark::process
