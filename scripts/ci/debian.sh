#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Debian packages built from debian/: the source package and its five binary packages
# (libornxml1, libornxml-dev, ornxml for Qt 6; libornxml-qt5-1, libornxml-qt5-dev for Qt 5),
# built with dpkg-buildpackage in a copy of the tree, since it writes next to the source
# directory. lintian --pedantic, info tags included, must find nothing outside the accepted list
# below; the five packages must exist; the tool must run from its package with the library from
# its own; and each library must export exactly what its debian/*.symbols file lists, neither
# more nor less (dpkg-gensymbols' check level 2). Tests are skipped: the other steps run them.
#
#   scripts/ci/debian.sh [--update-symbols]
#
# --update-symbols rewrites debian/libornxml1.symbols and debian/libornxml-qt5-1.symbols from the
# built libraries instead of failing on a difference: a new symbol gets the version at the top
# of debian/changelog, one that is gone is kept as a #MISSING line. Review the diff.
# ORNXML_DEBIAN_WORK=DIR keeps the build in DIR (default: a temporary directory, removed at the
# end).
set -euo pipefail
# shellcheck source=scripts/common.sh
source "$(dirname "$0")/../common.sh"
cd "$ORNXML_ROOT"

update=false
if [[ "${1:-}" == --update-symbols ]]; then
    update=true
    shift
fi
if [[ $# -gt 0 ]]; then
    echo "usage: $0 [--update-symbols]" >&2
    exit 2
fi

# Tags accepted here rather than overridden in debian/*.lintian-overrides, each with the reason
# it stays. None today: a native package's first changelog entry is not asked to close an ITP
# bug, and what the packages deliberately do is overridden, with the reason, where it is done.
accepted=()

scripts/install-deps.sh build qt5 debian

if [[ -n "${ORNXML_DEBIAN_WORK:-}" ]]; then
    work=$ORNXML_DEBIAN_WORK
    rm -rf "$work"
    mkdir -p "$work"
else
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
fi
src=$work/ornxml

banner "debian: copy the source tree"
mkdir -p "$src"
# What git knows of, as it is in the working tree: no build directory, nothing ignored.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    while IFS= read -r -d '' file; do
        if [[ -e $file || -L $file ]]; then
            printf '%s\0' "$file"
        fi
    done < <(git ls-files -z --cached --others --exclude-standard) |
        tar --null -T - -cf - | tar -xf - -C "$src"
else
    tar --exclude='./build*' --exclude=./.git -cf - . | tar -xf - -C "$src"
fi

banner "debian: dpkg-buildpackage"
# A symbol gone or added without its symbols file saying so stops the build (check level 2).
if $update; then
    export DPKG_GENSYMBOLS_CHECK_LEVEL=0
else
    export DPKG_GENSYMBOLS_CHECK_LEVEL=2
fi
export DEB_BUILD_OPTIONS="nocheck parallel=$JOBS ${DEB_BUILD_OPTIONS:-}"
start=$SECONDS
if ! (cd "$src" && dpkg-buildpackage -us -uc -Pnocheck) >"$work/build.log" 2>&1; then
    if grep -q '^dpkg-gensymbols: error' "$work/build.log"; then
        sed -n '/^dpkg-gensymbols: /,$p' "$work/build.log"
        echo "debian: if the change of symbols is intended, run: $0 --update-symbols" >&2
    else
        # The compiler's command lines (ninja -v) would bury the message.
        grep -v '^\[[0-9]*/[0-9]*\] ' "$work/build.log" | tail -n 60
    fi
    echo "debian: dpkg-buildpackage failed (log above)" >&2
    exit 1
fi
echo "debian: built in $((SECONDS - start))s"

version=$(cd "$src" && dpkg-parsechangelog -S Version)
arch=$(dpkg-architecture -q DEB_HOST_ARCH)

# to_cpp_symbols: a symbols file as dpkg-gensymbols writes it, with each new C++ symbol written
# demangled, as the file's other entries are, and with the Build-Depends-Package field.
# Standard library templates instantiated on our types are nobody's interface, and
# cmake/ornxml.map keeps them out of the library; one optional pattern covers any that a
# toolchain still exports, so that their coming or going never stops the build.
std_symbol='_Z(N[KVr]*|T[ISV])?(St|9__gnu_cxx)'
to_cpp_symbols() {
    local dev=$1
    awk -v std="^ $std_symbol" -v dev="$dev" '
        /^[^ *#]/ { print; if (!seen++) print "* Build-Depends-Package: " dev; next }
        /^\* Build-Depends-Package:/ { next }
        $0 ~ std { next }
        /^ _Z/ { name = $1; sub(/@.*/, "", name); rest = substr($1, length(name) + 1)
                 print "C\t" name "\t" rest "\t" $2; next }
        { print }' |
        c++filt |
        awk -F '\t' -v pattern="(optional=templinst|regex)\"^$std_symbol\"" -v version="$version" '
            # A constructor or destructor has two symbols of one name: one entry covers both.
            $1 == "C" { line = sprintf(" (c++)\"%s%s\" %s", $2, $3, $4)
                        if (!seen[line]++) print line
                        next }
            { print }
            index($0, pattern) { have = 1 }
            END { if (!have) printf " %s %s\n", pattern, version }'
}

status=0
fail() {
    echo "debian: FAIL: $*" >&2
    status=1
}

banner "debian: the packages"
packages=(libornxml1 libornxml-dev ornxml libornxml-qt5-1 libornxml-qt5-dev)
for package in "${packages[@]}"; do
    deb=$work/${package}_${version}_$arch.deb
    if [[ -f $deb ]]; then
        echo "debian: $(basename "$deb"): $(du -k "$deb" | cut -f1) KiB," \
            "$(dpkg-deb -c "$deb" | grep -vc '/$') files"
    else
        fail "no $(basename "$deb")"
    fi
done
[[ $status -eq 0 ]] || exit 1

if $update; then
    banner "debian: update the symbols files"
    for lib in libornxml1:libornxml-dev libornxml-qt5-1:libornxml-qt5-dev; do
        package=${lib%%:*}
        (cd "$src" && dpkg-gensymbols -q -c0 -t -p"$package" -P"debian/$package" \
            -O"$work/$package.symbols")
        to_cpp_symbols "${lib#*:}" <"$work/$package.symbols" >"debian/$package.symbols"
        echo "debian: wrote debian/$package.symbols" \
            "($(grep -c '^ ' "debian/$package.symbols") entries)"
    done
    if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
        git --no-pager diff --stat -- debian/*.symbols
    fi
    exit $status
fi

banner "debian: the tool runs from its package"
root=$work/root
for package in ornxml libornxml1; do
    dpkg-deb -x "$work/${package}_${version}_$arch.deb" "$root"
done
multiarch=$(dpkg-architecture -q DEB_HOST_MULTIARCH)
if out=$(LD_LIBRARY_PATH=$root/usr/lib/$multiarch "$root/usr/bin/ornxml" --version); then
    found=$(LD_LIBRARY_PATH=$root/usr/lib/$multiarch ldd "$root/usr/bin/ornxml" |
        sed -n 's/.*libornxml\.so\.1 => \(.*\) (.*/\1/p')
    if [[ $(realpath "$found") == "$(realpath "$root/usr/lib/$multiarch/libornxml.so.1")" ]]; then
        echo "debian: ornxml --version: $out (with the library of libornxml1)"
    else
        fail "the packaged ornxml uses the library '$found', not the packaged one"
    fi
else
    fail "the packaged ornxml does not run"
fi
# It reads with the packaged library: a sample is well-formed, a torn document is not.
if ! LD_LIBRARY_PATH=$root/usr/lib/$multiarch "$root/usr/bin/ornxml" check \
    "$src/examples/config.xml"; then
    fail "the packaged ornxml check fails on examples/config.xml"
elif printf '<a>' | LD_LIBRARY_PATH=$root/usr/lib/$multiarch "$root/usr/bin/ornxml" check - \
    2>/dev/null; then
    fail "the packaged ornxml check accepts '<a>'"
else
    echo "debian: ornxml check: examples/config.xml passes, '<a>' does not"
fi

banner "debian: lintian --pedantic"
changes=$work/ornxml_${version}_$arch.changes
if ! lintian --pedantic --display-info --fail-on none "$changes" >"$work/lintian.txt" \
    2>"$work/lintian.err"; then
    grep -v 'running with root privileges' "$work/lintian.err" >&2 || true
    fail "lintian did not run"
fi
unexpected=0
while read -r line; do
    # "E: PACKAGE: TAG ..." or "E: SOURCE source: TAG ...".
    tag=$(sed -E 's/^[A-Z]: [^:]+: ([^ ]+).*/\1/' <<<"$line")
    if [[ " ${accepted[*]} " == *" $tag "* ]]; then
        echo "debian: accepted: $line"
    else
        echo "$line" >&2
        unexpected=$((unexpected + 1))
    fi
done < <(grep -E '^[EWIPX]: ' "$work/lintian.txt" || true)
if [[ $unexpected -gt 0 ]]; then
    fail "lintian found $unexpected tag(s) outside the accepted list"
    echo "debian: lintian-explain-tags TAG says what each means" >&2
else
    echo "debian: lintian --pedantic: no tag outside the accepted list"
fi

[[ $status -eq 0 ]] && echo "debian: all checks passed"
exit $status
