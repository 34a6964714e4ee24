/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#include "quillmark/in_order.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>

namespace quillmark {
namespace {

// Piece i, of a length that varies so that the threads finish out of turn.
void makePiece(std::size_t i, std::string& out) {
  out += "<" + std::to_string(i) + ":";
  out.append((i * 7919) % 3000, static_cast<char>('a' + i % 26));
  out += ">";
}

std::string expected(std::size_t count) {
  std::string all;
  for (std::size_t i = 0; i < count; ++i) {
    makePiece(i, all);
  }
  return all;
}

TEST(InOrderConcurrency, PiecesReachTheCallerInOrder) {
  for (unsigned threads : {0u, 1u, 3u, 8u}) {
    for (std::size_t window : {0u, 1u, 2u, 16u}) {
      for (std::size_t count : {0u, 1u, 500u}) {
        SCOPED_TRACE(testing::Message()
                     << threads << " threads, window " << window << ", "
                     << count << " pieces");
        const std::thread::id caller = std::this_thread::get_id();
        std::string got;
        makeInOrder(count, threads, window, makePiece,
                    [&](std::string_view piece) {
                      EXPECT_EQ(std::this_thread::get_id(), caller);
                      got += piece;
                    });
        EXPECT_EQ(got, expected(count));
      }
    }
  }
}

TEST(InOrderConcurrency, PieceWithoutMemoryIsMadeAgainByTheCaller) {
  const std::thread::id caller = std::this_thread::get_id();
  std::string got;
  makeInOrder(
      300, 4, 3,
      [&](std::size_t i, std::string& out) {
        makePiece(i, out);  // half made, as an allocation may leave it
        if (i % 7 == 0 && std::this_thread::get_id() != caller) {
          throw std::bad_alloc();
        }
      },
      [&](std::string_view piece) { got += piece; });
  EXPECT_EQ(got, expected(300));
}

TEST(InOrderConcurrency, StalledThreadDoesNotHoldUpTheCaller) {
  // The thread that takes piece 3 stops until the caller has taken the
  // last piece: the caller must make piece 3 itself and go on.
  const std::thread::id caller = std::this_thread::get_id();
  std::mutex mutex;
  std::condition_variable done;
  bool allTaken = false;
  bool heldUpTooLong = false;
  const std::string want = expected(40);
  std::string got;
  makeInOrder(
      40, 4, 8,
      [&](std::size_t i, std::string& out) {
        if (i == 3 && std::this_thread::get_id() != caller) {
          std::unique_lock<std::mutex> lock(mutex);
          heldUpTooLong = !done.wait_for(lock, std::chrono::seconds(30),
                                         [&] { return allTaken; });
        }
        makePiece(i, out);
      },
      [&](std::string_view piece) {
        got += piece;
        if (got.size() == want.size()) {
          std::lock_guard<std::mutex> lock(mutex);
          allTaken = true;
          done.notify_all();
        }
      });
  EXPECT_EQ(got, want);
  EXPECT_FALSE(heldUpTooLong);
}

TEST(InOrderConcurrency, FailureOfTheCallerEndsEveryThread) {
  // Taking fails while the threads are held up on a full window; the
  // exception must reach the caller only after they have let go of the
  // pieces, which the sanitizers would otherwise see used after their end.
  for (unsigned threads : {1u, 8u}) {
    std::size_t taken = 0;
    EXPECT_THROW(makeInOrder(10'000, threads, 2, makePiece,
                             [&](std::string_view) {
                               if (++taken == 50) {
                                 throw std::runtime_error("write failed");
                               }
                             }),
                 std::runtime_error);
    EXPECT_EQ(taken, 50u);
  }
}

}  // namespace
}  // namespace quillmark
