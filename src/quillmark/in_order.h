/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#pragma once

// Making the pieces of a long text on a few threads while the calling thread
// writes them out in order: the writing, which only one thread can do, then
// waits for nothing but itself.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace quillmark {

/// Makes pieces 0 to count-1 with `make(i, out)`, which appends piece i to
/// an empty string, on up to `threads` threads of its own, and hands each
/// piece to `take` on the calling thread, in order. The threads work at
/// most `window` pieces ahead of the calling thread (at least 1). A piece
/// that is not ready when its turn comes, or whose thread ran out of
/// memory, is made on the calling thread: `make` may run for the same piece
/// on two threads at once. With no thread started, the calling thread makes
/// every piece itself. An exception from `take`, or from a piece made on
/// the calling thread, reaches the caller once every thread has ended.
void makeInOrder(std::size_t count, unsigned threads, std::size_t window,
                 const std::function<void(std::size_t, std::string&)>& make,
                 const std::function<void(std::string_view)>& take);

}  // namespace quillmark
