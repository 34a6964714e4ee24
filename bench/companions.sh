#!/usr/bin/env bash
# Times the companion programs against quillmark itself with hyperfine:
#
#  1. quillmark-pre-commit over N files (3,000 by default) in one call, against
#     one quillmark run over the same files: adding the header to every file,
#     and the pass once every file has it;
#  2. `pre-commit run --all-files` on that tree as a git repository, with the
#     local hook, on every CPU and pinned to two (taskset -c 0,1);
#  3. quillmark-check against quillmark in check mode on a large tree: the
#     kernel source from Debian's linux-source package, or else a tree made by
#     bench/gen_tree.
#
#   bench/companions.sh [--files N] [--runs N] [--no-build] [--skip-large]
#
# Environment: QUILLMARK_BENCH_DIR (trees, results;
# /tmp/quillmark-bench-companions), QUILLMARK_BENCH_BUILD (build directory;
# build/bench-companions in the repo), QUILLMARK_LINUX_TREE (an unpacked
# kernel tree to use as it is; it is only read).
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
dir=${QUILLMARK_BENCH_DIR:-/tmp/quillmark-bench-companions}
build=${QUILLMARK_BENCH_BUILD:-$repo/build/bench-companions}
files=3000
runs=10
do_build=1
large=1

while [ $# -gt 0 ]; do
  case $1 in
    --files) files=$2; shift ;;
    --runs) runs=$2; shift ;;
    --no-build) do_build=0 ;;
    --skip-large) large=0 ;;
    -h|--help) sed -n '2,19p' "$0"; exit 0 ;;
    *) echo "companions.sh: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done

for tool in hyperfine taskset git pre-commit python3; do
  command -v $tool >/dev/null || { echo "companions.sh: $tool is missing" >&2; exit 1; }
done
log() { printf '\n== %s\n' "$*" >&2; }

if [ $do_build = 1 ]; then
  log "building Release in $build"
  cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INTERPROCEDURAL_OPTIMIZATION=ON -DQUILLMARK_BUILD_TESTS=OFF \
    -DQUILLMARK_BUILD_BENCH=ON >/dev/null
  cmake --build "$build" --target quillmark quillmark-check \
    quillmark-pre-commit gen_tree >&2
fi
q=$build/src/quillmark
check=$build/src/quillmark_check/quillmark-check
hook=$build/src/quillmark_pre_commit/quillmark-pre-commit
gen=$build/bench/gen_tree
export TERM=dumb
unset ConEmuANSI ANSICON

res=$dir/results/$(date +%Y%m%d-%H%M%S)
mkdir -p "$res"
header=$dir/header.txt
printf '/*\n * Copyright 2026 Example Ltd.\n * SPDX-License-Identifier: MIT\n */\n' >"$header"

# --- a commit's worth of files --------------------------------------------------
# A git repository of $files C files of a few kilobytes in 60 directories,
# none with the header, committed; `git checkout` puts it back between runs.
small=$dir/commit-$files
if [ ! -f "$small.ready" ]; then
  log "making $files files in $small"
  rm -rf "$small"
  mkdir -p "$small"
  python3 - "$small" "$files" <<'PY'
import os, sys
root, n = sys.argv[1], int(sys.argv[2])
body = "".join("int f%d(int x) { return x * %d; }\n" % (i, i) for i in range(80))
with open(os.path.join(root, "files.txt"), "w") as names:
    for i in range(n):
        d = os.path.join(root, "d%02d" % (i % 60))
        os.makedirs(d, exist_ok=True)
        rel = "d%02d/f%05d.c" % (i % 60, i)
        with open(os.path.join(root, rel), "w") as f:
            f.write("#include <stdio.h>\n\n" + body)
        names.write(rel + "\n")
PY
  cp "$header" "$small/LICENSE-HEADER.txt"
  cat >"$small/.pre-commit-config.yaml" <<'EOF'
repos:
  - repo: local
    hooks:
      - id: quillmark
        name: quillmark license headers
        entry: quillmark-pre-commit LICENSE-HEADER.txt
        language: system
        files: \.c$
EOF
  git -C "$small" init -q
  git -C "$small" add -A
  git -C "$small" -c user.name=Bench -c user.email=bench@localhost commit -q -m tree
  touch "$small.ready"
fi
reset="git -C $small checkout -q -- . && git -C $small clean -qfd"
withHeader="$reset && $q -a $small/LICENSE-HEADER.txt $small c >/dev/null"
names="xargs -a $small/files.txt"

bench() {  # KEY PREPARE COMMAND...: hyperfine, results in $res/KEY.json
  local key=$1 prep=$2
  shift 2
  log "$key"
  hyperfine --warmup 1 --runs "$runs" --style basic --ignore-failure \
    --prepare "$prep" --export-json "$res/$key.json" "$@" |
    tee -a "$res/summary.txt" >&2
}

# alternate KEY COMMAND...: runs the commands in turn, $runs rounds after one
# warm-up round, so that the load of a shared machine falls on all of them
# alike (hyperfine runs one command's rounds before the next one's); prints
# each command's median and mean wall time in milliseconds.
alternate() {
  local key=$1 round c i
  shift
  log "$key (alternating, $runs rounds)"
  : >"$res/$key.times"
  for ((round = 0; round <= runs; round++)); do
    for ((i = 1; i <= $#; i++)); do
      c=${!i}
      local start end
      start=$(date +%s%N)
      sh -c "$c" >/dev/null 2>&1 || true
      end=$(date +%s%N)
      ((round == 0)) || echo "$i $(((end - start) / 1000000))" >>"$res/$key.times"
    done
  done
  for ((i = 1; i <= $#; i++)); do
    awk -v i="$i" '$1 == i { print $2 }' "$res/$key.times" | sort -n |
      awk -v cmd="${!i}" '{ t[NR] = $1; s += $1 }
        END { printf "%s\n  median %d ms, mean %d ms over %d runs\n",
              cmd, t[int((NR + 1) / 2)], s / NR, NR }'
  done | tee -a "$res/summary.txt" >&2
}

cd "$small"
bench add "$reset" \
  -n "quillmark -a (one run over the tree)" "$q -a LICENSE-HEADER.txt . c" \
  -n "quillmark-pre-commit (all files in one call)" \
  "$names $hook LICENSE-HEADER.txt"
bench pass "$withHeader" \
  -n "quillmark (check)" "$q LICENSE-HEADER.txt . c" \
  -n "quillmark-pre-commit (all files in one call)" \
  "$names $hook LICENSE-HEADER.txt"

export PATH="$(dirname "$hook"):$PATH" PRE_COMMIT_HOME=$dir/pre-commit-cache
# The hook's first run installs nothing for language: system, but reads the
# configuration into pre-commit's cache; the warm-up takes that.
bench pre-commit-add "$reset" \
  -n "pre-commit run --all-files, all CPUs" "pre-commit run --all-files" \
  -n "pre-commit run --all-files, taskset -c 0,1" \
  "taskset -c 0,1 pre-commit run --all-files"
bench pre-commit-pass "$withHeader" \
  -n "pre-commit run --all-files, all CPUs" "pre-commit run --all-files" \
  -n "pre-commit run --all-files, taskset -c 0,1" \
  "taskset -c 0,1 pre-commit run --all-files"
eval "$reset"

# --- a large tree -----------------------------------------------------------------
if [ $large = 1 ]; then
  tree=${QUILLMARK_LINUX_TREE:-}
  if [ -z "$tree" ]; then
    tarball=$(ls /usr/src/linux-source-*.tar.* 2>/dev/null | sort -V | tail -1 || true)
    if [ -n "$tarball" ]; then
      tree=$dir/linux
      if [ ! -f "$tree.ready" ]; then
        log "extracting $tarball into $tree"
        rm -rf "$tree" "$dir/linux-unpack"
        mkdir -p "$dir/linux-unpack"
        tar -xf "$tarball" -C "$dir/linux-unpack"
        mv "$(ls -d "$dir"/linux-unpack/linux-source-* | head -1)" "$tree"
        touch "$tree.ready"
      fi
    else
      tree=$dir/gen-200000
      if [ ! -f "$tree.ready" ]; then
        log "no linux-source package: generating 200,000 files in $tree"
        rm -rf "$tree"
        "$gen" "$tree" 200000 1 "$header" c h >&2
        touch "$tree.ready"
      fi
    fi
  fi
  # The kernel's own SPDX line as the header: about half the files hold it,
  # so the check prints tens of thousands of lines, more than a CI job on a
  # healthy tree would.
  printf '// SPDX-License-Identifier: GPL-2.0\n' >"$dir/spdx.txt"
  log "large tree: $tree"
  alternate large-check \
    "$q $dir/spdx.txt $tree c h" \
    "$check $dir/spdx.txt $tree c h" \
    "$check --format json $dir/spdx.txt $tree c h"
fi

log "results in $res"
cat "$res/summary.txt"
