#!/usr/bin/env python3
"""Checks that the C++ lines a change touches keep the style of .clang-format.

  scripts/check-format.py [BASE]

The change is the working tree against BASE.  Without BASE: on a branch other
than main, what the branch added since it left main (the merge base); on
main or a commit of its history, the last commit (for a merge, only the lines that differ from every
parent: what the merge itself wrote).  Lines the change leaves alone are not
checked, so a file need not be reformatted as a whole to be changed.  Prints
clang-format's findings and exits 1 when there are any."""
import re
import subprocess
import sys

SOURCES = (".cpp", ".h")


def git(*args):
    return subprocess.run(["git", *args], check=True, capture_output=True, text=True).stdout


def bases():
    if len(sys.argv) > 1:
        return [sys.argv[1]]
    head = git("rev-parse", "HEAD").strip()
    main = subprocess.run(["git", "rev-parse", "--verify", "-q", "main"], capture_output=True, text=True)
    if main.returncode == 0 and main.stdout.strip() != head:
        base = git("merge-base", "main", "HEAD").strip()
        if base != head:  # HEAD is not a commit of main's history
            return [base]
    parents = git("rev-list", "--parents", "-n", "1", "HEAD").split()[1:]
    return parents or [git("hash-object", "-t", "tree", "/dev/null").strip()]


def changed_lines(base):
    """{file: set of line numbers in the working tree} changed against base."""
    out = git("diff", "-U0", "--no-color", "--no-renames", base, "--", *[f"*{s}" for s in SOURCES])
    lines, name = {}, None
    for text in out.splitlines():
        if text.startswith("+++ "):
            name = None if text == "+++ /dev/null" else text[6:]
        elif text.startswith("@@") and name:
            m = re.match(r"@@ -\S+ \+(\d+)(?:,(\d+))? @@", text)
            start, count = int(m.group(1)), int(m.group(2) or 1)
            lines.setdefault(name, set()).update(range(start, start + count))
    return lines


def ranges(numbers):
    numbers = sorted(numbers)
    start = prev = numbers[0]
    for n in numbers[1:]:
        if n != prev + 1:
            yield start, prev
            start = n
        prev = n
    yield start, prev


per_base = [changed_lines(b) for b in bases()]
files = set(per_base[0]).intersection(*per_base[1:])
findings = 0
for f in sorted(files):
    touched = set.intersection(*[b[f] for b in per_base])
    if not touched:
        continue
    args = ["clang-format", "--dry-run", "--Werror", "--style=file"]
    args += [f"--lines={a}:{b}" for a, b in ranges(touched)]
    r = subprocess.run(args + [f], capture_output=True, text=True)
    if r.returncode != 0:
        findings += 1
        sys.stdout.write(r.stderr)
if findings:
    print(f"format: {findings} changed files leave the style of .clang-format "
          "(clang-format -i --lines=... FILE formats the lines)")
    sys.exit(1)
print(f"format: the changed lines of {len(files)} files keep the style of .clang-format")
