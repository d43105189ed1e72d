#!/usr/bin/env python3
"""Checks the folders' includes: no folder includes a folder that includes it back (directly
or around a longer circle), no core folder includes a window, the frame or the tests, and
the fuzz targets and benchmarks take nothing from the tests. Prints each finding on a line
and exits 1 when there is one."""
import os
import re
import subprocess
import sys

root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
os.chdir(root)
files = subprocess.check_output(["git", "ls-files", "*.cpp", "*.h"], text=True).split()
include = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
known = {os.path.dirname(f) for f in files}

# The core is every file outside the frame, the widgets, the command line, the tests and the
# tools that is not a window file.
def uses_qt(path):
    with open(path, encoding="utf-8") as f:
        return re.search(r'#\s*include\s+<Q', f.read()) is not None

def includes_of(f):
    folder = os.path.dirname(f)
    with open(f, encoding="utf-8") as text:
        return [t if "/" in t else os.path.join(folder, t) for t in include.findall(text.read())]

# A window file uses Qt itself or through a header that does.
window_files = {f for f in files if uses_qt(f)}
grown = True
while grown:
    grown = False
    for f in files:
        if f not in window_files and any(p in window_files for p in includes_of(f)):
            window_files.add(f)
            grown = True

edges = {}
for f in files:
    folder = os.path.dirname(f)
    with open(f, encoding="utf-8") as text:
        for target in include.findall(text.read()):
            path = target if "/" in target else os.path.join(folder, target)
            to = os.path.dirname(path)
            if to != folder and to in known:
                edges.setdefault(folder, {}).setdefault(to, []).append((f, path))

findings = []
# Circles: a folder reachable from one it reaches.
def reach(start):
    seen, stack = set(), [start]
    while stack:
        for nxt in edges.get(stack.pop(), {}):
            if nxt not in seen:
                seen.add(nxt)
                stack.append(nxt)
    return seen
for a in sorted(edges):
    for b in sorted(edges[a]):
        if a in reach(b):
            f, path = edges[a][b][0]
            findings.append(f"circle: {a} -> {b} ({f} includes {path}) and back")

outside = ("app", "widgets", "cli", "fuzz", "bench")
for f in files:
    if f in window_files:
        continue
    folder = os.path.dirname(f)
    top = folder.split("/")[0]
    if top in outside or top in ("tests", "tools"):
        continue
    with open(f, encoding="utf-8") as text:
        for target in include.findall(text.read()):
            path = target if "/" in target else os.path.join(folder, target)
            if path in window_files or path.startswith(("app/", "widgets/", "tests/")):
                findings.append(f"core includes a window, the frame or a test: {f} -> {path}")
for f in files:
    if f.startswith(("fuzz/", "bench/", "tools/")):
        with open(f, encoding="utf-8") as text:
            for target in include.findall(text.read()):
                if target.startswith("tests/"):
                    findings.append(f"takes code from the tests: {f} -> {target}")

for line in findings:
    print(line)
sys.exit(1 if findings else 0)
