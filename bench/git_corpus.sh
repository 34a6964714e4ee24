#!/usr/bin/env bash
# Makes git repositories of the generated trees, for timing the git
# selection of quillmark-check (`--git`) on a monorepo-sized tree.
#
#   bench/git_corpus.sh [N ...]        (default: 100000 1000000)
#
# For each N, $QUILLMARK_BENCH_DIR/gen-N (made by bench/run.sh, or by
# gen_tree when missing) becomes $QUILLMARK_BENCH_DIR/git-N: the same files,
# hard-linked (cp -al, so no second copy of the contents on disk), every one
# of them tracked in a single commit, index version 4. git-N.pristine marks
# a finished repository; a half-made one is made again.
#
# The work tree shares its files with gen-N: use it for read-only modes
# only (no -a, no -r), as the gen trees themselves.
#
# Timing the selection against its reference (paired, see bench/README.md):
#   Q=build/rel/src/quillmark_check H=$dir/headers/header.txt R=$dir/git-N
#   python3 bench/compare.py --runs 9 --names git,walk \
#     "$Q --git $H $R c h" "sh -c 'git -C $R ls-files -z >/dev/null && $Q $H $R c h'"
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
dir=${QUILLMARK_BENCH_DIR:-/tmp/quillmark-bench}
build=${QUILLMARK_BENCH_BUILD:-$repo/build/bench-release}
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(100000 1000000)

command -v git >/dev/null || { echo "git_corpus.sh: git is missing" >&2; exit 1; }

for n in "${sizes[@]}"; do
  case $n in ''|*[!0-9]*) echo "git_corpus.sh: $n is no file count" >&2; exit 2 ;; esac
  src=$dir/gen-$n
  dst=$dir/git-$n
  if [ -f "$dst.pristine" ]; then
    echo "git_corpus.sh: $dst is ready" >&2
    continue
  fi
  if [ ! -f "$src.pristine" ]; then
    gen=$build/bench/gen_tree
    if [ ! -x "$gen" ]; then
      cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DQUILLMARK_BUILD_TESTS=OFF -DQUILLMARK_BUILD_BENCH=ON >/dev/null
      cmake --build "$build" --target gen_tree >&2
    fi
    [ -f "$dir/headers/header.txt" ] || { echo "git_corpus.sh: no $dir/headers/header.txt (run bench/run.sh once)" >&2; exit 1; }
    echo "git_corpus.sh: generating $n files in $src" >&2
    rm -rf "$src"
    "$gen" "$src" "$n" 1 "$dir/headers/header.txt" c h >&2
    touch "$src.pristine"
  fi
  echo "git_corpus.sh: making $dst from $src" >&2
  rm -rf "$dst"
  cp -al "$src" "$dst"
  # A fixed identity and date: the commit is the same from one run to the next.
  export GIT_AUTHOR_NAME=bench GIT_AUTHOR_EMAIL=bench@localhost
  export GIT_COMMITTER_NAME=bench GIT_COMMITTER_EMAIL=bench@localhost
  export GIT_AUTHOR_DATE='2024-01-01T00:00:00Z' GIT_COMMITTER_DATE='2024-01-01T00:00:00Z'
  git -C "$dst" init -q -b main
  git -C "$dst" config index.version 4
  git -C "$dst" config core.untrackedCache false
  git -C "$dst" add -A
  git -C "$dst" commit -q -m "the generated tree of $n files"
  # A fresh index with every stat field filled in, so that ls-files and
  # status see a clean tree without rehashing.
  git -C "$dst" update-index -q --refresh || true
  git -C "$dst" gc -q --auto || true
  touch "$dst.pristine"
  echo "git_corpus.sh: $dst: $(git -C "$dst" ls-files | wc -l) tracked files" >&2
done
