#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Compares the binary interface of a built library with a committed baseline, using abidiff
# (Debian's abigail-tools). The symbol lists catch a changed or missing name; this catches what
# keeps the names and still breaks callers: a class that grew a member, a changed parameter or
# return type, a moved virtual function.
#
#   scripts/check-abi.sh [--update] BUILD_DIR BASELINE
#
# BUILD_DIR is a build with debug information (the RelWithDebInfo presets), whose include/
# holds the generated headers. Only the types declared in the public headers count: the
# library's private classes may change freely. Additions (new functions, new classes) pass;
# any change to what the baseline has fails. --update rewrites BASELINE instead of comparing
# (scripts/update-abi.sh does it for both builds).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

update=false
if [[ "${1:-}" == --update ]]; then
    update=true
    shift
fi
if [[ $# -ne 2 ]]; then
    echo "usage: $0 [--update] BUILD_DIR BASELINE" >&2
    exit 2
fi
build=$1
baseline=$2
lib=$(find "$build" -maxdepth 2 -name 'libornxml*.so.1' | sort | head -n 1)
[[ -n "$lib" ]] || {
    echo "check-abi: no libornxml*.so.1 in $build" >&2
    exit 2
}

# Hash type ids keep a regenerated baseline's diff to what changed, and short locations keep
# the build machine's paths out of it.
suppressions=$root/abi/ornxml.abignore
dump_abi() {
    abidw --headers-dir "$root/include" --headers-dir "$build/include" \
        --drop-private-types --exported-interfaces-only \
        --no-corpus-path --no-comp-dir-path --short-locs --type-id-style hash \
        --out-file "$2" "$1"
}

if $update; then
    mkdir -p "$(dirname "$baseline")"
    dump_abi "$lib" "$baseline"
    echo "check-abi: wrote the interface of $lib to $baseline"
    exit 0
fi

[[ -f "$baseline" ]] || {
    echo "check-abi: $baseline does not exist (create it with --update)" >&2
    exit 1
}
current=$(mktemp)
trap 'rm -f "$current"' EXIT
dump_abi "$lib" "$current"

# abidiff's status is a bit set: 1 error, 2 usage error, 4 a change, 8 an incompatible change
# (removed functions, a type whose size changed). Added functions and variables count as a
# change too unless left out of the report, and they are what a minor release brings, so they
# are left out: any bit left set then fails.
status=0
abidiff --no-added-syms --suppr "$suppressions" "$baseline" "$current" || status=$?
if [[ $status -eq 0 ]]; then
    echo "check-abi: $lib keeps the interface of $baseline"
    added=$(abidiff --stat --suppr "$suppressions" "$baseline" "$current" |
        sed -n 's/^Functions changes summary: .*, \([0-9]*\) Added.*/\1/p' || true)
    if [[ -n "$added" && "$added" != 0 ]]; then
        echo "check-abi: $added function(s) added since the baseline;" \
            "run scripts/update-abi.sh to guard them too"
    fi
    exit 0
fi
if ((status & 3)); then
    echo "check-abi: abidiff failed (status $status)" >&2
elif ((status & 8)); then
    echo "check-abi: $lib breaks the interface of $baseline: callers built against it would" \
        "misbehave. Either undo the change, or raise the major version (the SONAME) and run" \
        "scripts/update-abi.sh." >&2
else
    echo "check-abi: $lib changes the interface of $baseline. If the change is intended and" \
        "compatible, run scripts/update-abi.sh and commit the baselines with it." >&2
fi
exit 1
