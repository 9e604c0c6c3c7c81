#!/usr/bin/env python3
"""Checks every #include of the sources against scripts/arrows.txt, that each
file opens only its part's namespace, that only the host parts reach the host
(its headers, the C++ library's headers of files, threads and signals,
/proc/self), and that docs/DEVELOPING.md shows the same arrows.  Prints each
breach and exits 1 when there is one.

  check-includes.py [--root DIR]   DIR: the tree to check (default: this
                                   script's tree; a tree that is not a git
                                   checkout is read file by file)"""
import pathlib
import re
import subprocess
import sys

root = pathlib.Path(__file__).resolve().parent.parent
args = sys.argv[1:]
if args[:1] == ["--root"] and len(args) == 2:
    root = pathlib.Path(args[1]).resolve()
elif args:
    sys.exit(__doc__)
arrows_file = root / "scripts" / "arrows.txt"

parts = []      # (name, [paths]) in order of matching
allowed = {}    # name -> set of names
arrow_lines = []
host = set()
host_library = {}   # header -> parts besides the host parts that may include it
namespaces = {}     # part -> other namespaces its files may open
processor = set()
for raw in arrows_file.read_text().splitlines():
    line = raw.split("#", 1)[0].strip()
    if not line:
        continue
    words = line.split()
    if words[0] == "part":
        bad = [p for p in words[2:] if not p.endswith("/")]
        if bad:
            sys.exit(f"{arrows_file}: a part is a whole folder, not {' '.join(bad)}")
        parts.append((words[1], words[2:]))
    elif len(words) >= 2 and words[1] == "->":
        allowed[words[0]] = set(words[2:])
        arrow_lines.append(" ".join(raw.split()))
    elif words[0] == "host":
        host = set(words[1:])
    elif words[0] == "host-library":
        headers, _, users = " ".join(words[1:]).partition(":")
        for h in headers.split():
            host_library[h] = set(users.split())
    elif words[0] == "namespace" and len(words) >= 3:
        namespaces.setdefault(words[1], set()).update(words[2:])
    elif words[0] == "processor":
        processor = set(words[1:])
    else:
        sys.exit(f"{arrows_file}: cannot read: {raw}")


def part_of(path):
    for name, paths in parts:
        for p in paths:
            if path.startswith(p):
                return name
    return None


errors = []
names = {n for n, _ in parts}
for name, targets in allowed.items():
    for t in targets | {name}:
        if t not in names:
            errors.append(f"{arrows_file.name}: arrow names an unknown part {t}")
for t in set(namespaces).union(*host_library.values()):
    if t not in names:
        errors.append(f"{arrows_file.name}: names an unknown part {t}")

if (root / ".git").exists():
    files = subprocess.run(["git", "ls-files", "*.cpp", "*.h"], cwd=root, capture_output=True,
                           text=True, check=True).stdout.split()
else:
    files = sorted(str(p.relative_to(root)) for p in root.rglob("*")
                   if p.suffix in (".cpp", ".h") and p.is_file())
include = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
# A namespace opened (not an alias, "namespace fs = ..."); an anonymous one
# has no name and is every part's.
opened = re.compile(r'^\s*(?:inline\s+)?namespace\s+([A-Za-z_]\w*)(?:::\w+)*\s*\{')
for f in files:
    part = part_of(f)
    if part is None:
        errors.append(f"{f}: in no part of {arrows_file.name}")
        continue
    for number, text in enumerate((root / f).read_text(errors="replace").splitlines(), 1):
        code = text.split("//", 1)[0]
        if part not in host and "/proc/self" in code:
            errors.append(f"{f}:{number}: names /proc/self, outside the parts {' '.join(sorted(host))}")
        m = opened.match(code)
        if m and m.group(1) != part and m.group(1) not in namespaces.get(part, set()):
            errors.append(f"{f}:{number}: namespace {m.group(1)} in the part {part}: "
                          f"its files are in namespace {part}")
        m = include.match(text)
        if not m:
            continue
        kind, header = m.groups()
        where = f"{f}:{number}: #include {kind}{header}{'>' if kind == '<' else kind}"
        if kind == "<":
            if header.endswith(".h") and header not in processor and part not in host:
                errors.append(f"{where}: a host header, outside the parts {' '.join(sorted(host))}")
            elif header in host_library and part not in host | host_library[header]:
                errors.append(f"{where}: reaches the host, outside the parts "
                              f"{' '.join(sorted(host | host_library[header]))}")
            continue
        target = part_of(header)
        if target is None:
            errors.append(f"{where}: names a file in no part")
        elif target != part and target not in allowed.get(part, set()):
            errors.append(f"{where}: {part} may not include {target}")

readme = (root / "docs" / "DEVELOPING.md").read_text()
shown = {" ".join(l.split()) for l in readme.splitlines()}
for line in arrow_lines:
    if line not in shown:
        errors.append(f"docs/DEVELOPING.md: the layout does not show the arrow '{line}'")

for e in errors:
    print(e)
if errors:
    sys.exit(1)
print(f"includes: {len(files)} files keep the arrows and namespaces of {arrows_file.name}")
