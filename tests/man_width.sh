#!/usr/bin/env bash
# Every man page of man/, rendered by man -l at 80 columns, has no line
# wider than 80 characters and no warning from groff.
#   tests/man_width.sh SOURCE_DIRECTORY
set -euo pipefail
failures=0
pages=("$1"/man/*.[1-9])
[ -f "${pages[0]}" ] || { echo "no man pages in $1/man"; exit 1; }
for page in "${pages[@]}"; do
  warnings="$(MANWIDTH=80 LC_ALL=C.UTF-8 man --warnings -l "$page" 2>&1 >/dev/null)"
  [ -z "$warnings" ] || { echo "$page: $warnings"; failures=$((failures + 1)); }
  # Characters, not bytes: the pages hold UTF-8 quotes and dashes.
  wide="$(MANWIDTH=80 LC_ALL=C.UTF-8 man -l "$page" 2>/dev/null | python3 -c '
import sys
for number, line in enumerate(sys.stdin.read().splitlines(), 1):
    if len(line) > 80:
        print(f"{sys.argv[1]}:{number}: {len(line)} columns: {line}")
' "$(basename "$page")")"
  [ -z "$wide" ] || { echo "$wide"; failures=$((failures + 1)); }
done
[ "$failures" -eq 0 ] || exit 1
echo "man pages: ${#pages[@]} pages fit in 80 columns"
