#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The pages show compiled code: a Markdown file (README.md, docs/*.md) that carries a marker
# "<!-- snippet: examples/FILE.cpp [NAME] -->" must show, in the code block after it, the
# lines of examples/FILE.cpp between its two "// [NAME]" lines, less the indentation they all
# share. The programs of examples/ are built and run by scripts/ci/consumer.sh.
#
#   scripts/check-snippets.sh
set -euo pipefail
cd "$(dirname "$0")/.."

failures=0
shown=0
fail() {
    echo "check-snippets: $*" >&2
    failures=$((failures + 1))
}

for doc in README.md docs/*.md; do
    while IFS=' ' read -r source name; do
        marker="<!-- snippet: $source [$name] -->"
        if [[ ! -f $source ]]; then
            fail "$doc: $source does not exist"
            continue
        fi
        snippet=$(awk -v tag="// [$name]" '
            { line = $0; sub(/^ +/, "", line) }
            line == tag { inside = !inside; next }
            inside { lines[++n] = $0
                     if (line != "") { match($0, /^ */); if (!set || RLENGTH < cut) cut = RLENGTH; set = 1 } }
            END { for (i = 1; i <= n; i++) print substr(lines[i], cut + 1) }' "$source")
        if [[ -z "$snippet" ]]; then
            fail "$doc: $source has no [$name] section"
            continue
        fi
        block=$(awk -v marker="$marker" '
            $0 == marker { seen = 1; next }
            seen && !open && $0 == "```cpp" { open = 1; next }
            open && $0 == "```" { exit }
            open { print }' "$doc")
        if [[ "$block" == "$snippet" ]]; then
            echo "check-snippets: $doc shows the [$name] section of $source"
            shown=$((shown + 1))
        else
            fail "$doc: the snippet differs from $source's [$name] section"
            diff -u <(echo "$snippet") <(echo "$block") || true
        fi
    done < <(sed -n 's/^<!-- snippet: \(examples\/[A-Za-z0-9_]*\.cpp\) \[\(.*\)\] -->$/\1 \2/p' "$doc")
done
grep -qF '<!-- snippet: examples/consumer.cpp [first] -->' README.md ||
    fail "README.md shows no first program from examples/consumer.cpp"

if [[ $failures -gt 0 ]]; then
    echo "check-snippets: $failures check(s) failed" >&2
    exit 1
fi
echo "check-snippets: $shown snippets as the examples have them"
