/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#include "quillmark/output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

namespace quillmark {

void FdOutput::write(std::string_view bytes) {
  if (buffer_.size() + bytes.size() > kBufferSize) {
    flush();
  }
  if (bytes.size() >= kBufferSize) {
    writeAll(bytes);
  } else {
    buffer_ += bytes;
  }
}

void FdOutput::flush() {
  writeAll(buffer_);
  buffer_.clear();
}

void FdOutput::writeAll(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return;  // the rest is dropped; output failures do not end the run
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
    if (behind_ != nullptr) {
      behind_->wrote(static_cast<std::size_t>(n));
    }
  }
}

struct WritebackBehind::Thread {
  explicit Thread(int fd) : fd(fd), thread([this] { run(); }) {}
  ~Thread() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      stop = true;
    }
    wake.notify_one();
    thread.join();
  }

  void ask(std::int64_t from, std::int64_t to) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (!asked) {
        askedFrom = from;
      }
      askedTo = to;
      asked = true;
    }
    wake.notify_one();
  }

  void run() {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      wake.wait(lock, [&] { return stop || asked; });
      if (stop) {
        return;  // what is left is written back at the close, as before
      }
      const std::int64_t from = askedFrom;
      const std::int64_t to = askedTo;
      asked = false;
      lock.unlock();
      // Starts the writeback and returns; a failure here changes nothing
      // for the content, which the kernel writes back later in any case.
      (void)::sync_file_range(fd, from, to - from, SYNC_FILE_RANGE_WRITE);
      lock.lock();
    }
  }

  const int fd;
  std::mutex mutex;
  std::condition_variable wake;
  std::int64_t askedFrom = 0;
  std::int64_t askedTo = 0;
  bool asked = false;
  bool stop = false;
  std::thread thread;  // last: it uses the above
};

WritebackBehind::WritebackBehind(FdOutput& out) : out_(out) {
  struct stat st {};
  if (::fstat(out.fd(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return;
  }
  const int flags = ::fcntl(out.fd(), F_GETFL);
  const off_t at = (flags >= 0 && (flags & O_APPEND) != 0)
                       ? st.st_size
                       : ::lseek(out.fd(), 0, SEEK_CUR);
  if (flags < 0 || at < 0) {
    return;
  }
  regular_ = true;
  start_ = at;
  out_.flush();  // so that every byte written from here on is counted
  out_.tell(this);
}

WritebackBehind::~WritebackBehind() {
  out_.tell(nullptr);
  thread_.reset();
}

void WritebackBehind::wrote(std::size_t bytes) {
  written_ += static_cast<std::int64_t>(bytes);
  if (!regular_ ||
      written_ - told_ < static_cast<std::int64_t>(kStepBytes)) {
    return;
  }
  if (!thread_) {
    try {
      thread_ = std::make_unique<Thread>(out_.fd());
    } catch (const std::system_error&) {
      regular_ = false;  // no thread: the close writes it all back
      return;
    } catch (const std::bad_alloc&) {
      regular_ = false;
      return;
    }
  }
  thread_->ask(start_ + told_, start_ + written_);
  told_ = written_;
}

FdOutput& standardOutput() {
  static FdOutput out(STDOUT_FILENO);
  return out;
}

}  // namespace quillmark
