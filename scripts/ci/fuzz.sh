#!/bin/sh
# SPDX-License-Identifier: MIT
# Builds the libFuzzer targets and runs each for a bounded time; fails on any finding.
#
#   scripts/ci/fuzz.sh [build-dir]        (default: build-fuzz in the source tree)
#
# FUZZ_SECONDS sets the time per target (default 60; fuzz_encodings, fuzz_xpath and
# fuzz_preserve, whose inputs are small, run a third of it). Each target starts from a fresh copy of its seed corpus in a
# temporary directory, so nothing is written into the repository; a finding is kept there
# and its path printed. Each target runs as one process with one job (libFuzzer's -jobs
# would fork and log into the working directory).
#
# The reader targets take inputs of up to 40,000 bytes, ten times libFuzzer's default:
# enough for a text, value or name to cross every buffer and cache of the reader
# (8192-byte device blocks) and the writer (its 64 KiB buffer, filled six bytes a
# character by a value of quotes), which their seeds already do.
set -eu

source_dir=$(cd "$(dirname "$0")/../.." && pwd)
build_dir=${1:-$source_dir/build-fuzz}
seconds=${FUZZ_SECONDS:-60}
targets="roundtrip chunks queries encodings xpath preserve"

cmake -S "$source_dir" -B "$build_dir" -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER=clang++-14 \
    -DORNXML_SANITIZE=address,undefined \
    -DORNXML_BUILD_FUZZERS=ON \
    -DORNXML_BUILD_TESTS=OFF \
    -DORNXML_BUILD_TOOLS=OFF \
    -DORNXML_WARNINGS_AS_ERRORS=ON
for target in $targets; do
    cmake --build "$build_dir" --target "fuzz_$target"
done

work=$(mktemp -d "${TMPDIR:-/tmp}/ornxml-fuzz.XXXXXX")
status=0
summary=""
for target in $targets; do
    corpus="$work/$target/corpus"
    artifacts="$work/$target/artifacts"
    mkdir -p "$corpus" "$artifacts"
    cp "$source_dir/fuzz/corpus/$target/"* "$corpus/"
    log="$work/$target/log"
    time=$seconds
    case $target in
    roundtrip | chunks) max_len=40000 ;;
    # Small documents each read ten ways, expressions on one small document, and small
    # documents loaded, saved, edited and saved again: a third of the time finds what more
    # would.
    encodings | xpath | preserve)
        max_len=4096
        time=$(((seconds + 2) / 3))
        ;;
    *) max_len=4096 ;;
    esac
    echo "== fuzz_$target: $time s, inputs up to $max_len bytes"
    if "$build_dir/fuzz/fuzz_$target" \
        -dict="$source_dir/fuzz/xml.dict" \
        -max_total_time="$time" \
        -max_len="$max_len" \
        -timeout=25 \
        -rss_limit_mb=2048 \
        -print_final_stats=1 \
        -artifact_prefix="$artifacts/" \
        "$corpus" >"$log" 2>&1; then
        result=ok
    else
        result=FAILED
        status=1
        tail -n 60 "$log"
        echo "finding kept in $artifacts:"
        ls "$artifacts"
    fi
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n 1)
    summary="$summary
fuzz_$target: $result, ${runs:-?} executions in $time s (${speed:-?}/s)"
done

echo "== fuzz summary$summary"
if [ "$status" -eq 0 ]; then
    rm -rf "$work"
fi
exit "$status"
