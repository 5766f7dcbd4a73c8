#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Compares the dynamic symbols a built library exports with a committed list, since the class
# layout is fixed: a changed signature or an accidentally exported helper shows up as a diff.
# A library that exports another library's template instantiations fails before the compare.
#
#   scripts/check-symbols.sh [--update] BUILD_DIR|LIBRARY LIST
#
# --update rewrites LIST from the library instead of comparing (after the same check).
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

# Exactly what the library exports, in the list's form: the symbol's kind and its name.
exported_symbols() {
    nm -D --defined-only "$1" | awk '{ print $2, $3 }' | c++filt | LC_ALL=C sort
}

# Exported members of another library's templates or namespaces (std, __gnu_cxx, Qt's): the
# out-of-line parts of std::vector<QString> and the like, instantiated on the way. Which exist
# depends on the optimiser's inlining, so they are nobody's interface; cmake/ornxml.map keeps
# them out of the shared library, and a library that exports them fails here, --update or
# not. The mangled name says whose a symbol is: read past the special-name prefix (vtable,
# typeinfo, guard variable, thunk), a local entity's enclosing function and the nesting
# qualifiers to the first name component. It is foreign when that is a std abbreviation, a
# name of std's, __gnu_cxx's or Qt's, or a template of anyone's but ours (TOrn...).
foreign_symbols() {
    nm -D --defined-only "$1" | awk '{ print $3 }' | perl -ne '
        chomp;
        my $s = $_;
        $s =~ s/^_Z// or next;
        $s =~ s/^(?:T[VIST]|GV|T[hv](?:n?\d+_)+)//;
        $s =~ s/^Z//;
        $s =~ s/^N[rVK]*[RO]?//;
        my $foreign = 0;
        if ($s =~ /^S[tabsiod]/) {
            $foreign = 1;
        } elsif ($s =~ /^(\d+)/) {
            my $name = substr($s, length($1), $1);
            my $rest = substr($s, length($1) + $1);
            $foreign = $name =~ /^(?:Q|__gnu_cxx$|__cxxabiv1$)/
                || ($name !~ /^TOrn/ && $rest =~ /^I/);
        } elsif ($s =~ /^[a-z][a-z0-9]I/) {
            $foreign = 1;
        }
        print "$_\n" if $foreign;' | c++filt | LC_ALL=C sort
}

mapfile -t foreign < <(foreign_symbols "$lib")
if [[ ${#foreign[@]} -gt 0 ]]; then
    echo "check-symbols: $lib exports ${#foreign[@]} instantiation(s) of other libraries'" \
        "templates, which belong to no interface (was it linked without cmake/ornxml.map?):" >&2
    printf '  %s\n' "${foreign[@]}" >&2
    exit 1
fi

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
