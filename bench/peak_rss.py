#!/usr/bin/env python3
# Copyright 2026 The quillmark developers
# SPDX-License-Identifier: MIT
"""Prints the peak resident memory of one command's own process.

The RSS that time(1) and wait4 give for a process is the largest of it and
the children it waited for: a quillmark-check that runs git reports git's
peak when git's is the larger. This reads VmHWM from /proc as the process
exits (stopped there under ptrace), so its children do not count.

    bench/peak_rss.py CMD [ARGS...]   (its standard output goes to /dev/null)
"""

import ctypes
import os
import signal
import sys

PTRACE_TRACEME = 0
PTRACE_CONT = 7
PTRACE_SETOPTIONS = 0x4200
PTRACE_O_TRACEEXIT = 0x40
PTRACE_EVENT_EXIT = 6


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    libc = ctypes.CDLL(None, use_errno=True)
    libc.ptrace.argtypes = [ctypes.c_long, ctypes.c_int, ctypes.c_void_p,
                            ctypes.c_void_p]
    pid = os.fork()
    if pid == 0:
        devnull = os.open(os.devnull, os.O_WRONLY)
        os.dup2(devnull, 1)
        libc.ptrace(PTRACE_TRACEME, 0, None, None)
        os.execvp(sys.argv[1], sys.argv[1:])
    peak = None
    first = True
    while True:
        _, status = os.waitpid(pid, 0)
        if os.WIFEXITED(status) or os.WIFSIGNALED(status):
            break
        sig = os.WSTOPSIG(status)
        forward = 0
        if first:
            first = False
            libc.ptrace(PTRACE_SETOPTIONS, pid, None,
                        ctypes.c_void_p(PTRACE_O_TRACEEXIT))
        elif status >> 8 == (signal.SIGTRAP | (PTRACE_EVENT_EXIT << 8)):
            with open(f"/proc/{pid}/status") as f:
                for line in f:
                    if line.startswith("VmHWM:"):
                        peak = int(line.split()[1])
        elif sig != signal.SIGTRAP:
            forward = sig
        libc.ptrace(PTRACE_CONT, pid, None, ctypes.c_void_p(forward))
    code = os.WEXITSTATUS(status) if os.WIFEXITED(status) else -1
    print(f"peak RSS {peak} KiB (VmHWM), exit status {code}")


if __name__ == "__main__":
    main()
