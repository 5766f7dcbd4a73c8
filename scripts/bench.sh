#!/usr/bin/env bash
# Builds the benchmarks in Release, runs them (reading, writing, lookup, and heap per
# element in processes of their own) and prints a markdown table of ratios: reading
# against Expat with no-op handlers, writing against QDomDocument::toByteArray, lookup
# against QDomElement::firstChildElement. Installs Google Benchmark and the peer
# libraries first when they are missing.
#
#   scripts/bench.sh [--qt5] [--quick] [--out FILE] [-- BENCHMARK ARGS...]
#
#   --qt5      build and measure against Qt 5.15 (build-bench/qt5) instead of Qt 6
#   --quick    one repetition instead of five: a rough table in well under a minute
#   --out F    also write the table to F
#
# The raw figures are kept in build-bench/<qt>/results/ (Google Benchmark JSON and
# one JSON line per memory measurement).
set -euo pipefail

# shellcheck source=scripts/common.sh
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

qt=6
repetitions=5
out=""
extra=()
while [[ $# -gt 0 ]]; do
    case "$1" in
    --qt5) qt=5 ;;
    --quick) repetitions=1 ;;
    --out)
        out=$2
        shift
        ;;
    --)
        shift
        extra=("$@")
        break
        ;;
    -h | --help)
        sed -n '2,15p' "$0" | sed 's/^# \{0,1\}//'
        exit 0
        ;;
    *)
        echo "bench.sh: unknown argument '$1' (see --help)" >&2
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
"$ORNXML_ROOT/scripts/install-deps.sh" "$group" libbenchmark-dev libpugixml-dev \
    libtinyxml2-dev libxml2-dev python3

build="$ORNXML_ROOT/build-bench/qt$qt"
results="$build/results"
banner "Building the benchmarks (Qt $qt, Release) in $build"
cmake -S "$ORNXML_ROOT" -B "$build" -G Ninja --log-level=WARNING \
    -DCMAKE_BUILD_TYPE=Release -DORNXML_QT_MAJOR_VERSION="$qt" \
    -DORNXML_BUILD_BENCHMARKS=ON -DORNXML_BUILD_TESTS=OFF -DORNXML_BUILD_TOOLS=OFF \
    -DORNXML_BUILD_FUZZERS=OFF >/dev/null
cmake --build "$build" -j "$JOBS" --target ornxml_bench ornxml_bench_memory

mkdir -p "$results"
banner "Heap per element after reading (one process per reader)"
: >"$results/memory.jsonl"
for reader in ornxml qdom pugixml tinyxml2 libxml2; do
    for doc in config text; do
        # A reader that was not built in says so and is left out.
        "$build/bench/ornxml_bench_memory" "$reader" "$doc" >>"$results/memory.jsonl" 2>/dev/null ||
            true
    done
done

banner "Timing ($repetitions repetition(s), interleaved)"
# Repetitions run interleaved in random order, so that a slow spell of a shared machine
# spreads over every reader instead of falling on one; the table uses their medians.
"$build/bench/ornxml_bench" \
    --benchmark_repetitions="$repetitions" \
    --benchmark_enable_random_interleaving="$([[ $repetitions -gt 1 ]] && echo true || echo false)" \
    --benchmark_min_time=0.2 \
    --benchmark_out="$results/bench.json" --benchmark_out_format=json \
    --benchmark_format=console "${extra[@]}" >"$results/console.txt"

machine="$(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //')"
args=("$results/bench.json" "$results/memory.jsonl" --machine "$machine")
[[ -n $out ]] && args+=(--out "$out")
banner "Ratios"
python3 "$ORNXML_ROOT/bench/ratios.py" "${args[@]}"
