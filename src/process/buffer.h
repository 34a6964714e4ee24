/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <string>
#include <string_view>

namespace quillmark::process {

/// A growable byte buffer for file content. Unlike std::string it grows
/// without zero-filling, so one buffer can be reused for file after file.
///
/// Its bytes start on a page boundary. A large allocation otherwise starts
/// just past one (the allocator's header), and the kernel's copy of a file's
/// pages into such a buffer ran about four times slower where we measured,
/// most likely because each load of a page then meets the store made just
/// before it at the same offset of a page. Reading was a fifth of a check's
/// time.
class Buffer {
 public:
  static constexpr std::size_t kAlign = 4096;
  Buffer() = default;
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;
  Buffer(Buffer&&) noexcept = default;
  Buffer& operator=(Buffer&&) noexcept = default;

  char* data() { return data_.get(); }
  const char* data() const { return data_.get(); }
  std::size_t size() const { return size_; }
  std::size_t capacity() const { return capacity_; }
  std::string_view view() const { return {data_.get(), size_}; }

  /// Makes room for at least `n` bytes; the first size() bytes are kept.
  void reserve(std::size_t n);
  /// Sets the size; bytes beyond the old size are left uninitialised.
  void resize(std::size_t n) {
    reserve(n);
    size_ = n;
  }
  void clear() { size_ = 0; }

 private:
  struct Release {
    void operator()(char* p) const {
      ::operator delete[](p, std::align_val_t{kAlign});
    }
  };
  std::unique_ptr<char[], Release> data_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

inline void Buffer::reserve(std::size_t n) {
  if (n <= capacity_) {
    return;
  }
  std::size_t grown = capacity_ + capacity_ / 2;
  std::size_t cap = n > grown ? n : grown;
  std::unique_ptr<char[], Release> fresh(
      static_cast<char*>(::operator new[](cap, std::align_val_t{kAlign})));
  if (size_ > 0) {
    std::char_traits<char>::copy(fresh.get(), data_.get(), size_);
  }
  data_ = std::move(fresh);
  capacity_ = cap;
}

}  // namespace quillmark::process
