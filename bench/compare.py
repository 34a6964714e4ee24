#!/usr/bin/env python3
"""Runs commands alternately and compares them: paired runs on a busy machine.

usage: compare.py [--runs N] [--warmup N] [--prepare CMD] [--cold]
                  [--names A,B,...] [--json FILE] CMD_A CMD_B [CMD...]

Each round runs every command once, in turn; odd rounds run them in reverse
order, so that neither always comes first after the other. On a machine that
others share, the load drifts from minute to minute: two commands timed one
after the other in blocks (hyperfine's way) can differ by the drift alone,
while a paired round sees the same load for both. Besides each command's
median wall time, the table gives the median of the per-round ratios to the
first command, which is what to read: a ratio whose spread (the middle half
of the rounds, in brackets) straddles 1.00 is no difference at all.

A command is run directly, split like a shell word list, unless it holds a
shell metacharacter (a redirection, a pipe, a variable): then through
`sh -c 'exec ...'`, so that the figures are still the command's own.

--prepare runs before every timed run (untimed), as hyperfine's does.
--cold drops the page cache before every timed run (needs root: without it
the script says so and ends with status 77, the usual "skipped").

The peak RSS comes from one more run of each command under /usr/bin/time
(a child's ru_maxrss also counts what its parent held before the exec, so
it cannot be taken from this script's own children).
"""
import argparse
import json
import os
import shlex
import statistics
import subprocess
import sys
import time

SHELL_CHARS = set("|&;<>$`")


def argv_of(cmd):
    if any(c in SHELL_CHARS for c in cmd):
        return ["sh", "-c", "exec " + cmd]
    return shlex.split(cmd)


def drop_caches():
    subprocess.run(["sync"], check=True)
    with open("/proc/sys/vm/drop_caches", "w") as f:
        f.write("3\n")


def run_once(argv, prepare, cold):
    if prepare:
        subprocess.run(prepare, shell=True, check=True,
                       stdout=subprocess.DEVNULL)
    if cold:
        drop_caches()
    start = time.perf_counter()
    proc = subprocess.Popen(argv, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    _, status, ru = os.wait4(proc.pid, 0)
    wall = time.perf_counter() - start
    code = os.waitstatus_to_exitcode(status)
    return {"wall": wall, "user": ru.ru_utime, "sys": ru.ru_stime,
            "status": code}


def peak_rss_mib(argv, prepare):
    """The peak RSS of one more run, from GNU time; None without it."""
    if not os.access("/usr/bin/time", os.X_OK):
        return None
    if prepare:
        subprocess.run(prepare, shell=True, check=True,
                       stdout=subprocess.DEVNULL)
    r = subprocess.run(["/usr/bin/time", "-f", "%M"] + argv,
                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                       text=True)
    try:
        return int(r.stderr.strip().splitlines()[-1]) / 1024
    except (IndexError, ValueError):
        return None


def quartiles(xs):
    if len(xs) < 4:
        return min(xs), max(xs)
    q = statistics.quantiles(xs, n=4)
    return q[0], q[2]


def main():
    ap = argparse.ArgumentParser(
        description="Runs commands alternately and compares their times.")
    ap.add_argument("--runs", type=int, default=15)
    ap.add_argument("--warmup", type=int, default=2)
    ap.add_argument("--prepare", default="")
    ap.add_argument("--cold", action="store_true")
    ap.add_argument("--names", default="")
    ap.add_argument("--json", default="")
    ap.add_argument("commands", nargs="+")
    a = ap.parse_args()

    if a.cold and os.geteuid() != 0:
        print("compare.py: --cold needs root to drop the page cache; skipped",
              file=sys.stderr)
        return 77
    names = a.names.split(",") if a.names else a.commands
    if len(names) != len(a.commands):
        print("compare.py: --names needs one name per command",
              file=sys.stderr)
        return 2
    argvs = [argv_of(c) for c in a.commands]
    for _ in range(a.warmup if not a.cold else 0):
        for argv in argvs:
            run_once(argv, a.prepare, False)
    runs = [[] for _ in argvs]
    for r in range(a.runs):
        order = range(len(argvs))
        if r % 2:
            order = reversed(order)
        for i in order:
            runs[i].append(run_once(argvs[i], a.prepare, a.cold))

    failed = [names[i] for i, rs in enumerate(runs)
              if any(x["status"] not in (0, 1) for x in rs)]
    base = [x["wall"] for x in runs[0]]
    width = max(len(n) for n in names)
    print("%d rounds%s, %s" % (a.runs, " (cold cache)" if a.cold else "",
                               "alternating, odd rounds reversed"))
    print("%-*s %9s %9s %9s %9s %9s  %s" % (
        width, "command", "median s", "min s", "max s", "cpu s", "RSS MiB",
        "ratio to first [middle half]"))
    out = []
    for name, rs, argv in zip(names, runs, argvs):
        walls = [x["wall"] for x in rs]
        cpu = statistics.mean(x["user"] + x["sys"] for x in rs)
        rss = peak_rss_mib(argv, a.prepare)
        ratios = [w / b for w, b in zip(walls, base)]
        lo, hi = quartiles(ratios)
        print("%-*s %9.4f %9.4f %9.4f %9.3f %9s  %.3f [%.3f-%.3f]" % (
            width, name, statistics.median(walls), min(walls), max(walls),
            cpu, "-" if rss is None else "%.1f" % rss,
            statistics.median(ratios), lo, hi))
        out.append({"name": name, "runs": rs,
                    "median": statistics.median(walls),
                    "ratio": statistics.median(ratios),
                    "ratio_quartiles": [lo, hi], "cpu_mean": cpu,
                    "rss_mib": rss})
    if a.json:
        with open(a.json, "w") as f:
            json.dump({"cold": a.cold, "results": out}, f, indent=1)
    if failed:
        print("compare.py: failed runs (status > 1): " + ", ".join(failed),
              file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
