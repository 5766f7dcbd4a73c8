#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Instruction counts under callgrind for a benchmark document (by default the 4 KB
# configuration document read 100 times): Expat with no-op handlers (the floor), the
# library's read, and read plus destroyChildren. Unlike timings on a shared machine, these
# do not wander from run to run, so they show what a change to the reader costs.
#
#   bench/callgrind.sh [--qt5] [--document small|config|text|deep] [--reads N] [--annotate]
#
#   --document   which document (small; the others are read once unless --reads)
#   --annotate   also print the functions that cost most in the library's read
#
# Uses the Release build of bench/run.sh (build-bench/qt6 or build-bench/qt5).
set -euo pipefail

# shellcheck source=scripts/common.sh
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/common.sh"

qt=6
reads=""
document=small
annotate=false
while [[ $# -gt 0 ]]; do
    case "$1" in
    --qt5) qt=5 ;;
    --reads)
        reads=$2
        shift
        ;;
    --document)
        document=$2
        shift
        ;;
    --annotate) annotate=true ;;
    -h | --help)
        sed -n '3,13p' "$0" | sed 's/^# \{0,1\}//'
        exit 0
        ;;
    *)
        echo "callgrind.sh: unknown argument '$1' (see --help)" >&2
        exit 2
        ;;
    esac
    shift
done

if [[ $qt == 5 ]]; then
    group=qt5
else
    group=build
fi
"$ORNXML_ROOT/scripts/install-deps.sh" "$group" valgrind libbenchmark-dev

build="$ORNXML_ROOT/build-bench/qt$qt"
cmake -S "$ORNXML_ROOT" -B "$build" -G Ninja --log-level=WARNING \
    -DCMAKE_BUILD_TYPE=Release -DORNXML_QT_MAJOR_VERSION="$qt" \
    -DORNXML_BUILD_BENCHMARKS=ON -DORNXML_BUILD_TESTS=OFF -DORNXML_BUILD_TOOLS=OFF \
    -DORNXML_BUILD_FUZZERS=OFF >/dev/null
cmake --build "$build" -j "$JOBS" --target ornxml_bench_callgrind >/dev/null

if [[ -z $reads ]]; then
    reads=1
    [[ $document == small ]] && reads=100
fi
out="$build/results/callgrind/$document"
mkdir -p "$out"

# Counts only what runs inside ornxmlBenchMeasured(): the reads, not the set-up.
count() {
    local what=$1
    valgrind --tool=callgrind --callgrind-out-file="$out/$what.out" \
        --collect-atstart=no --toggle-collect=ornxmlBenchMeasured \
        "$build/bench/ornxml_bench_callgrind" "$what" "$reads" "$document" >/dev/null 2>&1
    awk '/^summary:/ { print $2 }' "$out/$what.out"
}

floor=$(count expat)
ours=$(count ornxml)
destroy=$(count ornxml-destroy)

printf '%s document, %d read(s), Qt %s: instructions (ratio to the floor)\n\n' "$document" "$reads" "$qt"
printf '| what | instructions | per read | ratio |\n|---|---:|---:|---:|\n'
for row in "Expat, no-op handlers (the floor):$floor" "OrnXml read:$ours" \
    "OrnXml read + destroyChildren:$destroy"; do
    label=${row%%:*}
    n=${row##*:}
    awk -v l="$label" -v n="$n" -v f="$floor" -v r="$reads" \
        'BEGIN { printf "| %s | %s | %.0f | %.2f |\n", l, n, n / r, n / f }'
done

if $annotate; then
    printf '\nWhere the library read spends its instructions (inclusive of callees excluded):\n\n'
    callgrind_annotate --threshold=95 "$out/ornxml.out" 2>/dev/null | sed -n '/^Ir/,$p' | head -40
fi
