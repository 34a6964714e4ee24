/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

/* Exchanges two names again and again, each time in one step (renameat2
 * with RENAME_EXCHANGE, which the shell's tools cannot do), until a file
 * named STOP exists or SECONDS have passed; then prints how many exchanges
 * it made. An odd count is made even, so that each name ends where it
 * began. */

#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#ifndef RENAME_EXCHANGE
#define RENAME_EXCHANGE (1 << 1)
#endif

static int exchange(const char* a, const char* b) {
  return (int)syscall(SYS_renameat2, AT_FDCWD, a, AT_FDCWD, b,
                      RENAME_EXCHANGE);
}

static double since(const struct timespec* start) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (double)(now.tv_sec - start->tv_sec) +
         (double)(now.tv_nsec - start->tv_nsec) / 1e9;
}

int main(int argc, char** argv) {
  if (argc != 5) {
    fprintf(stderr, "usage: %s A B STOP SECONDS\n", argv[0]);
    return 2;
  }
  const double seconds = atof(argv[4]);
  struct timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  unsigned long count = 0;
  for (;;) {
    if (exchange(argv[1], argv[2]) != 0) {
      perror("renameat2");
      return 1;
    }
    ++count;
    if (count % 64 == 0 &&
        (access(argv[3], F_OK) == 0 || since(&start) >= seconds)) {
      break;
    }
  }
  if (count % 2 != 0) {
    if (exchange(argv[1], argv[2]) != 0) {
      perror("renameat2");
      return 1;
    }
    ++count;
  }
  printf("%lu\n", count);
  return 0;
}
