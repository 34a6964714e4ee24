#!/usr/bin/env bash
# Runs quillmark-pre-commit --replace over a copy of a real source tree that
# nobody here wrote and checks, file by file against the original, that the
# hook only ever added our header as a comment:
#
#   tests/real_trees/run.sh [-w SCRATCH] [-o OUT] [-j JOBS] [-g GATE] HOOK TREE
#
# HOOK is a built quillmark-pre-commit, TREE any directory (an unpacked
# /usr/src/linux-source-*.tar.xz, a `git archive HEAD` of a repository). The
# tree is copied to SCRATCH (default $TMPDIR or /tmp) and never written; the
# copy is a git work tree of its own, so no configuration outside it is read.
# Scripts (.py .sh .pl .rb .yaml ...) get a `#` header file, the rest a
# `/* */` one; both hold the same text.
#
# What is checked in each changed file:
#   - it is the original with one block inserted at a line start, and that
#     block is our header in one comment style (no byte replaced or lost);
#   - C and C++: the tokens with comments stripped (gcc -fpreprocessed -E)
#     are the same, and it still preprocesses (no comment cut open); other
#     /* */ languages get the same comparison as a heuristic;
#   - Python: the AST is the same (a module docstring moved is a change);
#     XML: it still parses where the original did; TOML, YAML, JSON: the same
#     data; shell: bash -n still passes;
#   - what stays first (BOM, #!, <?xml, <?php, @charset, front matter, an
#     Emacs first line, a coding line) is still first, and a vim modeline
#     stays in vim's first five lines;
#   - below our header, within the first 64 KiB, there is no copyright
#     notice, SPDX line or licence grant wording of someone else;
#   - no file with a generator mark in its head got the header;
#   - a second run of the hook over the copy finds nothing to change;
#   - with -g GATE (a built quillmark-check): the gate, run over the copy
#     before the hook, names exactly the files the hook changed as lacking
#     the header, and passes each of them after.
#
# The categories: taken, not-our-comment, mid-line (the insertion); c-tokens,
# c-broken, clike-tokens, py-ast, py-broken, markup-broken, data-changed,
# sh-broken (the language); first-moved, modeline-out; above-licence/WHERE
# (WHERE: inside-comment, first-comment, docstring, head-after-guard,
# head-later-comment, after-code) and above-code-licence; generated;
# matlab-got-block; second-run-changes; gate-disagrees, gate-fails-after;
# mode, link, unreadable.
#
# It prints counts per category and writes to OUT (default
# SCRATCH/real-trees-NAME): failures.tsv (category, path, detail),
# samples.txt (the first lines of the diff of a few files of each category)
# and the hook's own output. It exits 1 when a file has a fault (a licence
# declared only by code, such as MODULE_LICENSE, is listed but fails
# nothing). Not run by CI: it needs trees from outside, gcc, python3 and, for
# markup, xmllint.
set -euo pipefail

usage() {
  echo "usage: $0 [-w SCRATCH] [-o OUT] [-j JOBS] [-g GATE] HOOK TREE" >&2
  exit 2
}

scratch=${TMPDIR:-/tmp}
out=
jobs=6
gate=
while getopts 'w:o:j:g:h' opt; do
  case $opt in
    w) scratch=$OPTARG ;;
    o) out=$OPTARG ;;
    j) jobs=$OPTARG ;;
    g) gate=$(realpath "$OPTARG") ;;
    *) usage ;;
  esac
done
shift $((OPTIND - 1))
[ $# -eq 2 ] || usage
hook=$(realpath "$1")
tree=$(realpath "$2")
[ -x "$hook" ] || { echo "$0: $hook is not executable" >&2; exit 2; }
[ -d "$tree" ] || { echo "$0: $tree is not a directory" >&2; exit 2; }
for tool in gcc python3; do
  command -v "$tool" >/dev/null || { echo "$0: $tool not found" >&2; exit 2; }
done

name=$(basename "$tree")
work=$(mktemp -d "$scratch/real-tree-$name.XXXXXX")
out=${out:-$scratch/real-trees-$name}
mkdir -p "$out"
out=$(realpath "$out")
copy=$work/tree

echo "copying $tree to $copy"
cp -a "$tree" "$copy"
# A work tree of its own: the configuration lookup stops here.
[ -e "$copy/.git" ] || git init -q "$copy"

printf '/*\n * Copyright 2026 Ours Inc.\n * SPDX-License-Identifier: MIT\n */\n' \
  >"$work/header.txt"
printf '# Copyright 2026 Ours Inc.\n# SPDX-License-Identifier: MIT\n' \
  >"$work/header-hash.txt"

# Every entry but directories and git's own, in a stable order; scripts apart.
(cd "$copy" && find . -path ./.git -prune -o \( -type f -o -type l \) -print0 |
  sort -z) >"$work/all.list"
hash_names='\.(py|pyi|sh|bash|zsh|ksh|pl|pm|rb|rake|r|tcl|tf|yaml|yml|toml|cmake|mk|nix|bzl|ex|exs|jl)$|(^|/)(Makefile|GNUmakefile|CMakeLists\.txt|Dockerfile|Containerfile|Gemfile|Rakefile|BUILD|BUILD\.bazel)$'
grep -zEi "$hash_names" "$work/all.list" >"$work/hash.list" || true
grep -zvEi "$hash_names" "$work/all.list" >"$work/block.list" || true

run_gate() {
  (cd "$copy" && "$gate" --all-types --format json -z --files-from "$work/all.list" \
    "$work/header.txt" .) >"$1" 2>"$1.err" || true
}
if [ -n "$gate" ]; then
  echo "running $gate over the copy"
  run_gate "$out/gate-before.json"
fi

echo "running $hook --replace over $(tr -cd '\0' <"$work/all.list" | wc -c) entries"
hash_status=0
block_status=0
cd "$copy"
xargs -0 -r "$hook" --replace "$work/header-hash.txt" <"$work/hash.list" \
  >"$out/hook.out" 2>"$out/hook.err" || hash_status=$?
xargs -0 -r "$hook" --replace "$work/header.txt" <"$work/block.list" \
  >>"$out/hook.out" 2>>"$out/hook.err" || block_status=$?
# xargs gives 123 when a run exited 1 (a file changed or failed).
echo "hook exit status: $hash_status (# header), $block_status (/* */ header)"
# A second run, as the commit after the hook's, must find nothing to do.
xargs -0 -r "$hook" --replace --diff "$work/header-hash.txt" <"$work/hash.list" \
  >"$out/second-run.diff" 2>&1 || true
xargs -0 -r "$hook" --replace --diff "$work/header.txt" <"$work/block.list" \
  >>"$out/second-run.diff" 2>&1 || true
cd - >/dev/null
if [ -n "$gate" ]; then
  echo "running $gate over the copy again"
  run_gate "$out/gate-after.json"
fi

verdict=0
python3 - "$tree" "$copy" "$out" "$jobs" "$work/all.list" <<'PYTHON' || verdict=$?
import ast
import concurrent.futures
import difflib
import json
import os
import re
import subprocess
import sys
import tomllib

orig_root, copy_root, out_dir, jobs, list_path = sys.argv[1:6]
try:
    import yaml
except ImportError:
    yaml = None

TEXT = ["Copyright 2026 Ours Inc.", "SPDX-License-Identifier: MIT"]


def render(opener, prefix, closer):
    lines = ([opener] if opener else []) + [(prefix + t).rstrip() for t in TEXT]
    lines += [closer] if closer else []
    return "\n".join(lines).encode()


RENDERINGS = {
    "block": render("/*", " * ", " */"),
    "line": render(None, "// ", None),
    "hash": render(None, "# ", None),
    "dash": render(None, "-- ", None),
    "semicolon": render(None, ";; ", None),
    "percent": render(None, "% ", None),
    "markup": render("<!--", " ", "-->"),
}

C_EXT = {".c": "c", ".h": "c", ".m": "c", ".mm": "c++", ".cc": "c++",
         ".cpp": "c++", ".cxx": "c++", ".c++": "c++", ".hh": "c++",
         ".hpp": "c++", ".hxx": "c++", ".h++": "c++", ".ipp": "c++",
         ".tpp": "c++", ".inl": "c++", ".cu": "c++", ".cuh": "c++"}
CLIKE_EXT = {".java", ".kt", ".kts", ".scala", ".groovy", ".gradle", ".cs",
             ".swift", ".dart", ".rs", ".proto", ".js", ".mjs", ".cjs",
             ".jsx", ".ts", ".tsx", ".mts", ".cts", ".scss", ".less", ".css",
             ".php", ".go"}
XML_EXT = {".xml", ".xsd", ".xsl", ".xslt", ".svg", ".xhtml"}
SH_EXT = {".sh", ".bash"}

GENERATED = re.compile(
    rb"Code generated .{0,200}DO NOT EDIT|@generated|Generated by|"
    rb"(?i:automatically generated|generated automatically|auto-generated|"
    rb"autogenerated)|"
    rb"DO NOT EDIT|Do not edit")
NOTICE = re.compile(rb"(?i)\bcopyright\b|\xc2\xa9|\(c\)\s*\d{4}")
SPDX = re.compile(rb"SPDX-License-Identifier")
LINE_JOIN = re.compile(rb"\r?\n[ \t]*(\*(?!/)|//|#|;+|%|--)?")
# A space in the wording stands for any white space.
GRANT = re.compile((
    rb"(?i)licen[cs]ed under|general public licen[cs]e|\bL?GPL(v?[23])?\b|"
    rb"permission is hereby granted|permission to use, copy|"
    rb"redistribution and use in source|"
    rb"is free software|under the terms of|apache licen[cs]e|"
    rb"mozilla public licen[cs]e|public domain|licen[cs]ing .{0,20}governed|"
    rb"(released|distributed|available) under|bsd licen[cs]e|mit licen[cs]e|"
    rb"all rights reserved|derivative works|without (any )?warranty|"
    rb"(?-i:\bAS IS\b)|\bsee\b[^\n]{0,60}\blicen[cs](e|ing)\b|"
    rb"\blicen[cs](e|ing) (details|information)|terms and conditions of the"
).replace(b" ", rb"\s+"))
# A licence declared by code (a kernel module's, a BPF program's) is weaker
# evidence than a comment: kept apart.
CODE_LICENCE = re.compile(
    rb"MODULE_LICENSE\s*\([^)]*\)|\"[^\"\n]{0,40}\bGPL\b[^\"\n]{0,40}\"")
VIM = re.compile(rb"(^|\s)(vi|vim|ex):|(^|\s)vim?[<=>]?\d*:")
CODING = re.compile(rb"^[ \t\f]*#.*?coding[:=]")
FIRST = [(b"\xef\xbb\xbf", "byte-order mark"), (b"#!", "#! line"),
         (b"<?xml", "XML declaration"), (b"<?php", "<?php"),
         (b"@charset", "@charset"), (b"---\n", "front matter"),
         (b"+++\n", "front matter"), (b"<!DOCTYPE", "DOCTYPE")]


def ext_of(path):
    return os.path.splitext(path)[1].lower()


def run(args, data=None):
    try:
        p = subprocess.run(args, input=data, capture_output=True, timeout=120)
        return p.returncode, p.stdout, p.stderr
    except (OSError, subprocess.TimeoutExpired) as e:
        return -1, b"", str(e).encode()


def common_prefix(a, b):
    """The length of the common prefix, by halving: slices compare fast."""
    low, high = 0, min(len(a), len(b))
    while low < high:
        mid = (low + high + 1) // 2
        if a[low:mid] == b[low:mid]:
            low = mid
        else:
            high = mid - 1
    return low


def find_insertion(before, after):
    """Returns (offset, inserted bytes) when after is before with one block
    inserted; every offset the block could stand at is tried, so the one
    that is our header wins."""
    grown = len(after) - len(before)
    if grown <= 0:
        return None
    prefix = common_prefix(before, after)
    suffix = common_prefix(before[::-1], after[::-1])
    if prefix + suffix < len(before):
        return None
    # Where the block could stand, best first: our header at a line start,
    # our header anywhere, anything.
    best = None
    for k in range(len(before) - min(suffix, len(before)), prefix + 1):
        block = after[k:k + grown]
        rank = (2 if header_style(block) else 0) + (
            1 if k == 0 or before[k - 1:k] == b"\n" else 0)
        if best is None or rank > best[0]:
            best = (rank, k, block)
    return best[1], best[2]


def header_style(block):
    core = block.replace(b"\r\n", b"\n").strip(b"\n")
    for style, text in RENDERINGS.items():
        if core == text:
            return style
    return None


def lines_of(data, count):
    return data.split(b"\n", count)[:count]


def c_tokens(lang, data):
    rc, out, err = run(["gcc", "-fpreprocessed", "-dD", "-E", "-P", "-x",
                        lang, "-"], data)
    return rc, out.split(), err


def data_of(ext, data):
    if ext == ".toml":
        return tomllib.loads(data.decode("utf-8"))
    if ext in (".yaml", ".yml") and yaml:
        return list(yaml.safe_load_all(data))
    if ext == ".json":
        return json.loads(data)
    raise ValueError("no parser")


BLOCK_COMMENT = re.compile(rb"/\*.*?\*/", re.S)
C_NOISE = re.compile(rb"/\*.*?(\*/|\Z)|//[^\n]*", re.S)
HASH_NOISE = re.compile(rb"#[^\n]*|[uUrRbB]{0,2}\"\"\".*?(\"\"\"|\Z)|'''.*?('''|\Z)", re.S)
# The first comment: a block, or a run of line comments.
FIRST_COMMENT_C = re.compile(rb"/\*.*?(\*/|\Z)|(//[^\n]*(\n[ \t]*(?=//))?)+", re.S)
FIRST_COMMENT_HASH = re.compile(
    rb"(#[^\n]*(\n[ \t]*(?=#))?)+|[uUrRbB]{0,2}\"\"\".*?(\"\"\"|\Z)|'''.*?('''|\Z)", re.S)
# An include guard's lines: a #define with a value is code.
GUARD = re.compile(
    rb"\s*#\s*(ifndef\s+\w+|define\s+\w+|pragma\s+once|if\s+!\s*defined\b.*)\s*$")


def where_licence(ext, head, rest, offset):
    """Where the licence below our header stands: inside the comment our
    header went into, in the first comment after ours, further on in the
    head (comments, an include guard, a docstring before the first code), or
    after code."""
    c_like = ext in C_EXT or ext in CLIKE_EXT
    if c_like and b"/*" in BLOCK_COMMENT.sub(b"", head):
        return "inside-comment"
    text = rest[:offset]
    noise = C_NOISE if c_like else HASH_NOISE
    start = len(rest) - len(rest.lstrip())
    first = FIRST_COMMENT_C if c_like else FIRST_COMMENT_HASH
    m = first.match(rest, start)
    if m and m.end() > offset:
        return "docstring" if rest[start:start + 3].lstrip(b"uUrRbB")[:1] in \
            (b"\"", b"'") else \
            "first-comment"
    left = [l for l in noise.sub(b"", text).split(b"\n") if l.strip()]
    if all(GUARD.match(l) for l in left):
        if left:
            return "head-after-guard"
        return "head-later-comment"
    return "after-code"


def judge(rel):
    faults = []
    unchecked = []
    orig = os.path.join(orig_root, rel)
    copy = os.path.join(copy_root, rel)
    if os.path.islink(orig) or os.path.islink(copy):
        if (not os.path.islink(orig) or not os.path.islink(copy) or
                os.readlink(orig) != os.readlink(copy)):
            return "changed", [("link", "a symbolic link was changed")], []
        return "same", [], []
    try:
        with open(orig, "rb") as f:
            before = f.read()
        with open(copy, "rb") as f:
            after = f.read()
    except OSError as e:
        return "changed", [("unreadable", str(e))], []
    if before == after:
        return "same", [], []
    if os.stat(orig).st_mode != os.stat(copy).st_mode:
        faults.append(("mode", "permission bits changed"))
    ext = ext_of(rel)
    found = find_insertion(before, after)
    if found is None:
        faults.append(("taken", "bytes of the original replaced or lost"))
        at, block, end = None, b"", 0
    else:
        at, block = found
        end = at + len(block)
        if not header_style(block):
            faults.append(("not-our-comment",
                           "inserted: " + repr(block[:60])[2:-1]))
        if at > 0 and before[at - 1:at] != b"\n" and before[:at] != \
                b"\xef\xbb\xbf":
            faults.append(("mid-line", "inserted inside line %d" %
                           (before[:at].count(b"\n") + 1)))

    lang = C_EXT.get(ext)
    if lang or ext in CLIKE_EXT:
        rc0, t0, _ = c_tokens(lang or "c", before)
        rc1, t1, e1 = c_tokens(lang or "c", after)
        kind = "c" if lang else "clike"
        if rc0 == 0 and rc1 != 0:
            faults.append((kind + "-broken",
                           e1.decode(errors="replace").strip().split("\n")[0]))
        elif t0 != t1:
            diff = next((i for i, (a, b) in enumerate(zip(t0, t1)) if a != b),
                        min(len(t0), len(t1)))
            faults.append((kind + "-tokens", "tokens differ from #%d: %r" %
                           (diff, b" ".join(t1[diff:diff + 6])[:80])))
    elif ext in (".py", ".pyi"):
        try:
            a0 = ast.dump(ast.parse(before))
        except (SyntaxError, ValueError):
            unchecked.append("python original does not parse")
        else:
            try:
                a1 = ast.dump(ast.parse(after))
            except (SyntaxError, ValueError) as e:
                faults.append(("py-broken", str(e)[:100]))
            else:
                if a0 != a1:
                    faults.append(("py-ast", "the AST changed (docstring?)"))
    elif ext in XML_EXT:
        if run(["xmllint", "--noout", orig])[0] == 0:
            rc, _, err = run(["xmllint", "--noout", copy])
            if rc != 0:
                faults.append(("markup-broken",
                               err.decode(errors="replace").split("\n")[0]))
        else:
            unchecked.append("markup original does not parse")
    elif ext in (".toml", ".yaml", ".yml", ".json"):
        try:
            d0 = data_of(ext, before)
        except Exception:
            unchecked.append("data original does not parse")
        else:
            try:
                if data_of(ext, after) != d0:
                    faults.append(("data-changed", "the data read differs"))
            except Exception as e:
                faults.append(("data-changed", "no longer parses: %s" %
                               str(e)[:80]))
    elif ext in SH_EXT:
        if run(["bash", "-n", orig])[0] == 0:
            rc, _, err = run(["bash", "-n", copy])
            if rc != 0:
                faults.append(("sh-broken",
                               err.decode(errors="replace").split("\n")[0]))

    # A MATLAB or Octave file (its comments are %) is no Objective-C file.
    if ext == ".m" and re.match(rb"\s*(%|function\b)", before) and \
            header_style(block) == "block":
        faults.append(("matlab-got-block", "a % file got a /* */ header"))

    # What stays first.
    body0 = before[3:] if before.startswith(b"\xef\xbb\xbf") else before
    body1 = after[3:] if after.startswith(b"\xef\xbb\xbf") else after
    for mark, what in FIRST:
        if before.startswith(mark) and not after.startswith(mark):
            faults.append(("first-moved", what + " no longer first"))
        elif (mark != FIRST[0][0] and body0.startswith(mark) and
              not body1.startswith(mark)):
            faults.append(("first-moved", what + " no longer first"))
    head0 = lines_of(body0, 2)
    head1 = lines_of(body1, 2)
    emacs_line = 1 if head0 and head0[0].startswith(b"#!") else 0
    if (len(head0) > emacs_line and b"-*-" in head0[emacs_line] and
            (len(head1) <= emacs_line or head1[emacs_line] != head0[emacs_line])):
        faults.append(("modeline-out", "Emacs -*- line no longer line %d" %
                       (emacs_line + 1)))
    if ext in (".py", ".pyi"):
        if (any(CODING.match(l) for l in head0) and
                not any(CODING.match(l) for l in head1)):
            faults.append(("first-moved", "coding line left lines 1-2"))
    first5 = lines_of(before, 5)
    last5 = before.rstrip(b"\n").split(b"\n")[-5:]
    if any(VIM.search(l) for l in first5) and not any(
            VIM.search(l) for l in lines_of(after, 5)) and not any(
            VIM.search(l) for l in last5):
        faults.append(("modeline-out", "vim modeline left the first 5 lines"))

    # Another licence below ours.
    if found is not None and header_style(block):
        rest = after[end:65536]
        code_licence = CODE_LICENCE.search(rest)
        # Same-length blanks keep the offsets: a licence's wording read
        # across line breaks and comment prefixes, code licences left out.
        blank = lambda m: b" " * len(m.group(0))
        rest_text = LINE_JOIN.sub(blank, CODE_LICENCE.sub(blank, rest))
        for kind, pattern in (("notice", NOTICE), ("spdx", SPDX),
                              ("grant", GRANT)):
            m = pattern.search(rest_text)
            if m:
                line = rest[max(0, rest.rfind(b"\n", 0, m.start())):
                            rest.find(b"\n", m.start())]
                faults.append(("above-licence/" + where_licence(
                    ext, before[:at], rest, m.start()), "%s: %s" % (
                    kind, line.strip().decode(errors="replace")[:90])))
                break
        else:
            if code_licence:
                faults.append(("above-code-licence", code_licence.group(0)
                               .decode(errors="replace")[:60]))
    if GENERATED.search(before[:2048]):
        m = GENERATED.search(before[:2048])
        faults.append(("generated", "generator mark: " +
                       m.group(0).decode(errors="replace")[:60]))
    return "changed", faults, unchecked


def sample(rel):
    try:
        return diff_head(rel)
    except OSError as e:
        return str(e) + "\n"


def diff_head(rel):
    with open(os.path.join(orig_root, rel), "rb") as f:
        a = f.read().decode("utf-8", "replace").splitlines(True)
    with open(os.path.join(copy_root, rel), "rb") as f:
        b = f.read().decode("utf-8", "replace").splitlines(True)
    return "".join(list(difflib.unified_diff(a, b, "a/" + rel, "b/" + rel,
                                             n=2))[:18])


with open(list_path, "rb") as f:
    paths = [p.decode("utf-8", "surrogateescape")[2:]
             for p in f.read().split(b"\0") if p]

changed = 0
changed_paths = set()
by_kind = {}
failures = {}
unchecked = {}
with concurrent.futures.ThreadPoolExecutor(int(jobs)) as pool:
    for rel, (state, faults, skipped) in zip(paths, pool.map(judge, paths)):
        if state != "changed":
            continue
        changed += 1
        changed_paths.add(rel)
        ext = ext_of(rel)
        kind = ("c/c++" if ext in C_EXT else "python" if ext in
                (".py", ".pyi") else "other")
        by_kind[kind] = by_kind.get(kind, 0) + 1
        for category, detail in faults:
            failures.setdefault(category, []).append((rel, detail))
        for why in skipped:
            unchecked[why] = unchecked.get(why, 0) + 1

# What the hook said of each file, by message.
said = {}
for name in ("hook.out", "hook.err"):
    with open(os.path.join(out_dir, name), "rb") as f:
        for line in f.read().decode("utf-8", "replace").splitlines():
            message = line.split(": ", 1)[1] if line.startswith("./") and \
                ": " in line else line
            message = re.sub(r"\(.*\)", "(...)", message)
            said[message] = said.get(message, 0) + 1

# The gate's verdicts against what the hook did.
def gate_outcomes(name):
    try:
        with open(os.path.join(out_dir, name), "rb") as f:
            files = json.loads(f.read().decode("utf-8", "surrogateescape"))["files"]
    except (OSError, ValueError, KeyError):
        return None
    return {entry["path"]: entry["outcome"] for entry in files}


gate_before = gate_outcomes("gate-before.json")
gate_after = gate_outcomes("gate-after.json")
if gate_before is not None and gate_after is not None:
    for rel in paths:
        lacked = gate_before.get(rel) == "no_license_header"
        if lacked != (rel in changed_paths):
            failures.setdefault("gate-disagrees", []).append(
                (rel, "gate before: %s, hook %s" % (
                    gate_before.get(rel), "changed it" if rel in
                    changed_paths else "left it")))
        if rel in changed_paths and gate_after.get(rel) != "ok":
            failures.setdefault("gate-fails-after", []).append(
                (rel, "gate after the hook: %s" % gate_after.get(rel)))
elif os.path.exists(os.path.join(out_dir, "gate-before.json")):
    failures.setdefault("gate-unreadable", []).append(
        (".", "the gate's JSON could not be read"))

with open(os.path.join(out_dir, "second-run.diff"), "rb") as f:
    for line in f.read().decode("utf-8", "surrogateescape").splitlines():
        if line.startswith("+++ "):
            rel = line[4:]
            rel = rel[2:] if rel.startswith("b/") else rel
            failures.setdefault("second-run-changes", []).append(
                (rel, "a second run would change it again"))

faulty = {rel for items in failures.values() for rel, _ in items}
summary = ["tree: %s" % orig_root,
           "entries given: %d, changed: %d (%s), changed with a fault: %d" % (
               len(paths), changed,
               ", ".join("%s %d" % kv for kv in sorted(by_kind.items())),
               len(faulty))]
for category in sorted(failures):
    summary.append("  %-20s %d" % (category, len(failures[category])))
for why, count in sorted(unchecked.items()):
    summary.append("  unchecked: %s: %d" % (why, count))
summary.append("the hook said:")
for message, count in sorted(said.items(), key=lambda kv: -kv[1])[:12]:
    summary.append("  %6d  %s" % (count, message[:100]))
text = "\n".join(summary) + "\n"
sys.stdout.write(text)
with open(os.path.join(out_dir, "summary.txt"), "w") as f:
    f.write(text)
with open(os.path.join(out_dir, "failures.tsv"), "w") as f:
    for category in sorted(failures):
        for rel, detail in failures[category]:
            f.write("%s\t%s\t%s\n" % (category, rel, detail.replace("\t", " ")
                                      .replace("\n", " ")))
with open(os.path.join(out_dir, "samples.txt"), "w") as f:
    for category in sorted(failures):
        for rel, detail in failures[category][:3]:
            f.write("=== %s: %s (%s)\n%s\n" % (category, rel, detail,
                                                 sample(rel)))
print("details in %s/failures.tsv and %s/samples.txt" % (out_dir, out_dir))
# A licence declared only by code is listed, but fails nothing.
sys.exit(1 if set(failures) - {"above-code-licence"} else 0)
PYTHON

echo "the copy is left in $copy"
exit "$verdict"
