#!/usr/bin/env bash
# The bash completion scripts that the build writes from the option tables:
# registered with complete, every option of --help offered after -, file
# names after the options that take a file, the command names after
# --show-help (quoted as typed), the presets after --preset and as
# preset:NAME after --diff and --changed, nothing after the options whose value is
# free text or after --.  Then bash and zsh themselves, run interactively
# in a pseudo-terminal, a Tab typed.
#   tests/completion.sh BUILD_DIRECTORY
set -euo pipefail
build="$(cd "$1" && pwd)"
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
# The presets are those the program lists: the one of this build.
export PATH="$build:$PATH"
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

for p in voltkeys voltenv; do
  script="$build/completion/bash/$p"
  [ -f "$script" ] || { fail "$script is missing"; continue; }
  got="$(bash --norc --noprofile -c ". '$script' && complete -p $p")"
  [ "$got" = "complete -F _$p $p" ] || fail "complete -p $p: $got"
  # Every option that --help names, and nothing else, after "-".
  want="$("$build/$p" --help | grep -oE '^  +(-[A-Za-z], )?--[a-z][a-z-]*' |
          tr ',' '\n' | grep -oE -- '-+[A-Za-z][a-z-]*' | LC_ALL=C sort)"
  got="$(bash --norc --noprofile -c ". '$script'; COMP_WORDS=($p -); COMP_CWORD=1; _$p
                                     printf '%s\n' \"\${COMPREPLY[@]}\"" | LC_ALL=C sort)"
  [ "$got" = "$want" ] || fail "$p -<Tab>: $(diff <(echo "$want") <(echo "$got") | grep '^[<>]' | tr '\n' ' ')"
done

mkdir -p "$work/dir"
touch "$work/dir/KV.EXE" "$work/dir/my keys.txt" "$work/dir/other.txt"
cd "$work/dir"
# Cases: the words of the line up to the cursor, separated by |, the last
# the word being completed (bash splits --name=VALUE into --name, = and
# VALUE); after > the completions expected, sorted, separated by |.
cases=(
  "voltkeys|--keys|my>my keys.txt"
  "voltkeys|--exe|K>KV.EXE"
  "voltkeys|--exe|=|K>KV.EXE"
  "voltkeys|--exe|=>KV.EXE|my keys.txt|other.txt"
  "voltkeys|--diff|o>other.txt"
  "voltkeys|--export|o>other.txt"
  "voltkeys|--export|--changed|o>other.txt"
  "voltkeys|--export|--li>--list"
  "voltkeys|--check-help|K>KV.EXE"
  "voltkeys|--show-help|Begin>Begin\\ block"
  "voltkeys|--show-help|'begin b>'Begin block'"
  "voltkeys|--show-help|\"Line d>\"Line down\""
  "voltkeys|--show-help|Set\\ marker\\ 1>Set\\ marker\\ 1"
  "voltkeys|--which|<>"
  "voltkeys|--|--l>"
  "voltkeys|--js>--json"
  "voltkeys|--layout|u>uk|us"
  "voltkeys|--layout|=|d>de"
  "voltkeys|--list|--ch>--changed|--check|--check-help"
  "voltkeys|--preset|c>cua"
  "voltkeys|--preset|=>cua|default|emacs"
  "voltkeys|--preset|=|d>default"
  "voltkeys|--preset|--ch>--changed|--check|--check-help"
  "voltkeys|--diff|pres>preset:cua|preset:default|preset:emacs"
  "voltkeys|--diff|preset|:>cua|default|emacs"
  "voltkeys|--diff|preset|:|e>emacs"
  "voltkeys|--diff|=|preset|:|c>cua"
  "voltkeys|--diff|preset:d>preset:default"
  "voltkeys|--export|--changed|preset|:|cu>cua"
  "voltkeys|--keys|preset|:|c>"
  "voltenv|--from|o>other.txt"
  "voltenv|--explain|K>KV.EXE"
  "voltenv|--set|a>"
  "voltenv|--pr>--print"
)
for c in "${cases[@]}"; do
  IFS='|' read -r -a line <<<"${c%%>*}"
  [ "${c: -1}" = ">" ] || [ "${c%%>*}" != "$c" ] || { fail "case without >: $c"; continue; }
  want="${c#*>}"
  # "--exe =" with the cursor right after "=": the word being completed is "=".
  got="$(bash --norc --noprofile -c '. "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _"$1"
          printf "%s\n" "${COMPREPLY[@]}"' _ "$build/completion/bash/${line[0]}" "${line[@]}" |
         grep -v '^$' | LC_ALL=C sort | paste -sd '|' || true)"
  [ "$got" = "$want" ] || fail "$(printf '%q ' "${line[@]}")<Tab>: got [$got], want [$want]"
done

# Each shell itself: bash (readline) and zsh run interactively in a
# pseudo-terminal, the line typed with a Tab.
shell_case() {
  local shell="$1" typed="$2" want="$3" got
  got="$(python3 "$here/completion_pty.py" "$shell" "$build" "$typed")"
  [ "$got" = "$want" ] || fail "$shell: $typed<Tab>: got [$got], want [$want]"
}
for shell in bash zsh; do
  command -v "$shell" >/dev/null || { fail "$shell is not installed"; continue; }
  shell_case "$shell" "voltkeys --show-help 'begin b" "voltkeys --show-help 'Begin block'"
  shell_case "$shell" "voltkeys --keys my" 'voltkeys --keys my\ keys.txt'
  shell_case "$shell" "voltkeys --exe=K" "voltkeys --exe=KV.EXE"
  shell_case "$shell" "voltenv --pri" "voltenv --print"
  shell_case "$shell" "voltenv --from o" "voltenv --from other.txt"
  shell_case "$shell" "voltkeys --preset em" "voltkeys --preset emacs"
  shell_case "$shell" "voltkeys --diff preset:de" "voltkeys --diff preset:default"
done
zsh -n "$build/completion/zsh/_voltkeys" "$build/completion/zsh/_voltenv" || fail "zsh -n"

if [ "$failures" -gt 0 ]; then
  echo "$failures completion checks failed"
  exit 1
fi
echo "completion ok: ${#cases[@]} cases, and bash and zsh in a pseudo-terminal"
