/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string_view>

namespace quillmark::testing {

// An exact-size heap copy, so that the sanitizers catch any read past the end.
class Exact {
 public:
  explicit Exact(std::string_view s)
      : size_(s.size()), data_(std::make_unique<char[]>(s.size())) {
    std::copy(s.begin(), s.end(), data_.get());
  }
  std::string_view view() const { return {data_.get(), size_}; }

 private:
  std::size_t size_;
  std::unique_ptr<char[]> data_;
};

}  // namespace quillmark::testing
