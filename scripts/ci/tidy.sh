#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# clang-tidy 14 with the checks of .clang-tidy on every source file of src/ and tools/ and
# the headers of the source tree they include; any warning fails the step. The compile
# commands come from a configured build of its own (build-dev/tidy, or $ORNXML_TIDY_BUILD):
# configuring is enough, as every generated header is written then. Runs $JOBS files at once.
#
#   scripts/ci/tidy.sh [FILE...]      (only the given files of src/ and tools/)
set -euo pipefail
# shellcheck source=scripts/common.sh
source "$(dirname "$0")/../common.sh"
cd "$ORNXML_ROOT"

scripts/install-deps.sh build clang-tidy-14
build=${ORNXML_TIDY_BUILD:-$(build_dir tidy)}
# The tests and the benchmarks are left out: they are not what this step checks.
# shellcheck disable=SC2046
cmake -S . -B "$build" -G Ninja --log-level=WARNING -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DORNXML_BUILD_TOOLS=ON -DORNXML_BUILD_TESTS=OFF \
    -DORNXML_BUILD_BENCHMARKS=OFF -DORNXML_BUILD_FUZZERS=OFF $(ci_cmake_args) >/dev/null

# The files of the compile database under src/ and tools/, or those asked for.
# shellcheck disable=SC2001 # one sed for every character that a regular expression takes
root=$(sed 's/[][\.*^$+?(){}|]/\\&/g' <<<"$ORNXML_ROOT")
mapfile -t files < <(sed -nE 's|^ *"file": "(.*)",?$|\1|p' "$build/compile_commands.json" |
    grep -E "^$root/(src|tools)/" | LC_ALL=C sort -u)
if [[ $# -gt 0 ]]; then
    mapfile -t files < <(for f in "$@"; do realpath "$f"; done |
        grep -xF -f <(printf '%s\n' "${files[@]}") || true)
fi
[[ ${#files[@]} -gt 0 ]] || {
    echo "tidy: no source file of src/ or tools/ in $build/compile_commands.json" >&2
    exit 1
}

# Headers only of the source tree: the generated ones in the build directory hold no code,
# and Qt's and Expat's are not ours to mend.
headers="^$root/(include|src|tools)/"
log=$(mktemp -d)
trap 'rm -rf "$log"' EXIT
start=$SECONDS
# One log per file. A header's warning is in the log of each file that includes it, and
# counts once.
status=0
# shellcheck disable=SC2016 # the inner shell expands them
printf '%s\n' "${files[@]}" | xargs -P "$JOBS" -I{} sh -c \
    'clang-tidy-14 -p "$1" --quiet --header-filter="$2" "$3" >"$4/$(echo "$3" | tr / _).log" 2>&1' \
    sh "$build" "$headers" {} "$log" || status=$?
warnings=$(cat "$log"/*.log | grep -E '^/.*: (warning|error): ' | LC_ALL=C sort -u || true)
if [[ $status -ne 0 || -n $warnings ]]; then
    # The whole of each failing file's log: the notes say why.
    for f in "$log"/*.log; do
        if grep -qE ': (warning|error): ' "$f"; then
            cat "$f"
        fi
    done
    count=$(grep -c . <<<"$warnings" || true)
    echo "tidy: $count warnings or errors (above); fix them, or NOLINT(check) with a reason" >&2
    exit 1
fi
echo "tidy: ${#files[@]} files clean in $((SECONDS - start))s"
