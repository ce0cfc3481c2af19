#!/usr/bin/env python3
"""Tells which call-out sites of SceneCallouts.h a coverage run reached.

Build fuzz_scene_callouts with clang's source-based coverage (-fprofile-instr-generate
-fcoverage-mapping, for the engine too: the cov preset, build/cov), run it over a corpus with
LLVM_PROFILE_FILE set, merge the raw profiles with llvm-profdata, then:

    callout_coverage.py <binary> <profdata> [--llvm-cov llvm-cov-14]

prints one line per site (reached or not, with the count of its line) and the line coverage of
the engine files the sites are in. The exit status is 1 when a site was not reached. From a fresh
clone:

    cmake --preset cov && cmake --build build/cov --target fuzz_scene_callouts
    LLVM_PROFILE_FILE=build/cov/callouts.profraw build/cov/fuzz/fuzz_scene_callouts -runs=0 \
        fuzz/corpus/fuzz_scene_callouts
    llvm-profdata-14 merge build/cov/callouts.profraw -o build/cov/callouts.profdata
    fuzz/callout_coverage.py build/cov/fuzz/fuzz_scene_callouts build/cov/callouts.profdata

The engine's sources are compiled with their paths relative to engine/ (-ffile-prefix-map); the
cov preset names engine/ as their folder in the coverage mapping (-fcoverage-compilation-dir), so
that llvm-cov finds them wherever the clone is.
"""
import argparse
import os
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
ROW = re.compile(r'\{"([^"]*)",\s*"([^"]*)",\s*"((?:[^"\\]|\\.)*)",\s*"([^"]*)",\s*"([^"]*)"\}')


def sites():
    text = open(os.path.join(HERE, "SceneCallouts.h"), encoding="utf-8").read()
    for f, function, call, may_die, action in ROW.findall(text):
        yield f, function, call.encode().decode("unicode_escape"), action


def line_of(path, call):
    source = open(os.path.join(ROOT, "engine", path), encoding="utf-8").read()
    at = source.find(call)
    if at < 0 or source.find(call, at + 1) >= 0:
        sys.exit(f"{path}: the call {call!r} is not found once")
    at += len(call) - len(call.lstrip())
    return source.count("\n", 0, at) + 1


def line_counts(llvm_cov, binary, profdata, files):
    """{engine-relative file: {line: count}} from llvm-cov show."""
    out = subprocess.run([llvm_cov, "show", binary, "-instr-profile=" + profdata, "-show-expansions=false",
                          "-show-instantiations=false"], check=True, capture_output=True, text=True).stdout
    counts = {}
    current = None
    for line in out.splitlines():
        if line.endswith(":") and "|" not in line:
            name = line[:-1].replace("\\", "/")
            current = next((f for f in files if name == f or name.endswith("/" + f)), None)
            if current is not None:
                counts.setdefault(current, {})
            continue
        if current is None:
            continue
        m = re.match(r"\s*(\d+)\|\s*([\d.]+[kMG]?)?\|", line)
        if not m:
            continue
        number, count = int(m.group(1)), m.group(2)
        if count is None:
            continue
        scale = {"k": 1e3, "M": 1e6, "G": 1e9}.get(count[-1], 1)
        value = float(count.rstrip("kMG")) * scale
        counts[current][number] = max(counts[current].get(number, 0), int(value))
    return counts


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("binary")
    parser.add_argument("profdata")
    parser.add_argument("--llvm-cov", default="llvm-cov-14")
    args = parser.parse_args()
    rows = list(sites())
    files = sorted({f for f, _, _, _ in rows})
    counts = line_counts(args.llvm_cov, args.binary, args.profdata, files)
    missed = 0
    print(f"{'reached':8} {'count':>10}  site")
    for f, function, call, action in rows:
        number = line_of(f, call)
        count = counts.get(f, {}).get(number)
        reached = count is not None and count > 0
        missed += not reached
        print(f"{'yes' if reached else 'NO':8} {count if count is not None else '-':>10}  {function} ({f}:{number})")
    print(f"\n{len(rows) - missed} of {len(rows)} sites reached\n")
    report = subprocess.run([args.llvm_cov, "report", args.binary, "-instr-profile=" + args.profdata],
                            check=True, capture_output=True, text=True).stdout
    print("Line coverage of the files the sites are in:")
    for line in report.splitlines():
        cols = line.split()
        if cols and any(cols[0] == f or cols[0].endswith("/" + f) for f in files):
            # Filename Regions Missed Cover Functions Missed Executed Lines Missed Cover ...
            print(f"  {cols[0]:60} lines {int(cols[7]) - int(cols[8])}/{cols[7]} ({cols[9]})")
    return 1 if missed else 0


if __name__ == "__main__":
    sys.exit(main())
