/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#include "quillmark/in_order.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "process/spin.h"

namespace quillmark {
namespace {

// A thread that waits for a slot spins for a while before it sleeps: a
// piece takes tens of microseconds to write, and waking a sleeping thread
// costs about as much again, on a virtual machine more. The spin is timed:
// what one pause takes differs tenfold between processors.
constexpr auto kSpinFor = std::chrono::microseconds(500);
// How long the calling thread waits for a piece before it makes the piece
// itself: about the time a piece takes to write.
constexpr auto kPieceLate = std::chrono::microseconds(50);

template <class Ready>
bool spinFor(Ready&& ready, std::chrono::microseconds spin) {
  if (ready()) {
    return true;
  }
  const auto until = std::chrono::steady_clock::now() + spin;
  do {
    if (process::spinUntil(ready, 64)) {
      return true;
    }
  } while (std::chrono::steady_clock::now() < until);
  return false;
}

template <class Ready>
void await(const std::atomic<std::size_t>& value, Ready&& ready) {
  if (spinFor([&] { return ready(value.load(std::memory_order_acquire)); },
              kSpinFor)) {
    return;
  }
  for (;;) {
    const std::size_t seen = value.load(std::memory_order_acquire);
    if (ready(seen)) {
      return;
    }
    value.wait(seen, std::memory_order_acquire);
  }
}

// The calling thread never waits for a thread of its own: a piece that is
// not ready when its turn comes (its thread preempted, or out of memory) is
// made on the calling thread, and the thread's copy is dropped when it is
// done. A preempted thread then holds up the writing for the time the piece
// takes to make, not for the time the system takes to run the thread again.
class Pieces {
 public:
  Pieces(std::size_t count, std::size_t window,
         const std::function<void(std::size_t, std::string&)>& make)
      : count_(count), window_(window), make_(make), slots_(window) {}

  // Whatever happens on the calling thread, no thread outlives the pieces
  // it writes into: a thread waiting for a slot finds it free, and stops.
  ~Pieces() {
    stop_.store(true, std::memory_order_relaxed);
    taken_.store(count_ + window_, std::memory_order_release);
    taken_.notify_all();
    for (std::thread& thread : threads_) {
      thread.join();
    }
  }

  Pieces(const Pieces&) = delete;
  Pieces& operator=(const Pieces&) = delete;

  /// Starts up to `n` threads; the number started.
  std::size_t start(unsigned n) {
    try {
      threads_.reserve(n);
    } catch (const std::bad_alloc&) {
      return 0;
    }
    for (unsigned i = 0; i < n; ++i) {
      try {
        threads_.emplace_back([this] { work(); });
      } catch (const std::system_error&) {
        break;  // fewer threads; the calling thread makes what they do not
      }
    }
    return threads_.size();
  }

  void takeAll(const std::function<void(std::string_view)>& take) {
    std::string own;
    for (std::size_t i = 0; i < count_; ++i) {
      Slot& slot = slots_[i % window_];
      const bool made = spinFor(
          [&] { return slot.made.load(std::memory_order_acquire) == i + 1; },
          kPieceLate);
      if (made && !slot.failed) {
        if (!slot.text.empty()) {
          take(slot.text);
        }
      } else {
        own.clear();
        make_(i, own);
        if (!own.empty()) {
          take(own);
        }
      }
      taken_.store(i + 1, std::memory_order_release);
      taken_.notify_all();
    }
  }

 private:
  // A line of the cache each: a piece's string is written at every append,
  // and two threads appending beside each other would take the line from
  // one another each time.
  struct alignas(64) Slot {
    std::string text;  // kept from piece to piece, and its capacity with it
    bool failed = false;
    std::atomic<std::size_t> made{0};  // the last piece done in it, plus 1
  };

  // A slot is free for piece i once the calling thread has gone past the
  // piece before it in that slot, and that piece's thread is done with it
  // (the calling thread may have made it itself). Pieces are claimed in
  // order, so every wait here ends.
  void work() {
    for (;;) {
      const std::size_t i = next_.fetch_add(1, std::memory_order_relaxed);
      if (i >= count_) {
        return;
      }
      Slot& slot = slots_[i % window_];
      await(taken_, [&](std::size_t taken) { return i < taken + window_; });
      if (i >= window_) {
        const std::size_t before = i - window_ + 1;
        await(slot.made, [&](std::size_t made) { return made == before; });
      }
      if (stop_.load(std::memory_order_relaxed)) {
        // Done with the slot all the same, for the next piece's thread.
        slot.made.store(i + 1, std::memory_order_release);
        slot.made.notify_all();
        return;
      }
      slot.failed = false;
      try {
        slot.text.clear();
        make_(i, slot.text);
      } catch (const std::bad_alloc&) {
        slot.failed = true;  // made by the calling thread instead
      }
      slot.made.store(i + 1, std::memory_order_release);
      slot.made.notify_all();
    }
  }

  const std::size_t count_;
  const std::size_t window_;
  const std::function<void(std::size_t, std::string&)>& make_;
  std::vector<Slot> slots_;
  std::atomic<std::size_t> next_{0};
  std::atomic<std::size_t> taken_{0};  // pieces handed to `take`
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;  // last: they use everything above
};

}  // namespace

void makeInOrder(std::size_t count, unsigned threads, std::size_t window,
                 const std::function<void(std::size_t, std::string&)>& make,
                 const std::function<void(std::string_view)>& take) {
  if (count == 0) {
    return;
  }
  if (threads > 0) {
    Pieces pieces(count, std::max<std::size_t>(window, 1), make);
    if (pieces.start(threads) > 0) {
      pieces.takeAll(take);
      return;
    }
  }
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    text.clear();
    make(i, text);
    if (!text.empty()) {
      take(text);
    }
  }
}

}  // namespace quillmark
