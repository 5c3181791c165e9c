#!/usr/bin/env bash
# The house rules that no compiler checks, over the tracked sources:
#
# - which way includes run: nothing under platform/ includes the program's
#   logic (scene/) or its composition roots (app/); scene/ includes only
#   itself, the service headers (platform/*.h), platform/pixels/ and the
#   standard library, never a media or system library;
# - the style: every C++ file is as clang-format (.clang-format) writes it.
#
# Prints each breach on a line of its own and exits 1 if there is any.
set -uo pipefail
cd "$(dirname "$0")/.."
failed=0
breach() { printf '%s\n' "$*" >&2; failed=1; }

while IFS=: read -r file line text; do
  breach "$file:$line: platform/ must not include the program's logic or a program: $text"
done < <(git grep -n -E '^\s*#\s*include\s*"(scene|app)/' -- 'platform/*' 2>/dev/null)

while IFS=: read -r file line text; do
  header=$(printf '%s' "$text" | sed -E 's/^\s*#\s*include\s*([<"])([^">]+)[">].*/\1\2/')
  case "$header" in
    '"scene/'*|'"platform/pixels/'*) ;;
    '"platform/'*) [[ "$header" == '"platform/'+([!/])'.h' ]] ||
                   breach "$file:$line: scene/ includes a service's implementation: $text" ;;
    '<'*) name=${header#<}
          # The standard library's headers have no extension and no folder.
          [[ "$name" == *[./]* ]] && breach "$file:$line: scene/ includes a library that is not the standard one: $text" ;;
    *) breach "$file:$line: scene/ includes something outside scene/ and the service headers: $text" ;;
  esac
done < <(git grep -n -E '^\s*#\s*include' -- 'scene/*' 2>/dev/null)

if command -v clang-format >/dev/null; then
  mapfile -t sources < <(git ls-files '*.cpp' '*.h')
  if ! out=$(clang-format --dry-run "${sources[@]}" 2>&1) || [ -n "$out" ]; then
    printf '%s\n' "$out" | grep -E '^[^ ].*: warning' | sed -E 's/: warning:.*/: not as clang-format writes it (clang-format -i)/' | sort -u >&2
    failed=1
  fi
else
  breach "clang-format is missing (tools/deps.sh quick installs it)"
fi
exit "$failed"
