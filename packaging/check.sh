#!/usr/bin/env bash
# Checks what quillmark installs and ships, end to end: the release build and
# its install layout, the man page, the shell completions, the library through
# CMake and pkg-config with g++ and clang++, the Debian packages and lintian's
# verdict on them, the pre-commit hook, and every example of the documentation
# (each block marked "<!-- check: NAME -->" is run here as written, so a
# documented command that stops working fails this script).
#
#   packaging/check.sh
#
# As root with CI=true it first installs the Debian packages it needs, with
# the README's own install line among them. The Debian package checks install
# and remove the packages quillmark and quillmark-dev with dpkg, so they need
# root. Ends with the line
# "N passed, M failed" and exits 1 when a check failed.
set -uo pipefail

src=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/quillmark-check.XXXXXX")
# QUILLMARK_CHECK_KEEP=1 keeps the scratch directory and its logs.
if [ "${QUILLMARK_CHECK_KEEP:-}" = 1 ]; then
  echo "scratch directory: $work"
else
  trap 'rm -rf "$work"' EXIT
fi
mkdir -p "$work/log" "$work/home" "$work/blocks" "$work/tmp"
export TMPDIR="$work/tmp"              # what the examples make with mktemp goes too
export HOME="$work/home"               # the documented ~/.local prefix lands here
export PRE_COMMIT_HOME="$work/pre-commit-cache"
export GIT_CONFIG_NOSYSTEM=1
export TERM=dumb                       # plain output, so that it can be compared
unset ConEmuANSI ANSICON
prefix="$HOME/.local"
base_path=$PATH

# The documentation whose examples are run.
doc="$src/README.md"
doc_blocks=(quick-start-run install-source install-deb pre-commit-config
            pre-commit-remote pre-commit-run library-cmake library-main
            library-build ci-github ci-gitlab)
# Examples that .ci/run itself runs.
ci_blocks=(quick-start-test)
# the install line, the quick start's build and output, the library through
# pkg-config, lintian's remaining informational tags
doc_blocks+=(packages quick-start-output library-pkg-config
             lintian-info)
# the configuration file that serves the hook and the gate
doc_blocks+=(config-file config-pre-commit)

# --- the checks' bookkeeping ---------------------------------------------------
passed=0
failed=0
failures=()

# check NAME FUNCTION [ARGS...]: runs FUNCTION in a subshell with errexit on,
# its output going to a log that is shown when it fails.
check() {
  local name=$1
  shift
  local log
  log="$work/log/$((passed + failed)).log"
  (
    set -e
    "$@"
  ) >"$log" 2>&1
  local rc=$?
  if [ $rc -eq 0 ]; then
    passed=$((passed + 1))
    echo "ok    $name"
  else
    failed=$((failed + 1))
    failures+=("$name")
    echo "FAIL  $name"
    tail -n 60 "$log" | sed 's/^/      | /'
  fi
}

fail() {
  echo "$*" >&2
  return 1
}

# expect_eq WHAT ACTUAL EXPECTED
expect_eq() {
  if [ "$2" != "$3" ]; then
    printf '%s:\n  got:  %q\n  want: %q\n' "$1" "$2" "$3" >&2
    return 1
  fi
}

# expect_in WHAT TEXT PIECE: TEXT holds PIECE.
expect_in() {
  case $2 in
    *"$3"*) ;;
    *) printf '%s: %q not found in:\n%s\n' "$1" "$3" "$2" >&2; return 1 ;;
  esac
}

is_root() { [ "$(id -u)" -eq 0 ]; }

# dpkg_wait ARGS...: dpkg ARGS..., waiting up to two minutes for the package
# database while another dpkg or apt holds it.
dpkg_wait() {
  local i
  for ((i = 0; i < 120; i++)); do
    if dpkg "$@" 2>"$work/dpkg.err"; then
      return 0
    fi
    grep -q 'lock' "$work/dpkg.err" || { cat "$work/dpkg.err" >&2; return 1; }
    sleep 1
  done
  cat "$work/dpkg.err" >&2
  return 1
}

# --- packages ------------------------------------------------------------------
need=(cmake ninja-build g++ clang git mandoc man-db pre-commit dpkg-dev file zsh
      lintian pkg-config libtomlplusplus-dev)
missing=()
for p in "${need[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if is_root && [ "${CI:-}" = true ]; then
    echo "== installing ${missing[*]}"
    apt-get update -qq &&
      DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
        "${missing[@]}" >"$work/log/apt.log" 2>&1 ||
      { cat "$work/log/apt.log"; echo "could not install ${missing[*]}" >&2; }
  else
    echo "note: not installed: ${missing[*]} (run as root with CI=true to install them)"
  fi
fi

# --- the documentation's examples ----------------------------------------------
# block NAME: prints the fenced block that follows "<!-- check: NAME -->".
block() {
  awk -v marker="<!-- check: $1 -->" '
    $0 == marker { found = 1; next }
    found && /^```/ { if (inside) exit; inside = 1; next }
    found && inside { print }
  ' "$doc"
}

# run_block NAME DIR: runs the shell block NAME in DIR, traced, as written.
run_block() {
  run_blocks "$2" "$1"
}

# run_blocks DIR NAME...: runs the shell blocks NAME... one after the other in
# one shell started in DIR, as a reader types them into one terminal.
run_blocks() {
  local dir=$1 name script
  shift
  script="$work/blocks/$(IFS=+; echo "$*").sh"
  echo 'set -e' >"$script"
  for name in "$@"; do
    [ -n "$(block "$name")" ] || fail "no block $name in $doc"
    block "$name" >>"$script"
  done
  (cd "$dir" && bash -x "$script")
}

check_doc_blocks() {
  local name marked
  for name in "${doc_blocks[@]}"; do
    [ -n "$(block "$name")" ] || fail "$doc has no example marked $name"
  done
  marked=$(sed -n 's/^<!-- check: \(.*\) -->$/\1/p' "$doc")
  for name in $marked; do
    case " ${doc_blocks[*]} ${ci_blocks[*]} " in
      *" $name "*) ;;
      *) fail "the example $name of $doc is not run by packaging/check.sh" ;;
    esac
  done
}

# --- the README's install line --------------------------------------------------
readme_packages() {
  local out p
  out=$(DEBIAN_FRONTEND=noninteractive run_block packages "$work" 2>&1) ||
    { echo "$out"; return 1; }
  tail -n 20 <<<"$out"
  for p in $(block packages | sed -n 's/^apt-get install -y //p'); do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" ||
      fail "$p, named in the install line, is not installed"
  done
}

# --- the quick start ------------------------------------------------------------
# sorted_lists: the report read from standard input with each run of list
# lines ("    - path") sorted, since files finish in any order, and the elapsed
# time, which varies, as TIME.
sorted_lists() {
  local line run=()
  while IFS= read -r line || [ -n "$line" ]; do
    if [[ $line == "    - "* ]]; then
      run+=("$line")
      continue
    fi
    if [ ${#run[@]} -gt 0 ]; then printf '%s\n' "${run[@]}" | LC_ALL=C sort; fi
    run=()
    [[ $line != "  elapsed_time: "* ]] || line="  elapsed_time: TIME"
    printf '%s\n' "$line"
  done
  if [ ${#run[@]} -gt 0 ]; then printf '%s\n' "${run[@]}" | LC_ALL=C sort; fi
}

quick_start() {
  local out
  out=$(run_block quick-start-run "$src" 2>"$work/quick-start.err") ||
    { cat "$work/quick-start.err"; echo "$out"; return 1; }
  echo "$out"
  # The build's lines come first; the report starts at its first heading.
  out=$(sed -n '/^files:$/,$p' <<<"$out")
  # exactly the output the README shows
  diff <(block quick-start-output | sorted_lists) <(sorted_lists <<<"$out")
  # A check changes nothing.
  git -C "$src" diff --quiet -- examples || fail "the quick start changed examples/"
}

# --- source build and install --------------------------------------------------
install_source() {
  local out
  out=$(run_block install-source "$src" 2>&1) || { echo "$out"; return 1; }
  echo "$out"
  expect_in "installed quillmark -version" "$out" "version: v1.2.0"
}

install_layout() {
  cd "$prefix"
  local expected=(
    include/quillmark/quillmark.h
    lib/libquillmark_process.a
    lib/pkgconfig/quillmark.pc
    lib/cmake/quillmark/quillmarkConfig.cmake
    lib/cmake/quillmark/quillmarkConfigVersion.cmake
    lib/cmake/quillmark/quillmarkTargets.cmake
  )
  local f name
  for f in "$src"/include/quillmark/process/*.h; do
    expected+=("include/quillmark/process/${f##*/}")
  done
  # every program with its man page, and its completions
  for f in "$src"/man/*.1; do
    name=$(basename "$f" .1)
    expected+=("bin/$name" "share/man/man1/$name.1")
  done
  for f in "$src"/completions/*.bash; do
    expected+=("share/bash-completion/completions/$(basename "$f" .bash)")
  done
  # zsh searches vendor-completions only under /usr
  for f in "$src"/completions/_*; do
    expected+=("share/zsh/site-functions/${f##*/}")
  done
  # Exactly these files, and the build type's own targets file beside them.
  diff <(printf '%s\n' "${expected[@]}" | LC_ALL=C sort -u) \
       <(find . -type f ! -name 'quillmarkTargets-*.cmake' | sed 's|^\./||' | LC_ALL=C sort)
  ls lib/cmake/quillmark/quillmarkTargets-*.cmake
  for f in bin/*; do [ -x "$f" ] || fail "$f is not executable"; done
  file -b bin/quillmark | grep -q ELF
  cmp share/man/man1/quillmark.1 "$src/man/quillmark.1"
  # The build's own warning flags stay out of the package; C++20 goes with it.
  ! grep -n quillmark_warnings lib/cmake/quillmark/quillmarkTargets*.cmake ||
    fail "the exported target names quillmark_warnings"
  grep -q 'INTERFACE_COMPILE_FEATURES "cxx_std_20"' lib/cmake/quillmark/quillmarkTargets.cmake
  # real machine code, not link-time-optimisation objects alone
  local sections
  sections=$(objdump -h lib/libquillmark_process.a)
  grep -q ' \.text' <<<"$sections" || fail "the library holds no code sections"
  ! grep -q '\.gnu\.lto_' <<<"$sections" ||
    fail "the library holds link-time-optimisation objects"
}

installed_binary() {
  local q="$prefix/bin/quillmark" out rc t
  expect_eq "-version" "$("$q" -version)" "version: v1.2.0"
  out=$("$q" 2>/dev/null) && rc=0 || rc=$?
  expect_eq "status without arguments" "$rc" 1
  expect_eq "stdout without arguments" "$out" ""
  "$q" -x >/dev/null 2>&1 && rc=0 || rc=$?
  expect_eq "status of an undefined option" "$rc" 2
  "$q" -h >/dev/null 2>&1 && rc=0 || rc=$?
  expect_eq "status of -h" "$rc" 2

  t="$work/run"
  mkdir -p "$t/src/sub"
  printf '/*\n * Copyright 2026 Example Ltd.\n */\n' >"$t/header.txt"
  printf 'int a;\n' >"$t/src/a.c"
  printf '/* Copyright 1999 Someone Else */\nint b;\n' >"$t/src/sub/b.c"
  { cat "$t/header.txt"; printf '\nint c;\n'; } >"$t/src/c.c"
  printf 'not selected\n' >"$t/src/notes.txt"
  expect_eq "check run" "$("$q" "$t/header.txt" "$t/src" c)" \
    "$(printf '%s\n' "1 licenses ok, 0 licenses replaced, 0 licenses added" \
      "[!] 1 files had no license but were not changed as the -a (add) option was not supplied." \
      "[!] 1 files had a different license but were not changed as the -r (replace) option was not supplied.")"
  expect_eq "fixing run" "$("$q" -a -r "$t/header.txt" "$t/src" c)" \
    "1 licenses ok, 1 licenses replaced, 1 licenses added"
  expect_eq "second run" "$("$q" -a -r "$t/header.txt" "$t/src" c)" \
    "3 licenses ok, 0 licenses replaced, 0 licenses added"
  expect_eq "rewritten file" "$(cat "$t/src/a.c")" \
    "$(printf '/*\n * Copyright 2026 Example Ltd.\n */\n\nint a;')"
}

# --- man page ------------------------------------------------------------------
# man_rendered PAGE: checks the page PAGE (plain or compressed) as man shows it.
man_rendered() {
  local page=$1 out err="$work/man.err"
  out=$(MANWIDTH=200 man -l "$page" 2>"$err")
  cat "$err"
  [ ! -s "$err" ] || fail "man -l $page wrote to standard error"
  local section
  for section in NAME SYNOPSIS DESCRIPTION OPTIONS HEADERS ENVIRONMENT FILES \
                 "EXIT STATUS" EXAMPLES "SEE ALSO" BUGS; do
    grep -qx "$section" <<<"$out" || fail "no section $section"
  done
  # The volume title alone above, the project and its version below.
  expect_eq "header line" "$(head -n 1 <<<"$out" | tr -s ' ')" \
    "QUILLMARK(1) General Commands Manual QUILLMARK(1)"
  expect_eq "footer line" "$(tail -n 1 <<<"$out" | tr -s ' ' | cut -d' ' -f1,2)" \
    "quillmark 1.2.0"
  ! grep -qw BSD <<<"$out" || fail "the page names BSD: $(grep -w BSD <<<"$out")"
  expect_in "see also" "$out" "quillmark-check(1), quillmark-pre-commit(1)"
  expect_in "synopsis" "$out" \
    "quillmark [-a] [-r] [-v] [-i path1,...] license-header-path src-path extension ..."
  expect_in "version" "$out" "version: v1.2.0"
  local v
  for v in TERM ConEmuANSI ANSICON; do expect_in "environment" "$out" "$v"; done
}

man_page() {
  local page="$prefix/share/man/man1/quillmark.1" lint
  # Style notes (an explicit .Os, pages that are not installed here) aside.
  lint=$(mandoc -T lint -W warning "$page" 2>&1) ||
    { echo "$lint"; fail "mandoc -T lint failed"; }
  expect_eq "mandoc -T lint output" "$lint" ""
  man_rendered "$page"
  # found through MANPATH like any installed page
  expect_eq "man -w" "$(MANPATH="$prefix/share/man" man -w quillmark)" "$page"
}

# --- completions ---------------------------------------------------------------
bash_completion() {
  local comp="$prefix/share/bash-completion/completions/quillmark"
  bash -n "$comp"
  local t="$work/complete"
  mkdir -p "$t/src/sub" "$t/other tree" "$HOME/proj"
  touch "$t/HEADER.txt" "$t/src/a.go" "$t/src/sub/b.ts" "$t/src/c.go" \
        "$t/other tree/d.rs" "$HOME/proj/p.py"
  cd "$t"
  # complete WORD...: what bash offers for the last word, the words given as
  # bash splits them (an "=" is a word of its own).
  complete_words() {
    bash -c 'source "$1"; shift
      COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1))
      COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
      _quillmark; printf "%s\n" "${COMPREPLY[@]}" | LC_ALL=C sort | paste -sd " "' \
      _ "$comp" "$@"
  }
  expect_eq "options" "$(complete_words quillmark -v)" "-v -version"
  expect_eq "options" "$(complete_words quillmark -)" "-- -a -h -i -r -v -version"
  expect_eq "header file" "$(complete_words quillmark -a H)" "HEADER.txt"
  expect_eq "source root" "$(complete_words quillmark -a HEADER.txt s)" "src"
  expect_eq "extensions" "$(complete_words quillmark -a HEADER.txt src '')" "go ts"
  expect_eq "extensions, one given" "$(complete_words quillmark HEADER.txt src go '')" "ts"
  expect_eq "no option after a positional" "$(complete_words quillmark HEADER.txt src -)" ""
  expect_eq "-i list" "$(complete_words quillmark -i vendor,src/s)" "vendor,src/sub"
  expect_eq "after --" "$(complete_words quillmark -- -a '')" "HEADER.txt other tree src"
  # words as the shell passes them only after removing quotes and expanding ~
  expect_eq "quoted root" "$(complete_words quillmark HEADER.txt "'other tree'" '')" "rs"
  expect_eq "double-quoted root" "$(complete_words quillmark HEADER.txt '"other tree"' '')" "rs"
  expect_eq "escaped root" "$(complete_words quillmark HEADER.txt 'other\ tree' '')" "rs"
  expect_eq "~ root" "$(complete_words quillmark HEADER.txt '~/proj' '')" "py"
  expect_eq "quoted root being typed" "$(complete_words quillmark HEADER.txt "'other t")" \
    "other tree"
  expect_eq "-i=" "$(complete_words quillmark -i = src/s)" "src/sub"
  expect_eq "-i= list" "$(complete_words quillmark -i = vendor,src/s)" "vendor,src/sub"
  expect_eq "-i= then positionals" \
    "$(complete_words quillmark -i = vendor HEADER.txt src '')" "go ts"
}

zsh_completion() {
  command -v zsh >/dev/null || fail "zsh is not installed"
  local comp="$prefix/share/zsh/site-functions/_quillmark"
  zsh -n "$comp"
  expect_eq "first line" "$(head -n 1 "$comp")" "#compdef quillmark"
  # The function loads and defines its helper in a real completion system.
  zsh -f -c 'fpath=("$1" $fpath); autoload -Uz compinit; compinit -u -d "$2/zcompdump"
    autoload -Uz +X _quillmark && (( $+functions[_quillmark] ))' \
    _ "$(dirname "$comp")" "$work"
}

# --- the engine as a library ---------------------------------------------------
# a tree with one file that carries the header and one that does not
make_tree() {
  mkdir -p "$1/src"
  printf '/* Copyright 2026 Example Ltd. */\n' >"$1/LICENSE-HEADER.txt"
  printf '/* Copyright 2026 Example Ltd. */\n\nint a;\n' >"$1/src/a.c"
  printf 'int b;\n' >"$1/src/b.h"
}

consumer() {
  local b="$work/consumer-build" t="$work/consumer-tree" out rc
  cmake -S "$src/examples/consumer" -B "$b" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_CXX_FLAGS="-Wall -Wextra -Wpedantic -Werror"
  cmake --build "$b"
  make_tree "$t"
  out=$("$b/app" "$t/LICENSE-HEADER.txt" "$t/src" c h) && rc=0 || rc=$?
  expect_eq "consumer output" "$out" \
    "$(printf '%s\n' "no header: $t/src/b.h" "1 ok, 1 without header, 0 with another header, 0 failed")"
  expect_eq "consumer status" "$rc" 1
  "$prefix/bin/quillmark" -a "$t/LICENSE-HEADER.txt" "$t/src" h >/dev/null
  expect_eq "consumer after adding" "$("$b/app" "$t/LICENSE-HEADER.txt" "$t/src" c h)" \
    "2 ok, 0 without header, 0 with another header, 0 failed"
  out=$("$b/app" "$t/missing.txt" "$t/src" c 2>&1) && rc=0 || rc=$?
  expect_eq "consumer status, no header file" "$rc" 2
  expect_in "consumer error" "$out" "missing.txt"
}

# make_consumer DIR: a program on the engine that sets no C++ standard, uses
# std::span (so it builds only if the library brings C++20 with it), and has
# a header process/error.h of its own first on its include path, which the
# engine's headers must not take for theirs.
make_consumer() {
  mkdir -p "$1/include/process"
  cat >"$1/include/process/error.h" <<'EOF'
#pragma once
// The program's own error header, named like one of the engine's.
#define CONSUMER_OWN_ERROR_H 1
inline const char* consumerPrefix() { return "consumer: "; }
EOF
  cat >"$1/main.cc" <<'EOF'
#include <process/error.h>
#include <quillmark/quillmark.h>

#include <cstdio>
#include <span>

namespace qp = quillmark::process;

static int countOk(std::span<const qp::Operation> operations) {
  int ok = 0;
  for (const qp::Operation& op : operations) {
    ok += op.Action == qp::Action::LicenseOk;
  }
  return ok;
}

int main(int argc, char** argv) {
  static_assert(CONSUMER_OWN_ERROR_H == 1, "the program's own process/error.h");
  if (argc != 3) {
    return 2;
  }
  qp::Options options;
  options.LicensePath = argv[1];
  options.Path = argv[2];
  options.Extensions = {".c", ".h"};
  qp::Result<qp::Stats> result = qp::Files(options);
  if (!result) {
    std::fprintf(stderr, "%s%s\n", consumerPrefix(), result.error().message.c_str());
    return 1;
  }
  std::printf("%d of %zu\n", countOk(result.value().Operations),
              result.value().Operations.size());
}
EOF
  cat >"$1/CMakeLists.txt" <<'EOF'
cmake_minimum_required(VERSION 3.25)
project(consumer LANGUAGES CXX)
find_package(quillmark 1.2 REQUIRED)
add_executable(app main.cc)
target_include_directories(app PRIVATE include)
target_link_libraries(app PRIVATE quillmark::process)
EOF
}

# consumer_builds NAME PREFIX PKG_CONFIG_PATH: builds that program with g++
# and with clang++, through the CMake package found in PREFIX (the default
# places when empty) and through pkg-config, and runs every build.
consumer_builds() {
  local c="$work/consumer-$1" t="$work/consumer-$1-tree" cxx flags
  local -a cmake_prefix=()
  [ -z "$2" ] || cmake_prefix=(-DCMAKE_PREFIX_PATH="$2")
  make_consumer "$c"
  make_tree "$t"
  for cxx in g++ clang++; do
    cmake -S "$c" -B "$c/cmake-$cxx" -G Ninja -DCMAKE_CXX_COMPILER="$cxx" \
      "${cmake_prefix[@]}" -DCMAKE_CXX_FLAGS="-Wall -Wextra -Werror"
    cmake --build "$c/cmake-$cxx" -v
    expect_eq "$cxx through CMake" "$("$c/cmake-$cxx/app" "$t/LICENSE-HEADER.txt" "$t/src")" \
      "1 of 2"
    flags=$(PKG_CONFIG_PATH=$3 pkg-config --cflags quillmark)
    echo "pkg-config --cflags: $flags"
    # shellcheck disable=SC2046 # pkg-config's output is a list of words
    "$cxx" -Wall -Wextra -Werror -I"$c/include" $flags "$c/main.cc" -o "$c/pc-$cxx" \
      $(PKG_CONFIG_PATH=$3 pkg-config --libs quillmark)
    expect_eq "$cxx through pkg-config" "$("$c/pc-$cxx" "$t/LICENSE-HEADER.txt" "$t/src")" \
      "1 of 2"
  done
}

library_consumers() {
  consumer_builds prefix "$prefix" "$prefix/lib/pkgconfig"
}

library_doc() {
  local out
  out=$(run_blocks "$work" library-cmake library-main library-build 2>&1) ||
    { echo "$out"; return 1; }
  echo "$out"
  expect_eq "last line" "$(tail -n 1 <<<"$out")" "1 of 2 files carry the header"
  out=$(run_blocks "$work" library-pkg-config 2>&1) || { echo "$out"; return 1; }
  echo "$out"
  expect_eq "last line, pkg-config" "$(tail -n 1 <<<"$out")" "1 of 2 files carry the header"
}

# --- Debian packages -----------------------------------------------------------
deb_fields() {
  local deb multiarch files f
  multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
  deb=$(ls "$src"/build/deb/quillmark_1.2.0_*.deb)
  dpkg-deb -I "$deb"
  expect_eq "Package" "$(dpkg-deb -f "$deb" Package)" quillmark
  expect_eq "Version" "$(dpkg-deb -f "$deb" Version)" 1.2.0
  expect_in "Depends" "$(dpkg-deb -f "$deb" Depends)" "libc6"
  # the companions read their configuration file with toml++'s library
  expect_in "Depends" "$(dpkg-deb -f "$deb" Depends)" "libtomlplusplus3"
  expect_in "Description" "$(dpkg-deb -f "$deb" Description)" "licence header"
  files=$(dpkg-deb -c "$deb" | awk '{print $NF}')
  for f in ./usr/bin/quillmark ./usr/bin/quillmark-check ./usr/bin/quillmark-pre-commit \
           ./usr/share/man/man1/quillmark.1.gz ./usr/share/man/man1/quillmark-check.1.gz \
           ./usr/share/man/man1/quillmark-pre-commit.1.gz \
           ./usr/share/bash-completion/completions/quillmark-check \
           ./usr/share/bash-completion/completions/quillmark-pre-commit \
           ./usr/share/zsh/vendor-completions/_quillmark-check \
           ./usr/share/zsh/vendor-completions/_quillmark-pre-commit \
           ./usr/share/bash-completion/completions/quillmark \
           ./usr/share/zsh/vendor-completions/_quillmark \
           ./usr/share/doc/quillmark/copyright ./usr/share/doc/quillmark/changelog.gz; do
    grep -qx -- "$f" <<<"$files" || fail "$deb lacks $f"
  done
  # every man page compressed
  ! grep -E '^\./usr/share/man/.*[^z]$' <<<"$files" | grep -v '/$' ||
    fail "$deb has man pages that are not compressed"
  deb_docs "$deb" quillmark
  # linked with the hardening flags: read-only relocations bound at start
  dpkg-deb -x "$deb" "$work/deb-runtime"
  local elf
  elf=$(readelf -d -l "$work/deb-runtime/usr/bin/quillmark")
  grep -Eq 'FLAGS.*\bNOW\b' <<<"$elf" || fail "usr/bin/quillmark is not linked with -z now"
  grep -q GNU_RELRO <<<"$elf" || fail "usr/bin/quillmark is not linked with -z relro"
  grep -q -- '-D_FORTIFY_SOURCE=2' "$src/build/deb/compile_commands.json" ||
    fail "the package build does not compile with _FORTIFY_SOURCE"
  man_rendered "$work/deb-runtime/usr/share/man/man1/quillmark.1.gz"

  deb=$(ls "$src"/build/deb/quillmark-dev_1.2.0_*.deb)
  expect_eq "Maintainer of both" "$(dpkg-deb -f "$deb" Maintainer)" \
    "$(dpkg-deb -f "$src"/build/deb/quillmark_1.2.0_*.deb Maintainer)"
  files=$(dpkg-deb -c "$deb" | awk '{print $NF}')
  for f in ./usr/include/quillmark/quillmark.h ./usr/include/quillmark/process/process.h \
           "./usr/lib/$multiarch/libquillmark_process.a" \
           "./usr/lib/$multiarch/pkgconfig/quillmark.pc" \
           "./usr/lib/$multiarch/cmake/quillmark/quillmarkConfig.cmake" \
           ./usr/share/doc/quillmark-dev/copyright ./usr/share/doc/quillmark-dev/changelog.gz; do
    grep -qx -- "$f" <<<"$files" || fail "$deb lacks $f"
  done
  deb_docs "$deb" quillmark-dev
}

# deb_docs DEB PACKAGE: the changelog names this version first; the copyright
# file carries the licence of LICENSE word for word.
deb_docs() {
  local d="$work/docs-$2"
  dpkg-deb -x "$1" "$d"
  expect_eq "changelog, first line of $2" \
    "$(gzip -dc "$d/usr/share/doc/$2/changelog.gz" | head -n 1)" \
    "quillmark (1.2.0) unstable; urgency=medium"
  file -b "$d/usr/share/doc/$2/changelog.gz" | grep -q 'max compression'
  diff <(sed -n '/^Permission/,$p' "$src/LICENSE") \
       <(sed -n '/^License: /,$p' "$d/usr/share/doc/$2/copyright" |
           sed -n '/^ Permission/,$p' | sed 's/^ \.$//; s/^ //')
  grep -qx "Copyright: $(sed -n 's/^Copyright (c) //p' "$src/LICENSE")" \
    "$d/usr/share/doc/$2/copyright"
}

# Both packages clean under lintian -I -E --pedantic: no error, no warning,
# and no other informational or pedantic tag than those the README lists
# with their reasons.
deb_lintian() {
  command -v lintian >/dev/null || fail "lintian is not installed"
  local out findings want
  out=$(lintian -I -E --pedantic "$src"/build/deb/quillmark_1.2.0_*.deb \
          "$src"/build/deb/quillmark-dev_1.2.0_*.deb 2>&1) || true
  echo "$out"
  findings=$(grep -E '^[EWIPX]: ' <<<"$out" | LC_ALL=C sort || true)
  ! grep -E '^[EW]: ' <<<"$findings" || fail "lintian reports errors or warnings"
  want=$(block lintian-info | LC_ALL=C sort)
  expect_eq "lintian's informational tags, as the README lists them" "$findings" "$want"
}

deb_install() {
  if dpkg-query -W -f='${Status}' quillmark 2>/dev/null | grep -q "install ok installed"; then
    echo "note: quillmark was installed before; this check replaces and removes it"
  fi
  local out rc
  rm -f "$src"/build/deb/quillmark*.deb
  # the documented commands, with the tool from the package alone on PATH
  out=$(PATH=$base_path run_block install-deb "$src" 2>&1) && rc=0 || rc=$?
  echo "$out"
  dpkg_wait -r quillmark
  expect_eq "status of the documented commands" "$rc" 0
  expect_in "quillmark -version from the package" "$out" "version: v1.2.0"
  expect_in "small run" "$out" "0 licenses ok, 0 licenses replaced, 1 licenses added"
  grep -qxF "/* Copyright 2026 Example Ltd. */" <<<"$out" || fail "the header was not added"
  [ ! -e /usr/bin/quillmark ] || fail "/usr/bin/quillmark is still there after dpkg -r"
}

deb_dev_install() {
  local deb b="$work/consumer-deb" t="$work/consumer-deb-tree" rc
  deb=$(ls "$src"/build/deb/quillmark-dev_1.2.0_*.deb)
  dpkg_wait -i "$deb"
  # found in /usr without any prefix path, by CMake and by pkg-config
  (
    cmake -S "$src/examples/consumer" -B "$b" -G Ninja &&
      cmake --build "$b" &&
      make_tree "$t" &&
      { "$b/app" "$t/LICENSE-HEADER.txt" "$t/src" c h || [ $? -eq 1 ]; } &&
      consumer_builds usr "" ""
  ) >"$work/dev.log" 2>&1 && rc=0 || rc=$?
  cat "$work/dev.log"
  dpkg_wait -r quillmark-dev
  expect_eq "consumers against the package" "$rc" 0
  expect_in "consumer output" "$(cat "$work/dev.log")" "1 ok, 1 without header"
  [ ! -e /usr/include/quillmark/quillmark.h ] || fail "headers left after dpkg -r"
}

# --- pre-commit ----------------------------------------------------------------
# published_repo: prints the path of a repository standing for the published
# one: a main branch whose one commit holds this tree's files as they are now,
# new ones included. The README's blocks name that branch, which the real
# repository has from its first commit on; nothing is made here that the
# published repository would lack.
published_repo() {
  local p="$work/published" f
  if [ ! -d "$p/.git" ]; then
    mkdir -p "$p"
    (cd "$src" && git ls-files -z --cached --others --exclude-standard) |
      while IFS= read -r -d '' f; do
        [ -e "$src/$f" ] || continue  # deleted, not yet committed
        mkdir -p "$p/$(dirname "$f")"
        cp -p "$src/$f" "$p/$f"
      done
    git -C "$p" init -q -b main
    git -C "$p" add -A
    git -C "$p" -c user.name=Check -c user.email=check@localhost commit -q -m quillmark
  fi
  echo "$p"
}

# remote_config: the README's remote-hook block, with only the repository's
# location filled in.
remote_config() {
  local url
  url=$(published_repo)
  block pre-commit-remote |
    sed "s|^\( *- repo:\) <url of the quillmark git repository>$|\1 $url|"
}

# pre_commit_repo DIR CONFIG: a project with a header file and a new main.c,
# with CONFIG as its .pre-commit-config.yaml; then the documented commands, of
# which the first commit is meant to stop and the last to pass.
pre_commit_repo() {
  local r=$1 out rc script="$work/blocks/pre-commit-run.sh"
  mkdir -p "$r"
  cp "$2" "$r/.pre-commit-config.yaml"
  cd "$r"
  git init -q
  git config user.name "Check"
  git config user.email "check@localhost"
  printf '/*\n * Copyright 2026 Example Ltd.\n * SPDX-License-Identifier: MIT\n */\n' \
    >LICENSE-HEADER.txt
  printf 'int main(void) { return 0; }\n' >main.c
  block pre-commit-run >"$script"
  [ "$(wc -l <"$script")" -gt 2 ] || fail "no block pre-commit-run in $doc"
  # Without errexit: the first commit fails by design. A hook that crashed
  # would fail it too, so the hook's own report is looked for below.
  out=$(PATH="$prefix/bin:$base_path" bash -x "$script" 2>&1) && rc=0 || rc=$?
  echo "$out"
  expect_eq "status of the last command (the second commit)" "$rc" 0
  expect_in "first commit stopped" "$out" "files were modified by this hook"
  expect_in "the hook's report" "$out" "main.c: added the license header"
  expect_eq "commits" "$(git rev-list --count HEAD)" 1
  expect_eq "committed main.c" "$(git show HEAD:main.c)" \
    "$(printf '/*\n * Copyright 2026 Example Ltd.\n * SPDX-License-Identifier: MIT\n */\n\nint main(void) { return 0; }')"
  expect_eq "work tree" "$(git status --porcelain)" ""
}

pre_commit_local() {
  block pre-commit-config >"$work/local-config.yaml"
  pre_commit_repo "$work/pc-local" "$work/local-config.yaml"
}

pre_commit_remote() {
  remote_config >"$work/remote-config.yaml"
  grep -q "repo: $(published_repo)$" "$work/remote-config.yaml" ||
    fail "no repository line to point at the published repository"
  pre_commit_repo "$work/pc-remote" "$work/remote-config.yaml"
}

# config_example: the README's .quillmark.toml and its hook entry without
# arguments in a project with a vendored library and an ignored build/: the
# gate without arguments fails on the file that lacks the header, the first
# commit stops with the hook's report, the second passes, and then the gate
# passes from the top and from below it.
config_example() {
  local r="$work/config-example" out rc
  mkdir -p "$r/src" "$r/third_party/minilib" "$r/build"
  cd "$r"
  export PATH="$prefix/bin:$base_path"
  git init -q
  git config user.name "Check"
  git config user.email "check@localhost"
  printf '/*\n * Copyright 2026 Example Ltd.\n * SPDX-License-Identifier: MIT\n */\n' \
    >LICENSE-HEADER.txt
  printf 'int main(void) { return 0; }\n' >src/main.c
  printf '/* Copyright 2019 Mini Lib Authors. MIT License. */\nint mini;\n' \
    >third_party/minilib/mini.c
  printf 'build/\n' >.gitignore
  printf 'int generated;\n' >build/gen.c
  block config-file >.quillmark.toml
  block config-pre-commit >.pre-commit-config.yaml
  git add -A
  git commit -q -m "the project before the hook"
  pre-commit install
  printf 'int helper(void) { return 1; }\n' >src/helper.c
  git add src/helper.c
  out=$(quillmark-check 2>&1) && rc=0 || rc=$?
  echo "$out"
  expect_eq "gate before the hook: status" "$rc" 1
  expect_eq "gate before the hook" "$out" \
    "$(printf '%s\n' "src/helper.c: no license header" "src/main.c: no license header" \
      "checked 2 files: 0 ok, 2 no license header, 0 another license header, 0 errors")"
  out=$(git commit -m "Add helper.c" 2>&1) && rc=0 || rc=$?
  echo "$out"
  expect_eq "first commit: status" "$rc" 1
  expect_in "the hook's report" "$out" "src/helper.c: added the license header"
  git add src/helper.c
  git commit -q -m "Add helper.c"
  expect_eq "commits" "$(git rev-list --count HEAD)" 2
  quillmark-pre-commit src/main.c >/dev/null && rc=0 || rc=$?
  expect_eq "the hook by hand: status" "$rc" 1
  out=$(quillmark-check) && rc=0 || rc=$?
  echo "$out"
  expect_eq "gate at the top: status" "$rc" 0
  out=$(cd src && quillmark-check --format github) && rc=0 || rc=$?
  echo "$out"
  expect_eq "gate from below: status" "$rc" 0
  expect_eq "gate from below" "$out" \
    "checked 2 files: 2 ok, 0 no license header, 0 another license header, 0 errors"
}

# hook_fixture DIR: one file of each kind a commit may stage.
hook_fixture() {
  mkdir -p "$1/src" "$1/vendor"
  cd "$1"
  printf '/* Copyright 2026 Example Ltd. */\n' >LICENSE-HEADER.txt
  printf '# Title\n\nText.\n' >README.md
  printf '{"a": 1}\n' >data.json
  printf '#!/usr/bin/env python3\nprint(1)\n' >run.py
  printf '#!/bin/sh\necho hi\n' >tool.sh
  printf '#!/usr/bin/env node\nconsole.log(1);\n' >cli.js
  chmod 755 tool.sh cli.js run.py
  printf '\357\273\277class A {}\n' >bom.cs
  printf '<?xml version="1.0"?>\n<page/>\n' >page.xml
  printf 'int a;\r\nint b;\r\n' >crlf.c
  printf 'int s;\n' >"src/with space.c"
  printf 'int v;\n' >vendor/v.c
  printf '/*\n * Copyright 1999 Example Ltd.\n * Licensed under the MIT License.\n */\nint o;\n' >old.c
  printf '/** Checks the license key. */\nexport {};\n' >doc.ts
  printf '/* Copyright 2026 Example Ltd. */\n\nint ok;\n' >ok.c
}

# hook_case ID ARGS FILES STATUS CHANGED MESSAGES STAGED...: the README's remote
# block with the hook ID, its args line set to ARGS and, unless FILES is
# empty, a files line; the STAGED files committed-to-be; then `pre-commit run`
# must end with STATUS, change exactly the files in CHANGED (separated by
# "|"), and print each line in MESSAGES (separated by "|").
hook_case() {
  local id=$1 args=$2 files=$3 status=$4 changed=$5 messages=$6
  shift 6
  local r
  r=$(mktemp -d "$work/hook-case.XXXXXX")
  hook_fixture "$r/before"
  cp -a "$r/before" "$r/repo"
  cd "$r/repo"
  git init -q
  remote_config | sed -e "s|^\( *\)- id: quillmark$|\1- id: $id|" \
    -e "s|^\( *\)args: \[LICENSE-HEADER.txt\]$|\1args: $args|" >.pre-commit-config.yaml
  if [ -n "$files" ]; then
    printf '        files: %s\n' "$files" >>.pre-commit-config.yaml
  fi
  grep -qF "args: $args" .pre-commit-config.yaml || fail "no args line in the remote block"
  cat .pre-commit-config.yaml
  git add .pre-commit-config.yaml LICENSE-HEADER.txt "$@"
  local out rc
  out=$(PATH="$prefix/bin:$base_path" pre-commit run 2>&1) && rc=0 || rc=$?
  echo "$out"
  expect_eq "status of pre-commit run" "$rc" "$status"
  local got=() f
  while IFS= read -r -d '' f; do
    f=${f#./}
    case $f in .git/* | .pre-commit-config.yaml) continue ;; esac
    cmp -s "$f" "$r/before/$f" || got+=("$f")
  done < <(find . -type f -print0)
  expect_eq "files changed" "$(printf '%s\n' "${got[@]}" | LC_ALL=C sort | paste -sd '|')" "$changed"
  local m
  if [ -n "$messages" ]; then
    IFS='|' read -r -a m <<<"$messages"
    for f in "${m[@]}"; do expect_in "message" "$out" "$f"; done
  fi
  # executables stay executable, and what must stay first does
  [ -x cli.js ] && [ -x tool.sh ] || fail "a script lost its execute bit"
  expect_eq "cli.js first line" "$(head -n 1 cli.js)" "#!/usr/bin/env node"
  expect_eq "page.xml first line" "$(head -n 1 page.xml)" '<?xml version="1.0"?>'
  case "|$changed|" in
    *"|bom.cs|"*)
      expect_eq "bom.cs starts" "$(od -An -c -N 9 bom.cs | tr -s ' ')" " 357 273 277 / * C o p" ;;
  esac
}

hook_table() {
  local added="added the license header" H='[LICENSE-HEADER.txt]'
  # id | args | files | status | files changed | messages | staged
  hook_case quillmark "$H" '' 0 '' '' README.md data.json
  hook_case quillmark "$H" '' 1 'run.py|tool.sh' \
    "run.py: $added|tool.sh: $added" run.py tool.sh
  hook_case quillmark "$H" '' 1 'bom.cs|cli.js|crlf.c|src/with space.c' \
    "cli.js: $added|bom.cs: $added|crlf.c: $added|src/with space.c: $added" \
    cli.js bom.cs crlf.c "src/with space.c" ok.c
  hook_case quillmark "$H" "'\\.xml\$'" 1 'page.xml' "page.xml: $added" page.xml
  hook_case quillmark '[-i, vendor, LICENSE-HEADER.txt]' '' 0 '' '' vendor/v.c ok.c
  # A doc comment that only names a licence is no licence header.
  hook_case quillmark "$H" '' 1 'doc.ts' \
    "doc.ts: $added|old.c: another license header, left as it is" old.c doc.ts
  hook_case quillmark '[--replace, LICENSE-HEADER.txt]' '' 1 'old.c' \
    'old.c: replaced another license header' old.c
  hook_case quillmark-check "$H" '' 1 '' \
    'cli.js: no license header|old.c: another license header' cli.js old.c ok.c
}

# installed_companions: the companions as installed, on a small tree.
installed_companions() {
  local c="$prefix/bin/quillmark-check" p="$prefix/bin/quillmark-pre-commit" t="$work/companions" out rc
  expect_eq "quillmark-check --version" "$("$c" --version)" "version: v1.2.0"
  expect_eq "quillmark-pre-commit --version" "$("$p" --version)" "version: v1.2.0"
  "$c" >/dev/null 2>&1 && rc=0 || rc=$?
  expect_eq "quillmark-check without arguments" "$rc" 2
  "$p" --nope h.txt >/dev/null 2>&1 && rc=0 || rc=$?
  expect_eq "quillmark-pre-commit with an unknown option" "$rc" 2
  make_tree "$t"
  out=$("$c" "$t/LICENSE-HEADER.txt" "$t/src" c h) && rc=0 || rc=$?
  expect_eq "check status" "$rc" 1
  expect_eq "check output" "$out" \
    "$(printf '%s\n' "$t/src/b.h: no license header" \
      "checked 2 files: 1 ok, 1 no license header, 0 another license header, 0 errors")"
  out=$("$p" "$t/LICENSE-HEADER.txt" "$t/src/a.c" "$t/src/b.h") && rc=0 || rc=$?
  expect_eq "hook status" "$rc" 1
  expect_in "hook output" "$out" "$t/src/b.h: added the license header"
  "$c" "$t/LICENSE-HEADER.txt" "$t/src" c h
}

# Man pages and completions of the companions.
companion_docs() {
  local name page out section comp
  for name in quillmark-check quillmark-pre-commit; do
    page="$prefix/share/man/man1/$name.1"
    cmp "$page" "$src/man/$name.1"
    # -W warning: the pages refer to one another, which lint, not finding
    # them in its own search path, notes as a matter of style
    out=$(mandoc -T lint -W warning "$page" 2>&1) || { echo "$out"; fail "mandoc -T lint: $name.1"; }
    expect_eq "mandoc -T lint $name.1" "$out" ""
    out=$(MANWIDTH=200 man -l "$page" 2>"$work/man.err")
    [ ! -s "$work/man.err" ] || { cat "$work/man.err"; fail "man -l $name.1 wrote to standard error"; }
    for section in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" EXAMPLES; do
      grep -qx "$section" <<<"$out" || fail "$name.1: no section $section"
    done
    expect_eq "man -w $name" "$(MANPATH="$prefix/share/man" man -w "$name")" "$page"
    comp="$prefix/share/bash-completion/completions/$name"
    bash -n "$comp"
    comp="$prefix/share/zsh/site-functions/_$name"
    expect_eq "$name zsh first line" "$(head -n 1 "$comp")" "#compdef $name"
    zsh -f -c 'fpath=("$1" $fpath); autoload -Uz compinit; compinit -u -d "$2/zcompdump-$3"
      autoload -Uz +X "_$3"' _ "$(dirname "$comp")" "$work" "$name"
  done
  local t="$work/complete-companions"
  mkdir -p "$t/src/sub"
  touch "$t/HEADER.txt" "$t/src/a.go" "$t/src/sub/b.ts"
  cd "$t"
  # words FUNCTION PROGRAM WORD...: what bash offers for the last word.
  words() {
    bash -c 'source "$1"; f=$2; shift 2
      COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1))
      COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
      $f; printf "%s\n" "${COMPREPLY[@]}" | LC_ALL=C sort | paste -sd " "' \
      _ "$prefix/share/bash-completion/completions/$2" "$1" "$2" "${@:3}"
  }
  expect_eq "check options" "$(words _quillmark_check quillmark-check --)" \
    "-- --all-types --config --exact-year --files-from --format --git --help --holder --no-config --old --recurse-submodules --spdx --style --update-year --version --year"
  expect_eq "check formats" "$(words _quillmark_check quillmark-check --format '')" "github json text"
  expect_eq "check extensions" "$(words _quillmark_check quillmark-check --format json HEADER.txt src '')" "go ts"
  expect_eq "hook options" "$(words _quillmark_pre_commit quillmark-pre-commit --)" \
    "-- --check --config --diff --exact-year --help --holder --no-config --old --replace --spdx --style --update-year --version --year"
  expect_eq "hook files" "$(words _quillmark_pre_commit quillmark-pre-commit --check HEADER.txt s)" "src"
  expect_eq "hook files after --year" "$(words _quillmark_pre_commit quillmark-pre-commit --year 2026 HEADER.txt s)" "src"
  expect_eq "check after --year" "$(words _quillmark_check quillmark-check --year 2026 HEADER.txt src '')" "go ts"
}

# --- CI recipes ----------------------------------------------------------------
# ci_steps FILE KIND: the shell commands of the CI recipe FILE (KIND github or
# gitlab), each ended by a NUL byte.
ci_steps() {
  python3 - "$1" "$2" <<'PY'
import sys, yaml
doc = yaml.safe_load(open(sys.argv[1]))
steps = []
if sys.argv[2] == "github":
    for job in doc["jobs"].values():
        steps += [s["run"] for s in job["steps"] if "run" in s]
else:
    for job in doc.values():
        if isinstance(job, dict) and "script" in job:
            steps += job["script"]
sys.stdout.write("".join(s + "\0" for s in steps))
PY
}

# ci_recipe KIND EXPECTED: the README's recipe for KIND, with only the
# repository's location filled in: its install commands, then its check on an
# example tree, which must fail with the EXPECTED line, and pass once the
# header is in place. The tool is installed under a DESTDIR, not on the
# machine; apt-get runs for real only as root.
ci_recipe() {
  local kind=$1 expected=$2 recipe="$work/ci-$1.yml" p="$work/ci-$1"
  block "ci-$kind" |
    sed "s|<url of the quillmark git repository>|$(published_repo)|" >"$recipe"
  local steps=()
  mapfile -d '' steps < <(ci_steps "$recipe" "$kind")
  [ ${#steps[@]} -ge 2 ] || fail "the $kind recipe has no install and check steps"
  local last=${steps[-1]}
  unset 'steps[-1]'
  {
    echo 'set -e'
    printf '%s\n' "${steps[@]}"
  } >"$work/blocks/ci-$kind-install.sh"
  make_tree "$p"
  (cd "$p" && DESTDIR="$work/ci-root-$kind" bash -x "$work/blocks/ci-$kind-install.sh")
  local bin="$work/ci-root-$kind/usr/local/bin" out rc
  [ -x "$bin/quillmark-check" ] || fail "the $kind recipe installed no quillmark-check"
  echo "+ $last"
  out=$(cd "$p" && PATH="$bin:$base_path" bash -c "$last") && rc=0 || rc=$?
  echo "$out"
  expect_eq "$kind check on a tree with a file lacking the header: status" "$rc" 1
  expect_in "$kind check output" "$out" "$expected"
  "$bin/quillmark" -a "$p/LICENSE-HEADER.txt" "$p/src" h
  out=$(cd "$p" && PATH="$bin:$base_path" bash -c "$last") && rc=0 || rc=$?
  echo "$out"
  expect_eq "$kind check once the header is in place: status" "$rc" 0
}

ci_github() {
  ci_recipe github "::error file=src/b.h,title=quillmark-check::src/b.h: no license header"
}

ci_gitlab() {
  ci_recipe gitlab "src/b.h: no license header"
}

# --- run -----------------------------------------------------------------------
echo "== quillmark packaging checks (examples from ${doc#"$src"/})"
check "every documented example is known to this script" check_doc_blocks
if is_root && [ "${CI:-}" = true ]; then
  check "the README's install line: apt-get update, apt-get install" readme_packages
else
  echo "skip  the README's install line (it installs packages: root and CI=true only)"
fi
check "the README's quick start over examples/" quick_start
check "documented source install: release build, install to a temp prefix" install_source
if [ -x "$prefix/bin/quillmark" ]; then
  check "install layout" install_layout
  check "installed binary: version, exit statuses, a run over a tree" installed_binary
  check "man page: mandoc -T lint clean, man -l renders it" man_page
  check "bash completion" bash_completion
  check "zsh completion" zsh_completion
  check "example consumer built against the installed package" consumer
  check "library: g++ and clang++, CMake and pkg-config, no standard set" library_consumers
  check "documented library use" library_doc
  check "quillmark-check and quillmark-pre-commit as installed" installed_companions
  check "companions: man pages, bash and zsh completions" companion_docs
  check "pre-commit: documented local hook, commit stopped then passes" pre_commit_local
  check "pre-commit: documented hook from .pre-commit-hooks.yaml" pre_commit_remote
  check "pre-commit: the hooks on staged files of every kind" hook_table
  check "configuration file: the README's .quillmark.toml serves the hook and the gate" config_example
  if is_root; then
    check "documented GitHub Actions recipe, run on an example tree" ci_github
    check "documented GitLab CI recipe, run on an example tree" ci_gitlab
  else
    echo "skip  the CI recipes (they install packages: root only)"
  fi
else
  failed=$((failed + 1))
  failures+=("nothing installed: the checks of the installed files did not run")
fi

if is_root; then
  check "documented .deb install: package build, dpkg -i, -version, a run" deb_install
  check "Debian package fields and contents" deb_fields
  check "lintian -I -E --pedantic: no error, no warning" deb_lintian
  check "quillmark-dev: consumer built against /usr" deb_dev_install
else
  failed=$((failed + 1))
  failures+=("Debian package install: needs root")
fi

echo
if [ $failed -gt 0 ]; then
  printf 'failed: %s\n' "${failures[@]}"
fi
echo "$passed passed, $failed failed"
[ $failed -eq 0 ]
