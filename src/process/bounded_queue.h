#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>

namespace quillmark::process {

/// A blocking first-in-first-out queue that holds at most `capacity` items.
template <class T>
class BoundedQueue {
 public:
  explicit BoundedQueue(std::size_t capacity) : capacity_(capacity) {}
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
    if (items_.size() >= capacity_) {
      onFull(items_.size());
    }
    notFull_.wait(lock, [&] { return items_.size() < capacity_; });
    items_.push_back(std::move(item));
    notEmpty_.notify_one();
  }

  /// Appends when there is room; otherwise leaves `item` alone and says so.
  bool tryPush(T& item) {
    std::lock_guard lock(mutex_);
    if (items_.size() >= capacity_) {
      return false;
    }
    items_.push_back(std::move(item));
    notEmpty_.notify_one();
    return true;
  }

  /// Waits for an item, then takes the oldest.
  T pop() {
    std::unique_lock lock(mutex_);
    notEmpty_.wait(lock, [&] { return !items_.empty(); });
    T item = std::move(items_.front());
    items_.pop_front();
    notFull_.notify_one();
    return item;
  }

  std::size_t capacity() const { return capacity_; }

  std::size_t size() const {
    std::lock_guard lock(mutex_);
    return items_.size();
  }

 private:
  const std::size_t capacity_;
  mutable std::mutex mutex_;
  std::condition_variable notEmpty_;
  std::condition_variable notFull_;
  std::deque<T> items_;
};

}  // namespace quillmark::process
