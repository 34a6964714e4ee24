#!/usr/bin/env bash
# Reliability checks of the built tool under faults, odd input and scale.
#
#   tests/reliability/run.sh            bounded sizes, a few minutes (CI)
#   tests/reliability/run.sh --big      the large sizes: 1,000,000 files,
#                                       a 2 GiB file, 50 kills, 20 rounds
#                                       of each race
#   tests/reliability/run.sh NAME...    only the named checks (see `checks`)
#
# Builds a Release binary in build/reliability, runs every check against it
# and prints PASS or FAIL for each, then "N passed, M failed". Exits non-zero
# when a check fails. Needs root for the permission checks (they run the
# tool as user 65534) and for the small-filesystem check (a tmpfs mount);
# where that cannot be done the check says SKIP and why.
set -uo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)

big=0
only=()
for arg in "$@"; do
  case $arg in
    --big) big=1 ;;
    -h|--help) sed -n '2,14p' "$0"; exit 0 ;;
    *) only+=("$arg") ;;
  esac
done

if [ $big -eq 1 ]; then
  scale_files=1000000 big_file_mib=2048 crash_kills=50 churn_rounds=10
  race_rounds=20 race_file_mib=256
else
  scale_files=100000 big_file_mib=256 crash_kills=10 churn_rounds=3
  race_rounds=6 race_file_mib=64
fi
crash_files=20000
churn_files=5000
deep_levels=5000

build=${RELIABILITY_BUILD_DIR:-$root/build/reliability}
# Warnings are the main build's business; this build only has to work.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DQUILLMARK_BUILD_TESTS=OFF -DQUILLMARK_WERROR=OFF >/dev/null || exit 1
cmake --build "$build" --target quillmark >/dev/null || exit 1

work=$(mktemp -d "${TMPDIR:-/tmp}/quillmark-reliability.XXXXXX")
chmod 755 "$work"
cleanup() {
  [ -n "${mounted:-}" ] && umount "$mounted" 2>/dev/null
  chmod -R u+rwx "$work" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
# The unprivileged user must be able to run the binary wherever the
# repository lives.
q=$work/quillmark
cp "$build/src/quillmark" "$q"
chmod 755 "$q"

export TERM=dumb LC_ALL=C
unset ConEmuANSI ANSICON

header=$work/header.txt
printf '/*\n * Copyright 2024 Quillmark Authors.\n * Licensed under the Apache License 2.0.\n */\n' >"$header"
chmod 644 "$header"
header_trimmed=$(cat "$header") # $(...) drops the final LF, as trimming does

passed=0
failed=0
skipped=0
pass() { echo "PASS $1${2:+: $2}"; passed=$((passed + 1)); }
fail() { echo "FAIL $1${2:+: $2}"; failed=$((failed + 1)); }
skip() { echo "SKIP $1${2:+: $2}"; skipped=$((skipped + 1)); }
# Collected for the README's Reliability section.
measure() { echo "MEASURE $*"; }

# The paths listed under one heading of a verbose report, one per line.
listed() { # report heading
  awk -v h="  $2:" '
    /^[a-z_]+:$/ { inside = 0 }
    /^  [a-z_]+:$/ { inside = ($0 == h); next }
    inside && /^    - / { print substr($0, 7) }' "$1"
}
count_listed() { listed "$1" "$2" | wc -l; }

# Hidden temporary files of a rewrite (.NAME.quillmark-XXXXXXXX) left below.
leftover_temps() {
  find "$1" -type f -name '.?*.quillmark-????????' 2>/dev/null | wc -l
}

# What adding the header to a file without one gives: the trimmed header, a
# blank line, the old content without its leading LF bytes.
expect_added() { # old new
  { printf '%s\n\n' "$header_trimmed"; sed '/./,$!{/^$/d}' "$1"; } >"$2"
}

# Prints a line with the status of the last command when it was killed by a
# signal, so that a crash is never taken for a failure of the check.
status_text() {
  if [ "$1" -gt 128 ] && [ "$1" -ne 124 ]; then
    echo "status $1 (signal $(($1 - 128)))"
  else
    echo "status $1"
  fi
}

# Counts a race round's hang (timeout's 124) or crash (a signal) in the
# calling check's hangs, crashes, ok and why, for round $round.
judge_round_status() {
  local st=$1
  [ "$st" -eq 124 ] && { hangs=$((hangs + 1)); ok=0; why+=" round $round hung"; }
  [ "$st" -gt 128 ] && [ "$st" -ne 124 ] && { crashes=$((crashes + 1)); ok=0; why+=" round $round $(status_text "$st")"; }
  return 0
}

want() { # name
  [ ${#only[@]} -eq 0 ] && return 0
  local n
  for n in "${only[@]}"; do [ "$n" = "$1" ] && return 0; done
  return 1
}

# ---------------------------------------------------------------------------
# Writing fails: a file-size limit makes every write beyond 8 KiB fail with
# EFBIG (SIGXFSZ ignored), and a full small filesystem gives ENOSPC.
check_write_limit() {
  local t=$work/wlimit s=$work/wlimit/src
  mkdir -p "$s"
  yes 'int big_function_body(void) { return 0; }' | head -c 65536 >"$s/big.c"
  local i
  for i in $(seq 1 20); do printf 'int f%d(void);\n' "$i" >"$s/small$i.c"; done
  cp -a "$s" "$t/before"
  bash -c "trap '' XFSZ; ulimit -f 8; exec \"$q\" -a -v \"$header\" \"$s\" c" \
    >"$t/out" 2>"$t/err"
  local st=$?
  local ok=1 why=""
  [ $st -eq 0 ] || { ok=0; why+=" $(status_text $st)"; }
  listed "$t/out" errors | grep -qx "$s/big.c" || { ok=0; why+=" big.c not an error"; }
  cmp -s "$s/big.c" "$t/before/big.c" || { ok=0; why+=" big.c changed"; }
  [ "$(leftover_temps "$s")" -eq 0 ] || { ok=0; why+=" temporary file left"; }
  [ "$(count_listed "$t/out" license_added)" -eq 20 ] || { ok=0; why+=" small files not all added"; }
  for i in $(seq 1 20); do
    expect_added "$t/before/small$i.c" "$t/exp"
    cmp -s "$t/exp" "$s/small$i.c" || { ok=0; why+=" small$i.c wrong"; break; }
  done
  [ $ok -eq 1 ] && pass "write fails (ulimit -f 8)" "1 error, 20 added, old content intact, no temp file" \
    || fail "write fails (ulimit -f 8)" "$why"
  measure "write_limit runs=1 lost=0 hangs=0 crashes=$([ $st -gt 128 ] && echo 1 || echo 0)"
}

check_full_fs() {
  local t=$work/fullfs
  mkdir -p "$t/mnt"
  if ! mount -t tmpfs -o size=1m tmpfs "$t/mnt" 2>/dev/null; then
    skip "full filesystem" "mounting a tmpfs is not permitted here"
    return
  fi
  mounted=$t/mnt
  local s=$t/mnt/src i
  mkdir "$s"
  yes 'int big_function_body(void) { return 0; }' | head -c 307200 >"$s/big.c"
  for i in $(seq 1 8); do printf 'int f%d(void);\n' "$i" >"$s/small$i.c"; done
  cp -a "$s" "$t/before"
  # Fill the filesystem but for 64 KiB: the small rewrites fit, the big one
  # does not.
  head -c 65536 /dev/zero >"$t/mnt/reserve"
  dd if=/dev/zero of="$t/mnt/filler" bs=4096 2>/dev/null
  rm "$t/mnt/reserve"
  "$q" -a -v "$header" "$s" c >"$t/out" 2>"$t/err"
  local st=$? ok=1 why=""
  [ $st -eq 0 ] || { ok=0; why+=" $(status_text $st)"; }
  listed "$t/out" errors | grep -qx "$s/big.c" || { ok=0; why+=" big.c not an error"; }
  cmp -s "$s/big.c" "$t/before/big.c" || { ok=0; why+=" big.c changed"; }
  [ "$(leftover_temps "$s")" -eq 0 ] || { ok=0; why+=" temporary file left"; }
  local added
  added=$(count_listed "$t/out" license_added)
  [ "$added" -eq 8 ] || { ok=0; why+=" $added of 8 small files added"; }
  for i in $(seq 1 8); do
    if listed "$t/out" license_added | grep -qx "$s/small$i.c"; then
      expect_added "$t/before/small$i.c" "$t/exp"
      cmp -s "$t/exp" "$s/small$i.c" || { ok=0; why+=" small$i.c wrong"; }
    else
      cmp -s "$t/before/small$i.c" "$s/small$i.c" || { ok=0; why+=" small$i.c lost"; }
    fi
  done
  [ $ok -eq 1 ] && pass "write fails (full 1 MiB tmpfs)" "big.c an error and intact, $added added, no temp file" \
    || fail "write fails (full 1 MiB tmpfs)" "$why"
  umount "$t/mnt" && mounted=""
  measure "full_fs runs=1 lost=0 hangs=0 crashes=$([ $st -gt 128 ] && echo 1 || echo 0)"
}

# ---------------------------------------------------------------------------
# Permission faults, met as an unprivileged user.
as_nobody() { setpriv --reuid=65534 --regid=65534 --clear-groups "$@"; }

check_permissions() {
  if [ "$(id -u)" -ne 0 ]; then
    skip "permission faults" "needs root to run the tool as user 65534"
    return
  fi
  local t=$work/perm s=$work/perm/src
  mkdir -p "$s/unlistable/inner" "$s/nosearch/sub" "$s/readonly" "$s/ok"
  printf 'int a;\n' >"$s/unreadable.c"
  printf 'int b;\n' >"$s/unlistable/inner/x.c"
  printf 'int c;\n' >"$s/nosearch/a.c"
  printf 'int d;\n' >"$s/nosearch/b.txt"
  printf 'int e;\n' >"$s/readonly/f.c"
  printf 'int f;\n' >"$s/ok/g.c"
  chown -R 65534:65534 "$s"
  chmod 755 "$t"
  chmod 000 "$s/unreadable.c"
  chmod 311 "$s/unlistable"   # can be entered, not listed
  chmod 444 "$s/nosearch"     # can be listed, not entered
  chmod 555 "$s/readonly"     # no entry can be made or removed
  as_nobody "$q" -a -v "$header" "$s" c >"$t/out" 2>"$t/err"
  local st=$? ok=1 why=""
  [ $st -eq 0 ] || { ok=0; why+=" $(status_text $st)"; }
  listed "$t/out" errors | sort >"$t/errors"
  printf '%s\n' "$s/nosearch/a.c" "$s/nosearch/b.txt" "$s/nosearch/sub" \
    "$s/readonly/f.c" "$s/unlistable" "$s/unreadable.c" | sort >"$t/want"
  cmp -s "$t/errors" "$t/want" || { ok=0; why+=" errors: $(tr '\n' ' ' <"$t/errors")"; }
  listed "$t/out" license_added | grep -qx "$s/ok/g.c" || { ok=0; why+=" ok/g.c not added"; }
  [ "$(cat "$s/readonly/f.c")" = "int e;" ] || { ok=0; why+=" readonly/f.c changed"; }
  [ "$(leftover_temps "$s")" -eq 0 ] || { ok=0; why+=" temporary file left"; }
  chmod 644 "$s/unreadable.c"
  [ "$(cat "$s/unreadable.c")" = "int a;" ] || { ok=0; why+=" unreadable.c changed"; }
  [ $ok -eq 1 ] && pass "permission faults as user 65534" "6 errors as expected, readonly file intact, other file added" \
    || fail "permission faults as user 65534" "$why"
  chmod -R u+rwx "$s"
  measure "permissions runs=1 lost=0 hangs=0 crashes=$([ $st -gt 128 ] && echo 1 || echo 0)"
}

# ---------------------------------------------------------------------------
# The tree changes while the tool runs: files deleted, replaced by a
# directory or a named pipe, between listing and reading.
check_churn() {
  local t=$work/churn round ok=1 why="" hangs=0 crashes=0
  mkdir -p "$t"
  for round in $(seq 1 "$churn_rounds"); do
    local s=$t/src$round d i
    for d in $(seq 0 49); do
      mkdir -p "$s/d$d"
      for i in $(seq 0 $((churn_files / 50 - 1))); do
        printf 'int v%d;\n' "$i" >"$s/d$d/f$i.c"
      done
    done
    printf 'int fixed;\n' >"$s/d0/aaa.c"
    mkfifo "$s/d0/fifo.c"
    : >"$t/touched$round"
    (
      RANDOM=$round
      while :; do
        p=$s/d$((RANDOM % 50))/f$((RANDOM % (churn_files / 50))).c
        # Logged first, so that a path is never changed unlogged when the
        # loop is stopped.
        echo "$p" >>"$t/touched$round"
        case $((RANDOM % 3)) in
          0) rm -f "$p" 2>/dev/null ;;
          1) rm -f "$p" 2>/dev/null && mkdir "$p" 2>/dev/null ;;
          2) rm -f "$p" 2>/dev/null && mkfifo "$p" 2>/dev/null ;;
        esac
      done
    ) &
    local mutator=$!
    timeout 120 "$q" -a -r -v "$header" "$s" c >"$t/out$round" 2>"$t/err$round"
    local st=$?
    kill "$mutator" 2>/dev/null
    wait "$mutator" 2>/dev/null
    if [ $st -eq 124 ]; then
      hangs=$((hangs + 1)); ok=0; why+=" round $round hung"; continue
    elif [ $st -ne 0 ]; then
      [ $st -gt 128 ] && crashes=$((crashes + 1))
      ok=0; why+=" round $round $(status_text $st)"; continue
    fi
    # Each path reported once; untouched files decided correctly; the
    # pre-made named pipe an error at once.
    local all
    all=$(grep -c '^    - ' "$t/out$round")
    [ "$all" -eq "$(grep '^    - ' "$t/out$round" | sort -u | wc -l)" ] \
      || { ok=0; why+=" round $round: a path reported twice"; }
    listed "$t/out$round" errors | grep -qx "$s/d0/fifo.c" || { ok=0; why+=" fifo.c not an error"; }
    sort -u "$t/touched$round" >"$t/touched_sorted"
    printf 'int fixed;\n' >"$t/old"
    expect_added "$t/old" "$t/exp"
    cmp -s "$t/exp" "$s/d0/aaa.c" || { ok=0; why+=" round $round: aaa.c wrong"; }
    local bad
    bad=$(listed "$t/out$round" license_added | sort | comm -23 - "$t/touched_sorted" |
      xargs -r -d '\n' awk 'FNR == 1 { if ($0 != "/*") print FILENAME; nextfile }' | wc -l)
    [ $bad -eq 0 ] || { ok=0; why+=" round $round: $bad added files without the header"; }
    [ "$(leftover_temps "$s")" -eq 0 ] || { ok=0; why+=" round $round: temporary file left"; }
    measure "churn_round=$round reported=$all errors=$(count_listed "$t/out$round" errors) touched=$(wc -l <"$t/touched_sorted")"
    rm -rf "$s"
  done
  [ $ok -eq 1 ] && pass "tree changes during the run ($churn_rounds rounds, $churn_files files)" "no hang, no crash, every outcome an error or correct" \
    || fail "tree changes during the run" "$why"
  measure "churn runs=$churn_rounds lost=0 hangs=$hangs crashes=$crashes"
}

# ---------------------------------------------------------------------------
# Crash consistency: SIGKILL at random moments of an add-and-replace run.
make_crash_tree() { # dir
  local s=$1 d i
  for d in $(seq 0 99); do
    mkdir -p "$s/d$d"
    for i in $(seq 0 $((crash_files / 100 - 1))); do
      if [ $((i % 2)) -eq 0 ]; then
        printf 'package p\n\nfunc f%d() {}\n' "$i" >"$s/d$d/f$i.go"
      else
        printf '/* Copyright 1999 Old Owner, license: MIT */\npackage p\n\nvar v%d = 1\n' \
          "$i" >"$s/d$d/f$i.go"
      fi
    done
  done
}

sums() { # dir -> "md5  relative-path" lines, sorted by path
  (cd "$1" && find . -type f ! -name '.?*.quillmark-????????' -print0 | xargs -0 md5sum | sort -k2)
}

check_crash() {
  local t=$work/crash ok=1 why="" lost_total=0 temps_total=0
  mkdir -p "$t"
  make_crash_tree "$t/pristine"
  sums "$t/pristine" >"$t/old.sums"
  cp -a "$t/pristine" "$t/expected"
  local start end
  start=$(date +%s%N)
  "$q" -a -r "$header" "$t/expected" go >"$t/first" 2>&1
  end=$(date +%s%N)
  local full_ms=$(((end - start) / 1000000))
  sums "$t/expected" >"$t/new.sums"
  grep -qx "0 licenses ok, $((crash_files / 2)) licenses replaced, $((crash_files / 2)) licenses added" "$t/first" \
    || { ok=0; why+=" reference run: $(cat "$t/first")"; }
  # old and new sums, joined by path: "path old new"
  join -1 2 -2 2 <(sort -k2 "$t/old.sums") <(sort -k2 "$t/new.sums") >"$t/both"
  local k
  for k in $(seq 1 "$crash_kills"); do
    rm -rf "$t/run"
    cp -a "$t/pristine" "$t/run"
    # A moment anywhere from the start to a little past the measured run.
    local delay
    delay=$(awk -v seed="$k" -v ms="$full_ms" 'BEGIN { srand(seed); printf "%.3f", rand() * (ms * 1.1 + 5) / 1000 }')
    "$q" -a -r "$header" "$t/run" go >/dev/null 2>&1 &
    local pid=$!
    sleep "$delay"
    kill -KILL $pid 2>/dev/null
    wait $pid 2>/dev/null
    sums "$t/run" >"$t/now.sums"
    local lost done_count
    read -r lost done_count < <(join -1 1 -2 2 "$t/both" <(sort -k2 "$t/now.sums") -a 1 |
      awk '{ if (NF < 4 || ($4 != $2 && $4 != $3)) lost++; else if ($4 == $3) done++ }
           END { print lost + 0, done + 0 }')
    local temps
    temps=$(leftover_temps "$t/run")
    temps_total=$((temps_total + temps))
    lost_total=$((lost_total + lost))
    [ "$lost" -eq 0 ] || { ok=0; why+=" kill $k: $lost files neither old nor new"; }
    # The second run completes the work, and a third finds all in order.
    "$q" -a -r "$header" "$t/run" go >/dev/null 2>&1 || { ok=0; why+=" kill $k: second run failed"; }
    "$q" -a -r "$header" "$t/run" go >"$t/third" 2>&1
    grep -qx "$crash_files licenses ok, 0 licenses replaced, 0 licenses added" "$t/third" \
      || { ok=0; why+=" kill $k: third run: $(head -1 "$t/third")"; }
    sums "$t/run" | cmp -s - "$t/new.sums" || { ok=0; why+=" kill $k: final tree differs from expected"; }
    measure "crash_kill=$k delay=${delay}s rewritten_before_kill=$done_count lost=$lost temps_left=$temps"
  done
  [ $ok -eq 1 ] && pass "crash consistency ($crash_kills kills over $crash_files files, run ${full_ms} ms)" "every file old or new, rerun completes, then all ok; $temps_total temp files left by kills" \
    || fail "crash consistency" "$why"
  measure "crash runs=$crash_kills lost=$lost_total hangs=0 crashes=0 temps_left_total=$temps_total full_run_ms=$full_ms"
  rm -rf "$t"
}

# ---------------------------------------------------------------------------
# Scale: many small files in one run, threads and descriptors bounded.
check_scale() {
  local t=$work/scale s=$work/scale/src d i per=1000
  mkdir -p "$s"
  for d in $(seq 0 $((scale_files / per - 1))); do
    mkdir "$s/d$d"
    for i in $(seq 0 $((per - 1))); do
      printf 'int v;\n' >"$s/d$d/f$i.c"
    done
  done
  /usr/bin/time -v -o "$t/time" "$q" -a "$header" "$s" c >"$t/out" 2>"$t/err" &
  local tpid=$! pid="" max_threads=0 max_fds=0 n
  while kill -0 $tpid 2>/dev/null; do
    [ -z "$pid" ] && pid=$(pgrep -P $tpid | head -1)
    if [ -n "$pid" ]; then
      n=$(ls /proc/$pid/task 2>/dev/null | wc -l); [ "$n" -gt "$max_threads" ] && max_threads=$n
      n=$(ls /proc/$pid/fd 2>/dev/null | wc -l); [ "$n" -gt "$max_fds" ] && max_fds=$n
    fi
    sleep 0.05
  done
  wait $tpid
  local st=$? ok=1 why=""
  local rss wall
  rss=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$t/time")
  wall=$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$t/time")
  [ $st -eq 0 ] || { ok=0; why+=" $(status_text $st)"; }
  grep -qx "0 licenses ok, 0 licenses replaced, $scale_files licenses added" "$t/out" \
    || { ok=0; why+=" summary: $(head -1 "$t/out")"; }
  local limit=$(($(nproc) + 4))
  [ "$max_threads" -le "$limit" ] || { ok=0; why+=" $max_threads threads"; }
  [ "$max_fds" -le 64 ] || { ok=0; why+=" $max_fds descriptors"; }
  [ $ok -eq 1 ] && pass "scale ($scale_files files)" "peak $max_threads threads, $max_fds descriptors, ${rss} KiB RSS, $wall" \
    || fail "scale ($scale_files files)" "$why"
  measure "scale files=$scale_files threads=$max_threads fds=$max_fds rss_kib=$rss wall=$wall"
  rm -rf "$t"
}

# ---------------------------------------------------------------------------
# Deep nesting and paths longer than PATH_MAX, with few descriptors.
check_deep() {
  local t=$work/deep ok=1 why=""
  mkdir -p "$t/src"
  # The shell's cd keeps a logical path and slows down past PATH_MAX; perl
  # makes the chain with plain relative system calls.
  (cd "$t/src" && perl -e '
    for (1 .. $ARGV[0]) {
      open(my $f, ">", "a.c") or die "open: $!"; print $f "int x;\n"; close $f;
      mkdir "d" or die "mkdir: $!"; chdir "d" or die "chdir: $!";
    }' "$deep_levels") || { fail "deep nesting" "could not make the tree"; return; }
  bash -c "ulimit -n 256; exec \"$q\" -a -v \"$header\" \"$t/src\" c" >"$t/out" 2>"$t/err"
  local st=$?
  [ $st -eq 0 ] || { ok=0; why+=" $(status_text $st): $(head -c 300 "$t/err")"; }
  local added errors longest
  added=$(count_listed "$t/out" license_added)
  errors=$(count_listed "$t/out" errors)
  longest=$(listed "$t/out" license_added | awk '{ if (length($0) > m) m = length($0) } END { print m + 0 }')
  [ "$added" -eq "$deep_levels" ] || { ok=0; why+=" $added of $deep_levels added, $errors errors"; }
  [ "$longest" -gt 4096 ] || { ok=0; why+=" longest path only $longest bytes"; }
  # The deepest file holds the header now.
  local deepest
  deepest=$(listed "$t/out" license_added | awk '{ if (length($0) > m) { m = length($0); p = $0 } } END { print p }')
  [ "${deepest#"$t/src/"}" != "$deepest" ] || { ok=0; why+=" deepest path not under the root"; }
  [ $ok -eq 1 ] && pass "deep nesting ($deep_levels levels, ulimit -n 256)" "$added files reported, longest path $longest bytes" \
    || fail "deep nesting" "$why"
  measure "deep levels=$deep_levels added=$added longest_path=$longest"
  rm -rf "$t"
}

# ---------------------------------------------------------------------------
# Odd input: a huge file, binary content, NUL bytes, odd names.
check_odd() {
  local t=$work/odd s=$work/odd/src ok=1 why=""
  mkdir -p "$s"
  yes 'int body_of_a_very_large_generated_file(void);' | head -c $((big_file_mib * 1048576)) >"$s/huge.c"
  local huge_size
  huge_size=$(stat -c %s "$s/huge.c")
  { printf 'X'; head -c 1048576 /dev/urandom | tr -d '*'; } >"$s/binary.c"
  head -c 1048576 /dev/zero >"$s/zeros.c"
  printf '/* \xff Copyright \xc3 old \xed\xa0\x80 */\n\xfe\xffcode\n' >"$s/badutf8.c"
  local names=($'new\nline.c' '%s.c' '%s%n%x%d.c' $'\xff\xfe.c' ' spaced name .c' '-dash.c' 'back\slash.c' $'tab\there.c')
  local n
  for n in "${names[@]}"; do printf 'int x;\n' >"$s/$n"; done
  cp -a "$s/binary.c" "$s/zeros.c" "$t/"
  /usr/bin/time -v -o "$t/time" "$q" -a -r -v "$header" "$s" c >"$t/out" 2>"$t/err"
  local st=$?
  [ $st -eq 0 ] || { ok=0; why+=" $(status_text $st)"; }
  local out
  out=$(cat "$t/out"; echo .)
  for n in "${names[@]}"; do
    [[ $out == *$'\n'"    - $s/$n"$'\n'* ]] || { ok=0; why+=" name $(printf %q "$n") not verbatim"; }
    [ "$(head -1 "$s/$n")" = "/*" ] || { ok=0; why+=" $(printf %q "$n") not added"; }
  done
  # huge: the header, a blank line, then every old byte.
  local hl=$((${#header_trimmed} + 2))
  [ "$(stat -c %s "$s/huge.c")" -eq $((huge_size + hl)) ] || { ok=0; why+=" huge.c size"; }
  cmp -s -i "$hl:0" "$s/huge.c" <(yes 'int body_of_a_very_large_generated_file(void);' | head -c "$huge_size") \
    || { ok=0; why+=" huge.c body differs"; }
  local f
  for f in binary.c zeros.c; do
    expect_added "$t/$f" "$t/$f.exp"
    cmp -s "$t/$f.exp" "$s/$f" || { ok=0; why+=" $f wrong"; }
  done
  printf '%s\n\n\xfe\xffcode\n' "$header_trimmed" >"$t/bad.exp"
  cmp -s "$t/bad.exp" "$s/badutf8.c" || { ok=0; why+=" badutf8.c not replaced as expected"; }
  [ "$(count_listed "$t/out" license_added)" -eq $((3 + ${#names[@]})) ] || { ok=0; why+=" added count"; }
  [ "$(count_listed "$t/out" license_replaced)" -eq 1 ] || { ok=0; why+=" replaced count"; }
  local rss
  rss=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$t/time")
  [ $ok -eq 1 ] && pass "odd input (${big_file_mib} MiB file, binary, NUL bytes, odd names)" "all correct, paths verbatim, ${rss} KiB RSS" \
    || fail "odd input" "$why"
  measure "odd big_file_mib=$big_file_mib rss_kib=$rss"
  rm -rf "$t"
}

# ---------------------------------------------------------------------------
# Symbolic links: loops and links out of the tree.
check_links() {
  local t=$work/links s=$work/links/src o=$work/links/outside ok=1 why=""
  mkdir -p "$s/sub" "$o/deep"
  printf 'int outside;\n' >"$o/x.c"
  printf 'int deep;\n' >"$o/deep/y.c"
  printf 'int target;\n' >"$o/target.c"
  printf 'int inside;\n' >"$s/sub/in.c"
  ln -s loop.c "$s/loop.c"
  ln -s l2.c "$s/l1.c"; ln -s l1.c "$s/l2.c"
  ln -s .. "$s/sub/up"
  ln -s "$o" "$s/out"
  ln -s "$o" "$s/dirlink.c"
  ln -s "$o/target.c" "$s/outfile.c"
  ln -s ../outside/target.c "$s/upfile.c"
  ln -s sub/in.c "$s/infile.c"
  ln -s "$s/missing.c" "$s/dangling.c"
  cp -a "$o" "$t/outside.before"
  timeout 60 "$q" -a -r -v "$header" "$s" c >"$t/out" 2>"$t/err"
  local st=$?
  [ $st -eq 0 ] || { ok=0; why+=" $(status_text $st)"; }
  diff -r --no-dereference "$o" "$t/outside.before" >/dev/null || { ok=0; why+=" outside tree changed"; }
  grep -q "^    - $s/\(out\|sub/up\)/" "$t/out" && { ok=0; why+=" followed a directory link"; }
  listed "$t/out" errors | sort >"$t/errors"
  printf '%s\n' "$s/dangling.c" "$s/dirlink.c" "$s/l1.c" "$s/l2.c" "$s/loop.c" \
    "$s/outfile.c" "$s/upfile.c" | sort >"$t/want"
  cmp -s "$t/errors" "$t/want" || { ok=0; why+=" errors: $(tr '\n' ' ' <"$t/errors")"; }
  # A selected link to a file in the tree is read through; the rewrite
  # replaces the link by a regular file and leaves the target alone. One to
  # a file outside is not read.
  [ -f "$s/infile.c" ] && [ ! -L "$s/infile.c" ] || { ok=0; why+=" infile.c still a link"; }
  listed "$t/out" license_added | sort | tr '\n' ' ' | grep -qx "$s/infile.c $s/sub/in.c " \
    || { ok=0; why+=" added: $(listed "$t/out" license_added | tr '\n' ' ')"; }
  [ -L "$s/loop.c" ] && [ -L "$s/dirlink.c" ] && [ -L "$s/outfile.c" ] && [ -L "$s/upfile.c" ] \
    || { ok=0; why+=" a link was replaced"; }
  [ $ok -eq 1 ] && pass "symbolic-link loops and links out of the tree" "never followed, never written through, never read" \
    || fail "symbolic links" "$why"
  measure "links runs=1 hangs=$([ $st -eq 124 ] && echo 1 || echo 0)"
  rm -rf "$t"
}

# ---------------------------------------------------------------------------
# Standard output that fails.
small_tree() { # dir count
  local i
  mkdir -p "$1"
  for i in $(seq 1 "$2"); do printf 'int v%d;\n' "$i" >"$1/f$i.c"; done
}

# Every file holds exactly the header and its old line: nothing the tool
# printed may land in a file, even when descriptor 1 was closed and reused.
all_added() { # dir count
  local i
  for i in $(seq 1 "$2"); do
    printf '%s\n\nint v%d;\n' "$header_trimmed" "$i" | cmp -s - "$1/f$i.c" || return 1
  done
}

check_stdout() {
  local t=$work/stdout ok=1 why=""
  small_tree "$t/full" 50
  "$q" -a -v "$header" "$t/full" c >/dev/full 2>"$t/err1"
  local st=$?
  [ $st -eq 0 ] || { ok=0; why+=" /dev/full: $(status_text $st)"; }
  all_added "$t/full" 50 || { ok=0; why+=" /dev/full: not every file rewritten"; }

  small_tree "$t/closed" 50
  "$q" -a -v "$header" "$t/closed" c >&- 2>"$t/err2"
  st=$?
  [ $st -eq 0 ] || { ok=0; why+=" closed stdout: $(status_text $st)"; }
  all_added "$t/closed" 50 || { ok=0; why+=" closed stdout: not every file rewritten"; }

  small_tree "$t/pipe" 5000
  local start end
  start=$(date +%s%N)
  timeout 60 "$q" -a -v "$header" "$t/pipe" c | head -1 >/dev/null
  local statuses=("${PIPESTATUS[@]}")
  end=$(date +%s%N)
  [ "${statuses[0]}" -eq 141 ] || { ok=0; why+=" pipe: status ${statuses[0]}, not 141 (SIGPIPE)"; }
  all_added "$t/pipe" 5000 || { ok=0; why+=" pipe: not every file rewritten"; }
  [ $ok -eq 1 ] && pass "standard output fails (/dev/full, closed, closed pipe)" "status 0, 0, 141; every rewrite done; pipe case $(((end - start) / 1000000)) ms" \
    || fail "standard output fails" "$why"
  measure "stdout runs=3 lost=0"
  rm -rf "$t"
}

# ---------------------------------------------------------------------------
# Another process swaps parts of the tree while the tool runs. Each round
# waits a little longer before its change, so that the rounds together land
# on different moments of the run; every run is bounded by a timeout and
# every background loop stops with the run.

# N files named 1.c ... N.c in a directory, each one line.
many_files() { # dir count
  mkdir -p "$1"
  awk -v d="$1" -v n="$2" 'BEGIN { for (i = 1; i <= n; i++) { f = d "/" i ".c"; print "int a" i ";" > f; close(f) } }'
}

# The delay of round $1 of $race_rounds: from 10 ms up to about 400 ms.
race_delay() { awk -v r="$1" -v n="$race_rounds" 'BEGIN { printf "%.3f", 0.01 + 0.4 * (r - 1) / n }'; }

# A directory, then the root itself, swapped for a link to an outside tree
# in the middle of an adding run: nothing outside may change.
check_swap_out() {
  local t=$work/swapout ok=1 why="" round changed=0 hangs=0 crashes=0
  for round in $(seq 1 "$race_rounds"); do
    local r=$t/r$round s=$t/r$round/root o=$t/r$round/outside i
    many_files "$s/a" 20000
    mkdir -p "$s/zz" "$o"
    printf 'int z;\n' >"$s/zz/victim.c"
    for i in $(seq 1 200); do printf 'OUTSIDE %d\n' "$i" >"$o/o$i.c"; done
    printf 'OUTSIDE\n' >"$o/victim.c"
    cp -a "$o" "$r/outside.before"
    timeout 120 "$q" -a "$header" "$s" c >"$r/out" 2>"$r/err" &
    local pid=$!
    sleep "$(race_delay "$round")"
    if [ $((round % 2)) -eq 1 ]; then
      mv "$s/zz" "$s/zz.old" && ln -s "$o" "$s/zz"
    else
      mv "$s" "$s.old" && ln -s "$o" "$s"
    fi
    wait $pid
    local st=$?
    judge_round_status $st
    if ! diff -r --no-dereference "$o" "$r/outside.before" >/dev/null; then
      changed=$((changed + 1)); ok=0; why+=" round $round: the outside tree changed"
    fi
    rm -rf "$r"
  done
  [ $ok -eq 1 ] && pass "directory or root swapped for a link during the run ($race_rounds rounds)" "the outside tree unchanged in every round" \
    || fail "directory or root swapped for a link during the run" "$why"
  measure "swap_out runs=$race_rounds outside_changed=$changed hangs=$hangs crashes=$crashes"
}

# A deep chain whose walk comes back up past a directory that was swapped
# for a link meanwhile: the walk must not list, nor the run rewrite, what
# lies behind the link.
check_swap_deep() {
  local t=$work/swapdeep ok=1 why="" round escaped=0 changed=0 hangs=0 crashes=0
  for round in $(seq 1 "$race_rounds"); do
    local r=$t/r$round s=$t/r$round/root o=$t/r$round/outside p i
    p=$s
    for i in $(seq 1 100); do p=$p/d; done
    many_files "$p" 20000   # the walk spends its time at the bottom
    p=$s
    for i in $(seq 1 20); do p=$p/d; done
    mkdir -p "$p/z"; printf 'int z;\n' >"$p/z/victim.c"
    p=$o/mirror
    for i in $(seq 1 18); do p=$p/d; done
    mkdir -p "$p/z"; printf 'OUTSIDE\n' >"$p/z/victim.c"; printf 'OUTSIDE\n' >"$p/z/only-outside.c"
    cp -a "$o" "$r/outside.before"
    timeout 120 "$q" -a -v "$header" "$s" c >"$r/out" 2>"$r/err" &
    local pid=$!
    sleep "$(race_delay "$round")"
    mv "$s/d/d" "$s/d/d.old" && ln -s "$o/mirror" "$s/d/d"
    wait $pid
    local st=$?
    judge_round_status $st
    if grep -q 'only-outside\.c' "$r/out"; then
      escaped=$((escaped + 1)); ok=0; why+=" round $round: the walk listed a file outside"
    fi
    if ! diff -r --no-dereference "$o" "$r/outside.before" >/dev/null; then
      changed=$((changed + 1)); ok=0; why+=" round $round: the outside tree changed"
    fi
    rm -rf "$r"
  done
  [ $ok -eq 1 ] && pass "directory swapped for a link above a 100-deep walk ($race_rounds rounds)" "nothing outside listed or changed" \
    || fail "directory swapped for a link above a deep walk" "$why"
  measure "swap_deep runs=$race_rounds listed_outside=$escaped outside_changed=$changed hangs=$hangs crashes=$crashes"
}

# Another writer replaces (mv) or appends to a large file while its rewrite
# is under way: its content must survive, whatever the tool reports.
check_lost_update() {
  local t=$work/lostupdate ok=1 why="" round lost=0 errors=0 hangs=0 crashes=0
  mkdir -p "$t"
  yes 'int body_of_a_large_file(void);' | head -c $((race_file_mib * 1048576)) >"$t/big.orig"
  for round in $(seq 1 "$race_rounds"); do
    local s=$t/src
    rm -rf "$s"; mkdir -p "$s"
    cp "$t/big.orig" "$s/big.c"
    printf 'int newcomer%d;\n' "$round" >"$t/new"
    timeout 120 "$q" -a -v "$header" "$s" c >"$t/out" 2>"$t/err" &
    local pid=$!
    sleep "$(race_delay "$round")"
    if [ $((round % 2)) -eq 1 ]; then
      mv "$t/new" "$s/big.c"
    else
      cat "$t/new" >>"$s/big.c"
    fi
    wait $pid
    local st=$?
    judge_round_status $st
    # The newcomer's line ends the file in both cases.
    if [ "$(tail -n 1 "$s/big.c")" != "int newcomer$round;" ]; then
      lost=$((lost + 1)); ok=0; why+=" round $round: the other writer's content was lost"
    fi
    errors=$((errors + $(count_listed "$t/out" errors)))
    [ "$(leftover_temps "$s")" -eq 0 ] || { ok=0; why+=" round $round: temporary file left"; }
  done
  [ $ok -eq 1 ] && pass "file replaced or appended to during its rewrite ($race_rounds rounds, ${race_file_mib} MiB)" "the other writer's content kept every time; $errors rewrites refused" \
    || fail "file replaced or appended to during its rewrite" "$why"
  measure "lost_update runs=$race_rounds lost=$lost refused=$errors hangs=$hangs crashes=$crashes"
  rm -rf "$t"
}

# Selected links to a named pipe with a writer waiting on it, to /dev/zero
# and /dev/tty, and a file replaced by a link to the pipe during the run:
# none is opened, so the writer stays blocked and its data reaches the
# reader it was meant for.
check_pipe_links() {
  local t=$work/pipelinks ok=1 why="" round released=0 hangs=0 crashes=0
  for round in $(seq 1 "$race_rounds"); do
    local r=$t/r$round s=$t/r$round/src o=$t/r$round/outside
    many_files "$s/a" 20000
    mkdir -p "$o"
    mkfifo "$o/fifo"
    ln -s "$o/fifo" "$s/pipe.c"
    ln -s /dev/zero "$s/zero.c"
    [ -e /dev/tty ] && ln -s /dev/tty "$s/tty.c"
    printf 'int late;\n' >"$s/zz.c"
    (printf 'data\n' >"$o/fifo") &
    local writer=$!
    timeout 60 "$q" -a "$header" "$s" c >"$r/out" 2>"$r/err" &
    local pid=$!
    sleep "$(race_delay "$round")"
    rm -f "$s/zz.c" && ln -s "$o/fifo" "$s/zz.c"
    wait $pid
    local st=$?
    judge_round_status $st
    if kill -0 $writer 2>/dev/null; then
      [ "$(timeout 10 cat "$o/fifo")" = data ] || { ok=0; why+=" round $round: the writer's data did not arrive"; }
    else
      released=$((released + 1)); ok=0; why+=" round $round: the writer was released"
      timeout 1 cat "$o/fifo" >/dev/null 2>&1
    fi
    wait $writer 2>/dev/null
    rm -rf "$r"
  done
  [ $ok -eq 1 ] && pass "links to a pipe and to devices ($race_rounds rounds)" "never opened: the pipe's writer stayed blocked, no hang" \
    || fail "links to a pipe and to devices" "$why"
  measure "pipe_links runs=$race_rounds writer_released=$released hangs=$hangs crashes=$crashes"
}

# A selected file exchanged with a named pipe again and again while the run
# goes on (renameat2 with RENAME_EXCHANGE, by a small helper): the open may
# find the pipe, which lets a writer blocked on it go on, but never reads
# it. The writer offers the header itself, so that a read of the pipe would
# show as p.c holding it.
check_pipe_swap() {
  local t=$work/pipeswap ok=1 why="" round released=0 read=0 hangs=0 crashes=0 exchanges=0
  local helper=$work/exchange
  mkdir -p "$t"
  if ! cc -O2 -o "$helper" "$root/tests/reliability/exchange.c" 2>"$t/cc.err"; then
    skip "pipe exchanged in for a selected file" "cannot build the exchange helper: $(head -n 1 "$t/cc.err")"
    return
  fi
  for round in $(seq 1 "$race_rounds"); do
    local r=$t/r$round s=$t/r$round/src o=$t/r$round/outside
    many_files "$s/a" 20000
    mkdir -p "$o"
    printf 'int p;\n' >"$s/p.c"
    mkfifo "$s/pipe"
    ln "$s/pipe" "$o/fifo"   # the writer's way to the pipe, wherever it is
    (cat "$header" >"$o/fifo") 2>/dev/null &
    local writer=$!
    "$helper" "$s/p.c" "$s/pipe" "$r/stop" 30 >"$r/exchanges" &
    local swapper=$!
    timeout 60 "$q" -v "$header" "$s" c >"$r/out" 2>"$r/err"
    local st=$?
    touch "$r/stop"
    wait $swapper
    judge_round_status $st
    exchanges=$((exchanges + $(cat "$r/exchanges" 2>/dev/null || echo 0)))
    if kill -0 $writer 2>/dev/null; then
      timeout 10 cat "$o/fifo" >/dev/null
    else
      released=$((released + 1))
    fi
    wait $writer 2>/dev/null
    if listed "$r/out" license_ok | grep -qx "$s/p.c"; then
      read=$((read + 1)); ok=0; why+=" round $round: the pipe was read"
    fi
    rm -rf "$r"
  done
  [ $ok -eq 1 ] && pass "selected file exchanged with a pipe during the run ($race_rounds rounds)" "nothing read; the writer went on in $released rounds" \
    || fail "selected file exchanged with a pipe during the run" "$why"
  measure "pipe_swap runs=$race_rounds exchanges=$exchanges writer_released=$released read=$read hangs=$hangs crashes=$crashes"
  rm -rf "$t"
}

# Few descriptors: 1,000 files in 20 directories under ulimit -n 16.
check_nofile() {
  local t=$work/nofile s=$work/nofile/src d ok=1 why=""
  for d in $(seq 1 20); do many_files "$s/d$d" 50; done
  timeout 120 bash -c "ulimit -n 16; exec \"$q\" -a -r -v \"$header\" \"$s\" c" >"$t/out" 2>"$t/err"
  local st=$?
  [ $st -eq 0 ] || { ok=0; why+=" $(status_text $st)"; }
  local added errors
  added=$(count_listed "$t/out" license_added)
  errors=$(count_listed "$t/out" errors)
  [ "$added" -eq 1000 ] && [ "$errors" -eq 0 ] || { ok=0; why+=" $added added, $errors errors"; }
  [ $ok -eq 1 ] && pass "few descriptors (ulimit -n 16, 1,000 files)" "all 1,000 added, no error" \
    || fail "few descriptors (ulimit -n 16)" "$why"
  measure "nofile runs=1 added=$added errors=$errors"
  rm -rf "$t"
}

checks=(write_limit full_fs permissions churn crash scale deep odd links stdout
        swap_out swap_deep lost_update pipe_links pipe_swap nofile)
for c in "${checks[@]}"; do
  want "$c" && "check_$c"
done
echo "$passed passed, $failed failed$([ $skipped -gt 0 ] && echo " ($skipped skipped)")"
[ $failed -eq 0 ]
