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

The engine's sources are compiled with their paths relative to engine/ (-ffile-prefix-map): the
counts are read from llvm-cov export, which needs no source file, and matched by the path under
engine/. The cov preset names engine/ as the folder of those paths (-fcoverage-compilation-dir), so
that llvm-cov show finds the sources too when the build ran without a compiler cache.
"""
import argparse
import json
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
    """{engine-relative file: {line: count}} from llvm-cov export, which reads no source file: the
    names the coverage mapping keeps (made relative by -ffile-prefix-map, or by a compiler cache
    working in another folder) need not lead to the sources. A line's count is that of the
    region running into it or the greatest of the regions starting on it, as llvm-cov show has it."""
    out = subprocess.run([llvm_cov, "export", "-format=text", "-skip-expansions", "-skip-functions", binary,
                          "-instr-profile=" + profdata], check=True, capture_output=True, text=True).stdout
    counts = {}
    for entry in json.loads(out)["data"][0]["files"]:
        name = entry["filename"].replace("\\", "/")
        current = next((f for f in files if name == f or name.endswith("/" + f)), None)
        if current is None:
            continue
        lines = counts.setdefault(current, {})
        wrapped = None  # the last segment before the line
        segments = entry["segments"]
        i = 0
        last_line = segments[-1][0] if segments else 0
        for number in range(1, last_line + 1):
            count = wrapped[2] if wrapped is not None and wrapped[3] else None
            while i < len(segments) and segments[i][0] == number:
                line, col, value, has_count, region_entry, gap = segments[i][:6]
                if has_count and region_entry and not gap:
                    count = value if count is None else max(count, value)
                wrapped = segments[i]
                i += 1
            if count is not None:
                lines[number] = max(lines.get(number, 0), int(count))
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
