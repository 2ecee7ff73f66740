#!/usr/bin/env bash
# Formats the project's own C++ sources with .clang-format (Debian's clang-format).
#   scripts/format.sh           rewrites every source in place
#   scripts/format.sh --check   changes nothing; lists each file that differs and fails
#   scripts/format.sh FILE...   rewrites only the files given
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
cd "$here"
check=0
if [[ "${1:-}" == "--check" ]]; then
    check=1
    shift
fi
if [[ $# -gt 0 ]]; then
    files=("$@")
else
    mapfile -t files < <(git ls-files '*.cpp' '*.h')
fi
if [[ $check -eq 1 ]]; then
    clang-format --dry-run -Werror "${files[@]}"
    echo "format: ${#files[@]} files match .clang-format"
else
    printf '%s\0' "${files[@]}" | xargs -0 -n 50 -P "${AMBRIN_JOBS:-2}" clang-format -i
fi
