/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#include "process/unique_fd.h"

#include <unistd.h>

#include "process/fd_budget.h"

namespace quillmark::process {

void UniqueFd::reset(int fd) {
  // The descriptor is gone even when close reports an error; retrying could
  // close one that another thread has just been given.
  if (fd_ >= 0) {
    ::close(fd_);
    noteClosed();
  }
  fd_ = fd;
}

}  // namespace quillmark::process
