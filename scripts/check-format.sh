#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks that every C++ file is formatted as the committed .clang-format says, with
# clang-format 14 (other versions format some constructs differently).
#
#   scripts/check-format.sh [--fix]
#
# --fix rewrites the files in place instead.
set -euo pipefail
cd "$(dirname "$0")/.."

fix=false
if [[ "${1:-}" == --fix ]]; then
    fix=true
fi

clang_format=
for candidate in clang-format-14 clang-format; do
    if command -v "$candidate" >/dev/null &&
        "$candidate" --version | grep -q 'version 14\.'; then
        clang_format=$candidate
        break
    fi
done
[[ -n "$clang_format" ]] || {
    echo "check-format: clang-format 14 not found (scripts/install-deps.sh format)" >&2
    exit 1
}

dirs=()
for d in include src tools tests bench fuzz examples; do
    [[ -d "$d" ]] && dirs+=("$d")
done
files=()
if [[ ${#dirs[@]} -gt 0 ]]; then
    mapfile -t files < <(find "${dirs[@]}" -type f \
        \( -name '*.h' -o -name '*.hpp' -o -name '*.cpp' -o -name '*.cc' -o -name '*.cxx' \) |
        LC_ALL=C sort)
fi
if [[ ${#files[@]} -eq 0 ]]; then
    echo "check-format: no C++ files, nothing to check"
    exit 0
fi

if $fix; then
    "$clang_format" -i "${files[@]}"
    exit 0
fi

# A diff per file says more than clang-format's own report, which gives every offending
# position on three lines.
bad=()
for f in "${files[@]}"; do
    if ! "$clang_format" --dry-run -Werror "$f" 2>/dev/null; then
        bad+=("$f")
        diff -u --label "$f" --label "$f (formatted)" "$f" <("$clang_format" "$f") || true
    fi
done
if [[ ${#bad[@]} -gt 0 ]]; then
    printf 'check-format: not formatted: %s\n' "${bad[@]}" >&2
    echo "check-format: fix with scripts/check-format.sh --fix" >&2
    exit 1
fi
echo "check-format: ${#files[@]} files formatted as .clang-format says"
