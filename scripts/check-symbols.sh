#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Compares the dynamic symbols a built library exports with a committed list, since the class
# layout is fixed: a changed signature or an accidentally exported helper shows up as a diff.
#
#   scripts/check-symbols.sh [--update] BUILD_DIR|LIBRARY LIST
#
# --update rewrites LIST from the library instead of comparing.
set -euo pipefail

update=false
if [[ "${1:-}" == --update ]]; then
    update=true
    shift
fi
if [[ $# -ne 2 ]]; then
    echo "usage: $0 [--update] BUILD_DIR|LIBRARY LIST" >&2
    exit 2
fi
lib=$1
list=$2
if [[ -d "$lib" ]]; then
    lib=$(find "$lib" -maxdepth 2 -name 'libornxml*.so.1' | sort | head -n 1)
    [[ -n "$lib" ]] || {
        echo "check-symbols: no libornxml*.so.1 in $1" >&2
        exit 2
    }
fi

# Out-of-line members of standard library templates instantiated on our types are exported
# too (std is declared with default visibility), but which of them exist depends on the
# optimiser's inlining: they are not part of the interface, so they are left out. Filtering the
# mangled names keeps template arguments that happen to name std types from mattering.
exported_symbols() {
    nm -D --defined-only "$1" |
        awk '{ print $2, $3 }' |
        grep -Ev ' _Z(N[KVr]*|T[ISV])?(St|9__gnu_cxx)' |
        c++filt |
        LC_ALL=C sort
}

if $update; then
    mkdir -p "$(dirname "$list")"
    exported_symbols "$lib" >"$list"
    echo "check-symbols: wrote $(wc -l <"$list") symbols of $lib to $list"
    exit 0
fi

[[ -f "$list" ]] || {
    echo "check-symbols: $list does not exist (create it with --update)" >&2
    exit 1
}
if diff -u --label "$list (committed)" --label "$lib (built)" "$list" <(exported_symbols "$lib"); then
    echo "check-symbols: $lib matches $list ($(wc -l <"$list") symbols)"
else
    echo "check-symbols: the exported symbols of $lib differ from $list." >&2
    echo "If the change is intended, run: $0 --update $1 $list" >&2
    exit 1
fi
