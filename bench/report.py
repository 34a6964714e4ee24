#!/usr/bin/env python3
"""Prints the table of a bench/run.sh result: medians, ratios, peak RSS.

usage: report.py MACHINE_TXT RESULT_DIR...

Each RESULT_DIR holds KEY.json (hyperfine --export-json), KEY.rss (peak RSS
in KiB from /usr/bin/time -v), files.txt (readfloor's count) and, for the
commands run alternately, KEY.pair.json (compare.py --json).
"""
import json
import os
import sys

# key: (label, floor to compare with, rg to compare with)
ROWS = [
    ("check", "check", "floorN", "rgN"),
    ("check@2", "check, taskset 2 cores", "floor@2", "rg@2"),
    ("checkcold", "check, cold cache", "floorcold", "rgcold"),
    ("verbose", "-v > file", "floorN", "rgN"),
    ("add", "-a (new marker each run)", "floorN", "rgN"),
    ("replace", "-r (alternating headers)", "rwfloorN", None),
    ("floor1", "readfloor -j1", None, None),
    ("floorN", "readfloor -jN", None, None),
    ("floor@2", "readfloor -j2, taskset 2", None, None),
    ("floorcold", "readfloor -jN, cold cache", None, None),
    ("rwfloor1", "readfloor --rewrite -j1", None, None),
    ("rwfloorN", "readfloor --rewrite -jN", None, None),
    ("rnfloor1", "readfloor --rename -j1", None, None),
    ("rnfloorN", "readfloor --rename -jN", None, None),
    ("rgN", "rg -l -F -jN", None, None),
    ("rg1", "rg -l -F -j1", None, None),
    ("rg@2", "rg -l -F -j2, taskset 2", None, None),
    ("rgcold", "rg -l -F -jN, cold cache", None, None),
]

# Alternating runs: key, what they compare.
PAIRS = [
    ("verbose", "-v > file against the summary run"),
    ("before", "check, the --before binary against this one"),
    ("before@2", "check pinned to 2 cores, --before against this one"),
    ("beforecold", "check with a cold cache, --before against this one"),
    ("vsrg", "check against rg, same threads"),
    ("vsrg@2", "check against rg, both pinned to 2 cores"),
    ("vsrgcold", "check against rg with a cold cache"),
]


def load(res, key):
    path = os.path.join(res, key + ".json")
    if not os.path.exists(path):
        return None
    with open(path) as f:
        r = json.load(f)["results"][0]
    rss = None
    try:
        with open(os.path.join(res, key + ".rss")) as f:
            rss = int(f.read().strip()) / 1024
    except (OSError, ValueError):
        pass
    return {"wall": r["median"], "cpu": r["user"] + r["system"], "rss": rss}


def load_pair(res, key):
    path = os.path.join(res, key + ".pair.json")
    if not os.path.exists(path):
        return None
    with open(path) as f:
        return json.load(f)["results"]


def ratio(a, b):
    return "%.2fx" % (a / b) if a is not None and b else "-"


def main():
    with open(sys.argv[1]) as f:
        print(f.read().rstrip())
    for res in sys.argv[2:]:
        corpus = os.path.basename(res)
        files = 0
        try:
            with open(os.path.join(res, "files.txt")) as f:
                files = int(f.read().split()[1])
        except (OSError, IndexError, ValueError):
            pass
        data = {key: load(res, key) for key, *_ in ROWS}
        floor1 = data.get("floor1")
        print()
        print("%s: %d selected files" % (corpus, files))
        print("%-28s %9s %9s %9s %9s %10s %9s %9s" % (
            "mode", "wall s", "cpu s", "vs floor", "vs rg", "cpu/floor1",
            "us/file", "RSS MiB"))
        for key, label, fkey, rkey in ROWS:
            d = data[key]
            if d is None:
                continue
            f = data.get(fkey) if fkey else None
            r = data.get(rkey) if rkey else None
            print("%-28s %9.3f %9.3f %9s %9s %10s %9.2f %9s" % (
                label, d["wall"], d["cpu"],
                ratio(d["wall"], f and f["wall"]),
                ratio(d["wall"], r and r["wall"]),
                ratio(d["cpu"], floor1 and floor1["wall"]) if fkey else "-",
                d["wall"] / files * 1e6 if files else 0,
                "%.1f" % d["rss"] if d["rss"] is not None else "-"))
        if data.get("replace") and data.get("rnfloorN"):
            print("-r is %s the rename rewrite floor" % ratio(
                data["replace"]["wall"], data["rnfloorN"]["wall"]))
        check = data.get("check")
        if check and check["rss"] is not None and files:
            print("check peak RSS %.1f MiB, %.0f bytes per selected file" % (
                check["rss"], check["rss"] * 1024 * 1024 / files))
        replace = data.get("replace")
        if replace and replace["rss"] is not None:
            print("replace peak RSS %.1f MiB" % replace["rss"])
        for key, label in PAIRS:
            pair = load_pair(res, key)
            if not pair or len(pair) < 2:
                continue
            a, b = pair[0], pair[1]
            lo, hi = b["ratio_quartiles"]
            print("%s: %s %.3f s, %s %.3f s, paired ratio %.3f "
                  "[middle half %.3f-%.3f], %d rounds" % (
                      label, a["name"], a["median"], b["name"], b["median"],
                      b["ratio"], lo, hi, len(b["runs"])))


if __name__ == "__main__":
    main()
