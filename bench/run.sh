#!/usr/bin/env bash
# Builds Release, prepares the trees and times the tool against the read
# floors and ripgrep with hyperfine. See bench/README.md.
#
#   bench/run.sh [--quick] [--corpora LIST] [--runs N] [--warmup N]
#                [--modes LIST] [--no-pin] [--jobs N] [--no-build]
#                [--before BINARY] [--pairs N]
#
# LIST entries are comma-separated. Corpora: genN for a generated tree of N
# selected files (gen100000, gen1000000, ...), linux for the kernel source
# from Debian's linux-source package. Modes: check, pinned, verbose, cold,
# add, replace (floors and rg are always measured, they are the references).
# cold drops the page cache before every run (root only; skipped otherwise).
# --before BINARY also runs an older build of the tool alternately with this
# one (check, pinned and cold as selected), --pairs N rounds (default 15).
#
# Environment: QUILLMARK_BENCH_DIR (trees, results; /tmp/quillmark-bench),
# QUILLMARK_BENCH_BUILD (build directory; build/bench-release in the repo).
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
dir=${QUILLMARK_BENCH_DIR:-/tmp/quillmark-bench}
build=${QUILLMARK_BENCH_BUILD:-$repo/build/bench-release}
corpora=gen100000,gen1000000,linux
modes=check,pinned,verbose,add,replace
runs=5
pairs=15
before=
warmup=1
pin=1
jobs=$(nproc)
do_build=1
seed=1

while [ $# -gt 0 ]; do
  case $1 in
    --quick) corpora=gen20000; runs=3; warmup=1 ;;
    --corpora) corpora=$2; shift ;;
    --modes) modes=$2; shift ;;
    --runs) runs=$2; shift ;;
    --warmup) warmup=$2; shift ;;
    --jobs) jobs=$2; shift ;;
    --no-pin) pin=0 ;;
    --no-build) do_build=0 ;;
    --before) before=$2; shift ;;
    --pairs) pairs=$2; shift ;;
    -h|--help) sed -n '2,19p' "$0"; exit 0 ;;
    *) echo "run.sh: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done

has_mode() { case ",$modes," in *",$1,"*) return 0 ;; esac; return 1; }
log() { printf '\n== %s\n' "$*" >&2; }

for tool in hyperfine rg taskset python3; do
  command -v $tool >/dev/null || { echo "run.sh: $tool is missing" >&2; exit 1; }
done
[ -x /usr/bin/time ] || { echo "run.sh: /usr/bin/time is missing (apt-get install time)" >&2; exit 1; }
if [ -n "$before" ] && [ ! -x "$before" ]; then
  echo "run.sh: --before $before is no executable" >&2; exit 1
fi
cold=0
if has_mode cold; then
  if [ "$(id -u)" -eq 0 ] && [ -w /proc/sys/vm/drop_caches ]; then
    cold=1
  else
    echo "run.sh: cold mode needs root to drop the page cache; skipped" >&2
  fi
fi
drop='sync; echo 3 > /proc/sys/vm/drop_caches'

if [ $do_build = 1 ]; then
  log "building Release in $build"
  cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INTERPROCEDURAL_OPTIMIZATION=ON -DQUILLMARK_BUILD_TESTS=OFF \
    -DQUILLMARK_BUILD_BENCH=ON >/dev/null
  cmake --build "$build" --target gen_tree readfloor >&2
  cmake --build "$build" --target quillmark >&2 || echo "run.sh: the tool does not build" >&2
fi
gen=$build/bench/gen_tree
floor=$build/bench/readfloor
qm=$build/src/quillmark

mkdir -p "$dir/headers" "$dir/results"
hd=$dir/headers
# The header of the generated trees; the line that rg looks for is its second.
cat > "$hd/header.txt" <<'EOF'
/*
 * Copyright 2024 The Quillmark Bench Authors
 *
 * Licensed under the Apache License, Version 2.0 (the "License");
 * you may not use this file except in compliance with the License.
 * You may obtain a copy of the License at
 *
 *     http://www.apache.org/licenses/LICENSE-2.0
 *
 * Unless required by applicable law or agreed to in writing, software
 * distributed under the License is distributed on an "AS IS" BASIS,
 * WITHOUT WARRANTIES OR CONDITIONS OF ANY KIND, either express or implied.
 */
EOF
rg_text='Copyright 2024 The Quillmark Bench Authors'
# Two licences of the same length: replace mode alternates them, so that
# every run rewrites every file with a licence and the files keep their size.
for who in Alpha Bravo; do
  sed "s/The Quillmark Bench Authors/$who Works of Quillmark Ltd/" "$hd/header.txt" > "$hd/lic$who.txt"
done
# A header that is no licence, new before each run of add mode: a file that
# already holds the text counts as done, so two alternating markers would
# stop inserting from the third run on.
rm -f "$hd/mark" "$hd/markAlpha.txt" "$hd/markBravo.txt"
echo '// Generated code marker: build 0' > "$hd/mark"
ln -sfn licAlpha.txt "$hd/lic"
flip() { # flip NAME: point headers/NAME at the other of its two files
  printf "sh -c 'if [ \"\$(readlink %s)\" = %sAlpha.txt ]; then ln -sfn %sBravo.txt %s; else ln -sfn %sAlpha.txt %s; fi'" \
    "$hd/$1" "$1" "$1" "$hd/$1" "$1" "$hd/$1"
}
remark() { # a marker line never written before
  printf "sh -c 'echo \"// Generated code marker: build \$(date +%%s%%N)\" > %s'" "$hd/mark"
}

tool_ok=0
probe=$dir/probe
rm -rf "$probe"
"$gen" "$probe" 200 7 "$hd/header.txt" c h >/dev/null
if [ -x "$qm" ] && out=$("$qm" "$hd/header.txt" "$probe" c h 2>&1) &&
   printf '%s' "$out" | grep -q 'licenses ok'; then
  tool_ok=1
else
  echo "run.sh: the tool does not run yet (${out:-no binary}); measuring floors and rg only" >&2
fi

# prepare CORPUS: sets root and exts; regenerates a tree that a mutating mode
# has spoilt (the stamp file is removed before such a mode starts).
prepare() {
  case $1 in
    gen*)
      local n=${1#gen}
      root=$dir/gen-$n
      exts="c h"
      if [ ! -f "$root.pristine" ]; then
        log "generating $n files in $root"
        rm -rf "$root"
        "$gen" "$root" "$n" $seed "$hd/header.txt" $exts >&2
        touch "$root.pristine"
      fi ;;
    linux)
      local tarball
      tarball=$(ls /usr/src/linux-source-*.tar.* 2>/dev/null | sort -V | tail -1)
      [ -n "$tarball" ] || { echo "run.sh: no /usr/src/linux-source-*.tar.* (apt-get install linux-source)" >&2; return 1; }
      local src=$dir/linux-src
      if [ ! -f "$src/.extracted" ]; then
        log "extracting $tarball once into $src"
        rm -rf "$src"; mkdir -p "$src"
        tar -xf "$tarball" -C "$src"
        touch "$src/.extracted"
      fi
      root=$dir/linux
      exts="c h"
      if [ ! -f "$root.pristine" ]; then
        log "copying the kernel source to $root"
        rm -rf "$root"
        cp -a "$(ls -d "$src"/linux-source-* | head -1)" "$root"
        touch "$root.pristine"
      fi ;;
    *) echo "run.sh: unknown corpus $1" >&2; return 1 ;;
  esac
}

rg_globs() { local e; for e in $exts; do printf -- "-g '*.%s' " "$e"; done; }

# measure KEY COMMAND [PREPARE]: hyperfine, then one run under /usr/bin/time
# for the peak RSS. Results land in $res/KEY.json and $res/KEY.rss. A cold
# key (ending in "cold") drops the page cache before every run, warm-up
# included, and the RSS run too.
measure() {
  local key=$1 cmd=$2 prep=${3:-}
  log "$corpus: $key: $cmd"
  local args=(--warmup "$warmup" --runs "$runs" --style basic
              --export-json "$res/$key.json")
  case $key in *cold) prep=${prep:+$prep; }$drop; args[1]=0 ;; esac
  [ -n "$prep" ] && args+=(--prepare "$prep")
  # rg answers 1 when no file matches, as on a tree without the header.
  case $key in rg*) args+=(--ignore-failure) ;; esac
  hyperfine "${args[@]}" "$cmd" >&2
  [ -n "$prep" ] && sh -c "$prep"
  /usr/bin/time -v -o "$res/$key.time" sh -c "exec $cmd" >/dev/null 2>&1 || true
  sed -n 's/.*Maximum resident set size (kbytes): //p' "$res/$key.time" > "$res/$key.rss"
}

# paired KEY NAME,NAME COMMAND COMMAND: two commands run alternately, so that
# a drifting load on a shared machine weighs on both alike; the paired ratio
# lands in $res/KEY.pair.json. A cold key drops the page cache before each.
paired() {
  local key=$1 names=$2 a=$3 b=$4 extra=()
  case $key in *cold) extra=(--cold) ;; esac
  log "$corpus: $key (alternating): $a | $b"
  python3 "$repo/bench/compare.py" --runs "$pairs" --warmup "$warmup" \
    --names "$names" --json "$res/$key.pair.json" "${extra[@]}" "$a" "$b" >&2 || true
}

IFS=, read -ra corpus_list <<< "$corpora"
stamp=$(date +%Y%m%d-%H%M%S)
all_res=()
for corpus in "${corpus_list[@]}"; do
  prepare "$corpus" || continue
  res=$dir/results/$stamp/$corpus
  mkdir -p "$res"
  all_res+=("$res")
  "$floor" "$root" $exts > "$res/files.txt"
  g=$(rg_globs)
  two="taskset -c 0,1"

  # References first, and the read-only modes, while the tree is pristine.
  measure floor1 "$floor $root $exts"
  measure floorN "$floor -j $jobs $root $exts"
  measure rgN "rg -uu -l -F -j $jobs $g '$rg_text' $root"
  measure rg1 "rg -uu -l -F -j 1 $g '$rg_text' $root"
  if [ $pin = 1 ]; then
    measure floor@2 "$two $floor -j 2 $root $exts"
    measure rg@2 "$two rg -uu -l -F -j 2 $g '$rg_text' $root"
  fi
  if [ $cold = 1 ]; then
    measure floorcold "$floor -j $jobs $root $exts"
    measure rgcold "rg -uu -l -F -j $jobs $g '$rg_text' $root"
  fi
  if [ $tool_ok = 1 ]; then
    has_mode check && measure check "$qm $hd/header.txt $root $exts"
    has_mode pinned && [ $pin = 1 ] && measure check@2 "$two $qm $hd/header.txt $root $exts"
    if has_mode verbose; then
      measure verbose "$qm -v $hd/header.txt $root $exts > $res/report.txt"
      # What -v adds is a few percent: measure it against the summary run
      # in alternation, not in two blocks minutes apart.
      paired verbose check,-v "$qm $hd/header.txt $root $exts" \
        "$qm -v $hd/header.txt $root $exts > $res/report.txt"
    fi
    if [ $cold = 1 ]; then
      measure checkcold "$qm $hd/header.txt $root $exts"
    fi
    if [ -n "$before" ]; then
      has_mode check && paired before before,now \
        "$before $hd/header.txt $root $exts" "$qm $hd/header.txt $root $exts"
      has_mode pinned && [ $pin = 1 ] && paired before@2 before,now \
        "$two $before $hd/header.txt $root $exts" "$two $qm $hd/header.txt $root $exts"
      if [ $cold = 1 ]; then
        paired beforecold before,now \
          "$before $hd/header.txt $root $exts" "$qm $hd/header.txt $root $exts"
      fi
    fi
    # What is aimed at is a ratio to rg: measured as -v is, in alternation,
    # with the same thread count.
    if has_mode check; then
      paired vsrg rg,check "rg -uu -l -F -j $jobs $g '$rg_text' $root" \
        "$qm $hd/header.txt $root $exts"
    fi
    if has_mode pinned && [ $pin = 1 ]; then
      paired vsrg@2 rg,check "$two rg -uu -l -F -j 2 $g '$rg_text' $root" \
        "$two $qm $hd/header.txt $root $exts"
    fi
    if [ $cold = 1 ]; then
      paired vsrgcold rg,check "rg -uu -l -F -j $jobs $g '$rg_text' $root" \
        "$qm $hd/header.txt $root $exts"
    fi
    # From here on the tree changes.
    if has_mode add; then
      rm -f "$root.pristine"
      measure add "$qm -a $hd/mark $root $exts" "$(remark)"
    fi
    if has_mode replace; then
      rm -f "$root.pristine"
      measure replace "$qm -r $hd/lic $root $exts" "$(flip lic)"
    fi
  fi
  if has_mode replace; then
    rm -f "$root.pristine"
    measure rwfloor1 "$floor --rewrite $hd/licAlpha.txt $root $exts"
    measure rwfloorN "$floor -j $jobs --rewrite $hd/licAlpha.txt $root $exts"
    measure rnfloor1 "$floor --rename $hd/licAlpha.txt $root $exts"
    measure rnfloorN "$floor -j $jobs --rename $hd/licAlpha.txt $root $exts"
  fi
done

{
  echo "machine: $(nproc) cores, $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1), $(uname -sr)"
  echo "runs: $runs after $warmup warm-up; wall = median, cpu = mean user+sys"
} > "$dir/results/$stamp/machine.txt"
python3 "$repo/bench/report.py" "$dir/results/$stamp/machine.txt" "${all_res[@]}" | tee "$dir/results/$stamp/table.txt"
echo "results in $dir/results/$stamp" >&2
