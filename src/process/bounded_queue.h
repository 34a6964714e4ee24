/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <utility>
#include <vector>

namespace quillmark::process {

/// A blocking first-in-first-out queue that holds at most `capacity` items.
/// Its slots are allocated once, up front, so that pushing and popping never
/// allocate: a result can be handed over even when memory has run out.
template <class T>
class BoundedQueue {
 public:
  explicit BoundedQueue(std::size_t capacity)
      : slots_(capacity > 0 ? capacity : 1) {}
  BoundedQueue(const BoundedQueue&) = delete;
  BoundedQueue& operator=(const BoundedQueue&) = delete;

  /// Waits for room, then appends.
  void push(T item) {
    push(std::move(item), [](std::size_t) {});
  }

  /// push, calling `onFull` with the number of items held when the queue is
  /// full, before waiting for room (tests use it to know a push is waiting).
  template <class OnFull>
  void push(T item, OnFull&& onFull) {
    std::unique_lock lock(mutex_);
    if (size_ == slots_.size()) {
      onFull(size_);
    }
    notFull_.wait(lock, [&] { return size_ < slots_.size(); });
    append(std::move(item));
  }

  /// Moves as many items of [first, last) as there is room for, in order,
  /// without waiting; gives the first item not moved.
  template <class It>
  It tryPushSome(It first, It last) {
    std::lock_guard lock(mutex_);
    for (; first != last && size_ < slots_.size(); ++first) {
      append(std::move(*first));
    }
    return first;
  }

  /// Appends when there is room; otherwise leaves `item` alone and says so.
  bool tryPush(T& item) {
    T* one = &item;
    return tryPushSome(one, one + 1) != one;
  }

  /// Waits for an item, then moves out every item held, oldest first, as
  /// many as `out` has room for; gives how many.
  std::size_t popSome(T* out, std::size_t room) {
    std::unique_lock lock(mutex_);
    notEmpty_.wait(lock, [&] { return size_ > 0; });
    std::size_t n = 0;
    for (; n < room && size_ > 0; ++n) {
      out[n] = std::move(slots_[head_]);
      head_ = (head_ + 1) % slots_.size();
      --size_;
    }
    lock.unlock();
    notFull_.notify_all();
    return n;
  }

  /// Waits for an item, then takes the oldest.
  T pop() {
    T item;
    popSome(&item, 1);
    return item;
  }

  std::size_t capacity() const { return slots_.size(); }

  std::size_t size() const {
    std::lock_guard lock(mutex_);
    return size_;
  }

 private:
  // Called with the lock held and room for one more.
  void append(T&& item) {
    slots_[(head_ + size_) % slots_.size()] = std::move(item);
    ++size_;
    notEmpty_.notify_one();
  }

  std::vector<T> slots_;
  std::size_t head_ = 0;  // the oldest item
  std::size_t size_ = 0;
  mutable std::mutex mutex_;
  std::condition_variable notEmpty_;
  std::condition_variable notFull_;
};

}  // namespace quillmark::process
