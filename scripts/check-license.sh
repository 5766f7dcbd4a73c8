#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks that every source, build and script file in the repository says its license in an
# SPDX line within its first three lines, so that a file copied out of the tree still carries
# it. Data files (sample documents, fuzz seeds, expected outputs, baselines) carry none.
#
#   scripts/check-license.sh [--fix]
#
# --fix adds the line, in the file's own comment syntax, where it is missing: after a "#!"
# line, else at the top.
set -euo pipefail
cd "$(dirname "$0")/.."

fix=false
if [[ "${1:-}" == --fix ]]; then
    fix=true
fi

tag='SPDX-License-Identifier: MIT'

# comment_for FILE: the SPDX line in FILE's comment syntax, or nothing for files that carry none.
comment_for() {
    case "$1" in
    fuzz/corpus/* | tests/data/* | abi/* | *.expected | *.xml | *.json | *.md | LICENSE) ;;
    *.cpp | *.h | *.h.in) echo "// $tag" ;;
    *.css | *.map) echo "/* $tag */" ;;
    *.1 | *.1.in) echo ".\\\" $tag" ;;
    *.sh | *.py | *.pro | *.bash | *.cmake | *.cmake.in | *.pc.in | *.supp | *.dict | \
        CMakeLists.txt | */CMakeLists.txt | .ci/run | docs/Doxyfile | .clang-format | .gitignore | \
        .clang-tidy | scripts/pre-commit | scripts/commit-msg)
        echo "# $tag"
        ;;
    esac
}

missing=()
checked=0
while IFS= read -r file; do
    line=$(comment_for "$file")
    [[ -n "$line" && -f "$file" ]] || continue
    checked=$((checked + 1))
    head -n 3 "$file" | grep -qF "$tag" && continue
    if $fix; then
        if head -n 1 "$file" | grep -q '^#!'; then
            { head -n 1 "$file"; echo "$line"; tail -n +2 "$file"; } >"$file.spdx"
        else
            { echo "$line"; cat "$file"; } >"$file.spdx"
        fi
        chmod --reference="$file" "$file.spdx"
        mv "$file.spdx" "$file"
    else
        missing+=("$file")
    fi
done < <(git ls-files --cached --others --exclude-standard | LC_ALL=C sort)

if [[ ${#missing[@]} -gt 0 ]]; then
    printf 'check-license: no SPDX license line at the top of %s\n' "${missing[@]}" >&2
    echo "check-license: add them with scripts/check-license.sh --fix" >&2
    exit 1
fi
echo "check-license: $checked files carry the MIT license line"
