#!/usr/bin/env bash
# Fails when a C++ file of the tree is not as clang-format (the repo's .clang-format) writes it,
# and lists those files. Covers every tracked .cpp and .h file (every one under src, tests, bench
# and skin outside a git checkout). Changes nothing; `clang-format -i FILE` mends one.
set -euo pipefail
cd "$(dirname "$0")/.."
command -v clang-format >/dev/null || { echo "clang-format is not installed" >&2; exit 2; }

if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files -- '*.cpp' '*.h')
else
  mapfile -t files < <(find src tests bench skin fuzz -name '*.cpp' -o -name '*.h' | sort)
fi

drifting=()
for file in "${files[@]}"; do
  clang-format --dry-run --Werror "$file" >/dev/null 2>&1 || drifting+=("$file")
done
if [ ${#drifting[@]} -ne 0 ]; then
  echo "not clang-format clean (${#drifting[@]} of ${#files[@]} files):" >&2
  printf '  %s\n' "${drifting[@]}" >&2
  exit 1
fi
