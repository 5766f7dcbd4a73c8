#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the benchmarks in Release and measures, all in one run: reading in a process that
# has read before, writing and lookup (ornxml_bench); the first reading in a fresh process
# (ornxml_bench_first, once per process); the heap a tree holds (ornxml_bench_memory, a
# process per reader). Prints markdown tables of ratios to a floor measured the same way in
# the same run: Expat with no-op handlers for reading, QDomDocument::toByteArray for
# writing, QDomElement::firstChildElement for lookup. Every time is a median: in-process
# figures the median of the repetitions, each of which is the median of its iterations;
# fresh-process figures the median over the processes. A warm reading is paired with its
# floor: each iteration of a reader times the floor just before it, and its ratio is the
# median of those iterations' ratios; so is a first reading, each of its processes right
# after a floor process. Installs Google Benchmark and the peer libraries first when they
# are missing.
#
#   bench/run.sh [OPTIONS] [-- BENCHMARK ARGS...]
#
#   --qt5              build and measure against Qt 5.15 instead of Qt 6
#   --quick            2 repetitions and 3 fresh processes a figure: a rough table
#   --filter REGEX     only the figures whose names match: read/DOC/READER (reading,
#                      and reading then freeing), write/DOC/HOW, lookup/siblings/HOW,
#                      first/DOC/READER and first/DOC/READER+destroy, memory/DOC/READER;
#                      DOC one of config, docbook, osm, text, small, deep. The floors those figures
#                      need are measured too. Example: --filter 'config/ornxml'
#   --parts LIST       which parts run, comma-separated: warm, first, memory (all three)
#   --repetitions N    repetitions in one process (5; with --compare, N processes of one
#                      repetition each, turn about); --iterations N timed in each (3);
#                      --processes N fresh processes for each first-reading figure (7)
#   --source DIR|REF   measure the library of source tree DIR, or as committed at git
#                      REF (say HEAD, to leave uncommitted edits out), instead of the
#                      working tree; the benchmarks themselves always come from here
#   --compare DIR|REF  build a second library the same way and measure both in the same
#                      run, turn about, with a table of the two side by side
#   --cmake ARGS       extra CMake arguments for the build; --compare-cmake ARGS for the
#                      second, which alone compares the same sources built two ways
#   --build-dir DIR    build directory (build-bench/qt6 or build-bench/qt5); the second
#                      build goes to DIR-compare
#   --out FILE         also write the tables to FILE
#   --preload LIB      run the timed programs with LIB preloaded (LD_PRELOAD), say another
#                      malloc; the heap part, which counts glibc's own blocks, is left out
#
# The raw figures are kept in BUILD-DIR/results/: Google Benchmark JSON, one JSON line per
# fresh-process reading (first.jsonl) and per heap measurement (memory.jsonl).
set -euo pipefail

# shellcheck source=scripts/common.sh
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/common.sh"

qt=6
repetitions=5
iterations=3
processes=7
filter=""
parts="warm,first,memory"
source_a=""
source_b=""
cmake_a=""
cmake_b=""
comparing=false
build=""
out=""
preload=""
extra=()
while [[ $# -gt 0 ]]; do
    case "$1" in
    --qt5) qt=5 ;;
    --quick)
        repetitions=2
        processes=3
        ;;
    --filter | --parts | --repetitions | --iterations | --processes | --source | --compare | \
        --cmake | --compare-cmake | --build-dir | --out | --preload)
        [[ $# -ge 2 ]] || {
            echo "run.sh: $1 needs a value" >&2
            exit 2
        }
        case "$1" in
        --filter) filter=$2 ;;
        --parts) parts=$2 ;;
        --repetitions) repetitions=$2 ;;
        --iterations) iterations=$2 ;;
        --processes) processes=$2 ;;
        --source) source_a=$2 ;;
        --compare)
            source_b=$2
            comparing=true
            ;;
        --cmake) cmake_a=$2 ;;
        --compare-cmake)
            cmake_b=$2
            comparing=true
            ;;
        --build-dir) build=$2 ;;
        --out) out=$2 ;;
        --preload)
            preload=$(realpath -e "$2") || {
                echo "run.sh: no library '$2' to preload" >&2
                exit 2
            }
            ;;
        esac
        shift
        ;;
    --)
        shift
        extra=("$@")
        break
        ;;
    -h | --help)
        sed -n '3,41p' "$0" | sed 's/^# \{0,1\}//'
        exit 0
        ;;
    *)
        echo "run.sh: unknown argument '$1' (see --help)" >&2
        exit 2
        ;;
    esac
    shift
done
[[ -n $preload ]] && parts=${parts//memory/}
has_part() {
    [[ ",$parts," == *",$1,"* ]]
}
selected() {
    [[ -z $filter || $1 =~ $filter ]]
}

if [[ $qt == 5 ]]; then
    group=qt5
else
    group=build
fi
"$ORNXML_ROOT/scripts/install-deps.sh" "$group" libbenchmark-dev libpugixml-dev \
    libtinyxml2-dev libxml2-dev python3

build=${build:-"$ORNXML_ROOT/build-bench/qt$qt"}
build=$(realpath -m "$build")
builds=("$build")
$comparing && builds+=("$build-compare")

# stage SOURCE DIR: the sources to build, in DIR/src. The working tree is built where it
# is; another tree is copied without its build directories, a git ref exported. Either
# way the benchmarks are this checkout's, so that both builds are measured alike.
stage() {
    local from=$1 dir=$2
    if [[ -z $from || $(realpath -m "$from") == "$ORNXML_ROOT" ]]; then
        echo "$ORNXML_ROOT"
        return
    fi
    rm -rf "$dir/src"
    mkdir -p "$dir/src"
    if [[ -d $from ]]; then
        tar -C "$from" --exclude='./build*' --exclude=./.git -cf - . | tar -C "$dir/src" -xf -
    else
        git -C "$ORNXML_ROOT" archive "$from" | tar -C "$dir/src" -xf -
    fi
    rm -rf "$dir/src/bench"
    cp -a "$ORNXML_ROOT/bench" "$dir/src/bench"
    echo "$dir/src"
}

# build_variant DIR SOURCE CMAKE_ARGS
build_variant() {
    local dir=$1 src
    src=$(stage "$2" "$dir")
    banner "Building the benchmarks (Qt $qt, Release) from $src in $dir"
    # shellcheck disable=SC2086
    cmake -S "$src" -B "$dir" -G Ninja --log-level=WARNING \
        -DCMAKE_BUILD_TYPE=Release -DORNXML_QT_MAJOR_VERSION="$qt" \
        -DORNXML_BUILD_BENCHMARKS=ON -DORNXML_BUILD_TESTS=OFF -DORNXML_BUILD_TOOLS=OFF \
        -DORNXML_BUILD_FUZZERS=OFF $3 >/dev/null
    cmake --build "$dir" -j "$JOBS" --target ornxml_bench ornxml_bench_memory \
        ornxml_bench_first
    rm -rf "$dir/results"
    mkdir -p "$dir/results"
}
build_variant "$build" "$source_a" "$cmake_a"
$comparing && build_variant "$build-compare" "$source_b" "$cmake_b"
label_a="${source_a:-working tree}${cmake_a:+ ($cmake_a)}"
label_b="${source_b:-${source_a:-working tree}}${cmake_b:+ ($cmake_b)}"

# Both builds take turns, each starting every other round, so that a slow spell of the
# machine falls on both alike.
in_turn() {
    local round=$1
    if ((round % 2)); then
        printf '%s\n' "${builds[@]}" | tac
    else
        printf '%s\n' "${builds[@]}"
    fi
}

if has_part memory; then
    banner "Heap per element after reading (one process per reader)"
    for dir in "${builds[@]}"; do
        for reader in ornxml qdom pugixml tinyxml2 libxml2; do
            for doc in config text; do
                selected "memory/$doc/$reader" || continue
                # A reader that was not built in says so and is left out.
                "$dir/bench/ornxml_bench_memory" "$reader" "$doc" >>"$dir/results/memory.jsonl" \
                    2>/dev/null || true
            done
        done
    done
fi

if has_part warm; then
    # The figures chosen, and the floor of each, by their full names.
    mapfile -t names < <("$build/bench/ornxml_bench" --benchmark_list_tests=true \
        --benchmark_filter="${filter:-.}" --ornxml_iterations="$iterations" |
        sed -E 's#^(read/[^/]+/)[^/]+#&\n\1expat#; s#^(write/[^/]+/)[^/]+#&\n\1qdom_tobytearray#;
                s#^(lookup/[^/]+/)[^/]+#&\n\1qdom_firstChildElement#' |
        sed -E 's#/iterations:[0-9]+##; s#/(manual|real)_time$##' | sort -u)
    if [[ ${#names[@]} -gt 0 ]]; then
        chosen="^($(printf '%s\n' "${names[@]}" | sed 's/[][\.*^$+?(){}|]/\\&/g' |
            paste -sd '|'))(/|$)"
        rounds=1
        $comparing && rounds=$repetitions
        per_process=$repetitions
        $comparing && per_process=1
        banner "Timing in one process: $repetitions repetition(s) of $iterations iteration(s)"
        # Repetitions run interleaved in random order, so that a slow spell of a shared
        # machine spreads over every reader instead of falling on one.
        for ((round = 0; round < rounds; ++round)); do
            while read -r dir; do
                env ${preload:+LD_PRELOAD="$preload"} "$dir/bench/ornxml_bench" \
                    --benchmark_repetitions="$per_process" \
                    --benchmark_enable_random_interleaving="$([[ $per_process -gt 1 ]] && echo true || echo false)" \
                    --benchmark_min_time=0.2 --ornxml_iterations="$iterations" \
                    --benchmark_filter="$chosen" \
                    --benchmark_out="$dir/results/bench-$round.json" --benchmark_out_format=json \
                    --benchmark_format=console "${extra[@]}" >>"$dir/results/console.txt"
            done < <(in_turn "$round")
        done
    fi
fi

if has_part first; then
    combos=()
    for doc in config docbook osm text small; do
        chosen=()
        for reader in ornxml ornxml+destroy qxmlstreamreader qdom qdom+destroy; do
            selected "first/$doc/$reader" && chosen+=("$doc $reader")
        done
        if [[ ${#chosen[@]} -gt 0 ]] || selected "first/$doc/expat"; then
            combos+=("$doc expat" "${chosen[@]}")
        fi
    done
    if [[ ${#combos[@]} -gt 0 ]]; then
        banner "First reading in a fresh process: $processes process(es) a figure"
        documents="$build/results/documents"
        mkdir -p "$documents"
        "$build/bench/ornxml_bench_first" --write "$documents"
        # first DIR READER DOC [PAIR]: one fresh process, its JSON line tagged with the pair
        # it belongs to, if any.
        first() {
            local line
            line=$(env ${preload:+LD_PRELOAD="$preload"} \
                "$1/bench/ornxml_bench_first" "$2" "$documents/$3.xml" 2>/dev/null) || true
            [[ -n $line ]] || return 0
            [[ -n ${4:-} ]] && line="${line%\}}, \"pair\": $4}"
            echo "$line" >>"$1/results/first.jsonl"
        }
        # Each reader's process comes right after a floor process of its own, and the two
        # make a pair: the machine's slow spells, which last longer than the two, fall on
        # both alike.
        pair=0
        for ((round = 0; round < processes; ++round)); do
            while read -r doc reader; do
                while read -r dir; do
                    if [[ $reader == expat ]]; then
                        first "$dir" expat "$doc"
                    else
                        pair=$((pair + 1))
                        first "$dir" expat "$doc" "$pair"
                        first "$dir" "$reader" "$doc" "$pair"
                    fi
                done < <(in_turn "$round")
            done < <(printf '%s\n' "${combos[@]}" | shuf)
        done
    fi
fi

machine="$(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //')"
load="load average $(cut -d' ' -f1-3 /proc/loadavg) at the end"
[[ -n $preload ]] && load+="; preloaded: $(basename "$preload")"
args=("$build/results" --machine "$machine, $load")
$comparing && args+=(--compare "$build-compare/results" --labels "$label_a" "$label_b")
[[ -n $out ]] && args+=(--out "$out")
banner "Ratios"
python3 "$ORNXML_ROOT/bench/ratios.py" "${args[@]}"
