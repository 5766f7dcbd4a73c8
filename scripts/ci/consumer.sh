#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The packages as a user meets them. The Qt 6 and the Qt 5 build are installed side by side
# into one temporary prefix, and must not share a single file; then the program in examples/
# is built against them every supported way: find_package(OrnXml), find_package(OrnXml-Qt5),
# pkg-config with a plain compiler command line (for both .pc files), and add_subdirectory of
# this source tree, qmake (examples/consumer.pro) for Qt 6 and Qt 5, and against a static
# library with CMake and with `pkg-config --static`. Every build of the program must print
# examples/consumer.expected; after a deliberate change to examples/config.xml or
# examples/consumer.cpp, regenerate that file with
# `<build>/consumer examples/config.xml > examples/consumer.expected` and review the diff.
# Likewise every build of examples/edit_config.cpp must print examples/edit_config.expected
# (`<build>/edit_config examples/config.xml OUT.xml > examples/edit_config.expected`), and so
# must edit_fonts, lookup_large and report_errors theirs (see check_fonts, check_lookup and
# check_errors for how each is run).
# Besides: the version macros say the project's version; an install moved to another directory
# still finds its own files; an install to /usr (staged with DESTDIR) names its paths plainly,
# with no RUNPATH and no relative prefix in the .pc file, as distributions require.
#
# ORNXML_CONSUMER_WORK=DIR keeps the builds and the prefix in DIR (default: a temporary
# directory, removed at the end).
set -euo pipefail
# shellcheck source=scripts/common.sh
source "$(dirname "$0")/../common.sh"
cd "$ORNXML_ROOT"

# make runs qmake's Makefiles.
scripts/install-deps.sh build qt5 make

if [[ -n "${ORNXML_CONSUMER_WORK:-}" ]]; then
    work=$ORNXML_CONSUMER_WORK
    rm -rf "$work"
    mkdir -p "$work"
else
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
fi
prefix=$work/prefix
sample=$ORNXML_ROOT/examples/config.xml
failures=0

# Warnings stop the build in CI only, as everywhere in scripts/.
warning_args() {
    if is_ci; then
        echo -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
    fi
}

cxx_warnings=(-Wall -Wextra -Wpedantic)
if is_ci; then
    cxx_warnings+=(-Werror)
fi

fail() {
    echo "consumer: FAIL: $*" >&2
    failures=$((failures + 1))
}

# has_runpath FILE: whether the ELF file FILE carries a RUNPATH or RPATH.
has_runpath() {
    grep -qE '\((RUNPATH|RPATH)\)' <<<"$(readelf -d "$1")"
}

# links_shared_ornxml PROGRAM: whether PROGRAM needs a shared libornxml at run time.
links_shared_ornxml() {
    grep -qE '\(NEEDED\).*\[libornxml' <<<"$(readelf -d "$1")"
}

# expect_output NAME EXAMPLE COMMAND...: runs COMMAND, a build of examples/EXAMPLE.cpp, and
# compares what it prints with examples/EXAMPLE.expected.
expect_output() {
    local name=$1 example=$2
    shift 2
    local out=$work/$name.$example.out
    if ! "$@" >"$out"; then
        fail "$name: $example failed"
    elif ! diff -u "$ORNXML_ROOT/examples/$example.expected" "$out"; then
        fail "$name: $example's output differs from examples/$example.expected"
    else
        echo "consumer: $name: $example's output as expected"
    fi
}

# check_output NAME PROGRAM [ENV...]: runs the consumer PROGRAM on the sample.
check_output() {
    local name=$1 program=$2
    shift 2
    expect_output "$name" consumer env "$@" "$program" "$sample"
}

# check_edit NAME PROGRAM [ENV...]: runs the edit_config PROGRAM on the sample, saving to a
# file of its own; what it prints includes the saved file.
check_edit() {
    local name=$1 program=$2
    shift 2
    expect_output "$name" edit_config env "$@" "$program" "$sample" "$work/$name.edited.xml"
}

# check_svg NAME PROGRAM: runs the summarise_svg PROGRAM on the sample drawing.
check_svg() {
    expect_output "$1" summarise_svg "$2" "$ORNXML_ROOT/examples/drawing.svg"
}

# check_query NAME PROGRAM: runs the query_config PROGRAM on the sample (its expected output is
# regenerated as consumer.expected is).
check_query() {
    expect_output "$1" query_config "$2" "$sample"
}

# check_fonts NAME PROGRAM: runs the edit_fonts PROGRAM on examples/fonts.conf, saving to a
# file of its own; it prints the document it saved, which must be what the file holds.
check_fonts() {
    local saved=$work/$1.fonts.conf
    expect_output "$1" edit_fonts "$2" "$ORNXML_ROOT/examples/fonts.conf" "$saved"
    cmp "$ORNXML_ROOT/examples/edit_fonts.expected" "$saved" ||
        fail "$1: the file edit_fonts saved differs from examples/edit_fonts.expected"
}

# check_lookup NAME PROGRAM: runs the lookup_large PROGRAM on a catalogue of some 50 MB, which
# the first program checked writes into $work (the same bytes from any build).
check_lookup() {
    local catalogue=$work/catalogue.xml
    if [[ ! -f $catalogue ]]; then
        "$2" --generate 450000 "$catalogue" || fail "$1: lookup_large could not write $catalogue"
    fi
    expect_output "$1" lookup_large "$2" "$catalogue"
}

# check_errors NAME PROGRAM: runs the report_errors PROGRAM on the files of examples/broken/
# and on one that is missing, named from examples/ so that what it prints does not depend on
# where the checkout is. Some of them are broken, so it must end with status 1.
check_errors() {
    # shellcheck disable=SC2016
    expect_output "$1" report_errors bash -c 'cd "$1" && "${@:2}"; [[ $? == 1 ]]' _ \
        "$ORNXML_ROOT/examples" "$2" broken/good.xml broken/mismatched-tag.xml \
        broken/undefined-entity.xml broken/bad-encoding.xml broken/unclosed.xml \
        broken/external-entity.xml broken/missing.xml
}

# --- Both builds into one prefix ----------------------------------------------------------
# The library alone and the tool: the test suites are the other steps' business.
for qt in 6 5; do
    banner "consumer: build and install the Qt $qt build"
    build=$work/lib-qt$qt
    # shellcheck disable=SC2046
    cmake -S . -B "$build" -G Ninja --log-level=WARNING -DCMAKE_BUILD_TYPE=Release \
        -DORNXML_QT_MAJOR_VERSION=$qt -DORNXML_BUILD_TESTS=OFF $(ci_cmake_args) >/dev/null
    cmake --build "$build" -j "$JOBS" >/dev/null
    if [[ $qt == 5 ]]; then
        # What the Qt 6 build installed must come through the Qt 5 install unchanged.
        (cd "$prefix" && find . -type f -print0 | xargs -0 sha256sum) >"$work/qt6.sha256"
    fi
    cmake --install "$build" --prefix "$prefix" >/dev/null
    sed "s|^$prefix/||" "$build/install_manifest.txt" | sort >"$work/manifest-qt$qt.txt"
    echo "installed by the Qt $qt build:"
    sed 's/^/  /' "$work/manifest-qt$qt.txt"
done

banner "consumer: the two installs side by side"
overlap=$(comm -12 "$work/manifest-qt6.txt" "$work/manifest-qt5.txt")
if [[ -n "$overlap" ]]; then
    fail "files installed by both builds:"$'\n'"$overlap"
else
    echo "consumer: no file is installed by both builds"
fi
if ! (cd "$prefix" && sha256sum --quiet -c "$work/qt6.sha256"); then
    fail "the Qt 5 install changed files of the Qt 6 install"
fi

# shellcheck disable=SC2016
printf '%s\n' 'include(${VERSION_FILE})' 'message(STATUS "${PACKAGE_VERSION_COMPATIBLE}")' \
    >"$work/version-probe.cmake"
libdir=$(dirname "$(grep -m1 '/libornxml\.so\.1$' "$work/manifest-qt6.txt")")
for qt in 6 5; do
    if [[ $qt == 6 ]]; then name=ornxml package=OrnXml; else name=ornxml-qt5 package=OrnXml-Qt5; fi
    for file in "$libdir/lib$name.so.1" "$libdir/lib$name.so" \
        include/$name/ornxml.h include/$name/ornxml_export.h include/$name/tornxmlnode.h \
        "$libdir/cmake/$package/${package}Config.cmake" \
        "$libdir/cmake/$package/${package}ConfigVersion.cmake" \
        "$libdir/cmake/$package/${package}Targets.cmake" \
        "$libdir/pkgconfig/$name.pc"; do
        # The unversioned name and the .so.1 are links; the manifest lists links too.
        grep -qxF "$file" "$work/manifest-qt$qt.txt" || fail "Qt $qt build did not install $file"
    done
    soname=$(readelf -d "$prefix/$libdir/lib$name.so" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
    [[ $soname == "lib$name.so.1" ]] || fail "lib$name.so has SONAME '$soname'"
    # SameMajorVersion: any 1.x request up to the installed 1.1.0 is met, 0.x and 2.x are not.
    for request in 1.0:TRUE 0.9:FALSE 2.0:FALSE; do
        answer=$(cmake -DPACKAGE_FIND_VERSION="${request%:*}" \
            -DPACKAGE_FIND_VERSION_MAJOR="${request%%.*}" \
            -DVERSION_FILE="$prefix/$libdir/cmake/$package/${package}ConfigVersion.cmake" \
            -P "$work/version-probe.cmake" 2>&1)
        [[ $answer == "-- ${request#*:}" ]] ||
            fail "$package asked for version ${request%:*}: compatible is '$answer'"
    done
    requires=$(PKG_CONFIG_PATH=$prefix/$libdir/pkgconfig pkg-config --print-requires "$name")
    [[ $requires == *"Qt${qt}Core"* && $requires == *expat* ]] ||
        fail "$name.pc requires '$requires', not Qt${qt}Core and expat"
done
# Only the Qt 6 build installs the tool by default; its name carries no Qt version.
grep -qxF bin/ornxml "$work/manifest-qt6.txt" || fail "the Qt 6 build did not install bin/ornxml"
if grep -q '^bin/' "$work/manifest-qt5.txt"; then
    fail "the Qt 5 build installed a program by default"
fi
# Without LD_LIBRARY_PATH: the installed tool finds the installed library on its own.
"$prefix/bin/ornxml" --version || fail "the installed ornxml does not run"

# --- The version macros --------------------------------------------------------------------
project_version=$(sed -n 's/^project(OrnXml VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
cat >"$work/version.cpp" <<'EOF'
#include <ornxml.h>

#include <cstdio>

// The number orders versions as their parts do, for any part below 256.
static_assert(ORNXML_VERSION_CHECK(1, 2, 0) > ORNXML_VERSION_CHECK(1, 1, 255), "minor, patch");
static_assert(ORNXML_VERSION_CHECK(2, 0, 0) > ORNXML_VERSION_CHECK(1, 255, 255), "major, minor");
static_assert(ORNXML_VERSION
                  == ORNXML_VERSION_CHECK(ORNXML_VERSION_MAJOR, ORNXML_VERSION_MINOR,
                                          ORNXML_VERSION_PATCH),
              "ORNXML_VERSION is made of its parts");

int main()
{
#ifdef ORNXML_STATIC_DEFINE
    const char* kind = "static";
#else
    const char* kind = "shared";
#endif
    std::printf("%s %d.%d.%d %s\n", ORNXML_VERSION_STR, ORNXML_VERSION_MAJOR, ORNXML_VERSION_MINOR,
                ORNXML_VERSION_PATCH, kind);
}
EOF
# check_version NAME PKG_CONFIG_DIR KIND: the installed headers, found through pkg-config, say
# the project's version and, for the export macro's sake, whether the library is static.
check_version() {
    local name=$1 dir=$2 kind=$3 flags out
    # Qt's headers ask for Qt's library, so the program links as any other does.
    flags=$(PKG_CONFIG_PATH=$dir pkg-config --cflags --libs "$name")
    # shellcheck disable=SC2086
    g++ -std=c++17 "${cxx_warnings[@]}" "$work/version.cpp" -o "$work/version-$name-$kind" $flags
    out=$(LD_LIBRARY_PATH=${dir%/pkgconfig} "$work/version-$name-$kind")
    if [[ $out == "$project_version $project_version $kind" ]]; then
        echo "consumer: $name ($kind) headers say version $project_version"
    else
        fail "$name ($kind): the version program printed '$out'," \
            "not '$project_version $project_version $kind'"
    fi
}
banner "consumer: the version macros"
check_version ornxml "$prefix/$libdir/pkgconfig" shared
check_version ornxml-qt5 "$prefix/$libdir/pkgconfig" shared

# --- Relocated and system installs ---------------------------------------------------------
banner "consumer: the install moved to another directory"
moved=$work/moved
cp -a "$prefix" "$moved"
moved_libdir=$(PKG_CONFIG_PATH=$moved/$libdir/pkgconfig pkg-config --variable=libdir ornxml)
[[ $(realpath "$moved_libdir") == "$moved/$libdir" ]] ||
    fail "the moved ornxml.pc names libdir '$moved_libdir'"
found=$(ldd "$moved/bin/ornxml" | sed -n 's/.*libornxml\.so\.1 => \(.*\) (.*/\1/p')
own=$(realpath "$moved/$libdir/libornxml.so.1")
if [[ -n $found && $(realpath "$found") == "$own" ]]; then
    echo "consumer: the moved ornxml uses the moved library"
else
    fail "the moved ornxml uses the library '$found', not its own"
fi
rm -rf "$moved"

# The Qt 6 build again, configured for /usr: only the install rules change.
banner "consumer: an install to /usr, staged with DESTDIR"
build=$work/lib-qt6
cmake -S . -B "$build" --log-level=WARNING -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
cmake --build "$build" -j "$JOBS" >/dev/null
stage=$work/stage
DESTDIR=$stage cmake --install "$build" >/dev/null
sys_libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' "$build/CMakeCache.txt")
sys_pc=$stage/usr/$sys_libdir/pkgconfig/ornxml.pc
for file in "$stage/usr/$sys_libdir/libornxml.so.1" "$stage/usr/bin/ornxml"; do
    if [[ -e $file ]] && has_runpath "$file"; then
        fail "${file#"$stage"} carries a RUNPATH: $(readelf -d "$file" | grep -E 'RUNPATH|RPATH')"
    fi
done
if grep -nE 'pcfiledir|\.\./' "$sys_pc"; then
    fail "the .pc file installed to /usr names a relative path"
fi
sys_pc_libdir=$(PKG_CONFIG_PATH=${sys_pc%/*} pkg-config --variable=libdir ornxml)
[[ $sys_pc_libdir == "/usr/$sys_libdir" ]] ||
    fail "the .pc file installed to /usr says libdir=$sys_pc_libdir, not /usr/$sys_libdir"
# pkg-config leaves out the system directories, so what remains is the libraries alone.
sys_libs=$(PKG_CONFIG_PATH=${sys_pc%/*} pkg-config --libs ornxml)
if [[ $sys_libs == *-L* ]]; then
    fail "pkg-config --libs on the install to /usr gives search paths: $sys_libs"
else
    echo "consumer: the install to /usr: no RUNPATH, pkg-config --libs gives '$sys_libs'"
fi

# --- The example, built every way ---------------------------------------------------------
for qt in 6 5; do
    if [[ $qt == 6 ]]; then package=OrnXml; else package=OrnXml-Qt5; fi
    banner "consumer: examples/ with find_package($package)"
    build=$work/find-qt$qt
    # The package registry is off, so nothing but the temporary prefix can be found.
    # shellcheck disable=SC2046
    cmake -S examples -B "$build" -G Ninja --log-level=WARNING -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF \
        -DORNXML_EXAMPLES_QT_MAJOR_VERSION=$qt $(warning_args) >/dev/null
    found=$(sed -n "s|^${package}_DIR:PATH=||p" "$build/CMakeCache.txt")
    [[ $found == "$prefix/$libdir/cmake/$package" ]] || fail "$package found in '$found'"
    cmake --build "$build" >/dev/null
    check_output "find_package-qt$qt" "$build/consumer"
    check_edit "find_package-qt$qt" "$build/edit_config"
    check_query "find_package-qt$qt" "$build/query_config"
    check_svg "find_package-qt$qt" "$build/summarise_svg"
    check_fonts "find_package-qt$qt" "$build/edit_fonts"
    check_lookup "find_package-qt$qt" "$build/lookup_large"
    check_errors "find_package-qt$qt" "$build/report_errors"
done
rm -f "$work/catalogue.xml"

# The same edit of examples/fonts.conf with pugixml (bench/peers/edit_fonts_pugixml.cpp) must
# save the same document. Each library lays out new elements its own way, so the two are
# compared in canonical form (C14N), without the white space between elements. Left out
# where pugixml or python3 is missing.
banner "consumer: examples/edit_fonts.cpp beside its pugixml twin"
if pkg-config --exists pugixml && command -v python3 >/dev/null; then
    # shellcheck disable=SC2046
    g++ -std=c++17 "${cxx_warnings[@]}" bench/peers/edit_fonts_pugixml.cpp \
        -o "$work/edit_fonts_pugixml" $(pkg-config --cflags --libs pugixml)
    "$work/edit_fonts_pugixml" examples/fonts.conf "$work/pugixml.fonts.conf" >/dev/null
    canonical() {
        python3 -c 'import sys, xml.etree.ElementTree as ET
sys.stdout.write(ET.canonicalize(from_file=sys.argv[1], with_comments=True, strip_text=True))' "$1"
    }
    if diff -u <(canonical "$work/find_package-qt6.fonts.conf") \
        <(canonical "$work/pugixml.fonts.conf"); then
        echo "consumer: edit_fonts and its pugixml twin save the same document"
    else
        fail "edit_fonts and its pugixml twin save different documents"
    fi
else
    echo "consumer: pugixml or python3 is missing: the comparison is left out"
fi

for name in ornxml ornxml-qt5; do
    banner "consumer: examples/consumer.cpp with pkg-config $name"
    export PKG_CONFIG_PATH=$prefix/$libdir/pkgconfig
    flags=$(pkg-config --cflags --libs "$name")
    echo "g++ -std=c++17 ${cxx_warnings[*]} examples/consumer.cpp -o pkg-config-$name $flags"
    # shellcheck disable=SC2086
    g++ -std=c++17 "${cxx_warnings[@]}" examples/consumer.cpp \
        -o "$work/pkg-config-$name" $flags
    # shellcheck disable=SC2086
    g++ -std=c++17 "${cxx_warnings[@]}" examples/edit_config.cpp \
        -o "$work/pkg-config-edit-$name" $flags
    unset PKG_CONFIG_PATH
    check_output "pkg-config-$name" "$work/pkg-config-$name" LD_LIBRARY_PATH="$prefix/$libdir"
    check_edit "pkg-config-$name" "$work/pkg-config-edit-$name" LD_LIBRARY_PATH="$prefix/$libdir"
done

banner "consumer: examples/ with add_subdirectory of the source tree"
build=$work/subdir
# shellcheck disable=SC2046
cmake -S examples -B "$build" -G Ninja --log-level=WARNING -DCMAKE_BUILD_TYPE=Release \
    -DORNXML_EXAMPLES_SOURCE_DIR="$ORNXML_ROOT" $(warning_args) >/dev/null
# As a subproject OrnXml brings no tests along.
subdir_targets=$(cmake --build "$build" --target help)
if grep -q 'tst_' <<<"$subdir_targets"; then
    fail "add_subdirectory configured OrnXml's tests"
fi
cmake --build "$build" --target consumer edit_config >/dev/null
check_output add_subdirectory "$build/consumer"
check_edit add_subdirectory "$build/edit_config"
# Installing the embedding project installs the library it needs, and no tool of ours.
cmake --install "$build" --prefix "$work/subdir-prefix" >/dev/null
[[ -e $work/subdir-prefix/$libdir/libornxml.so.1 ]] ||
    fail "add_subdirectory: installing the project did not install libornxml.so.1"
[[ ! -e $work/subdir-prefix/bin ]] || fail "add_subdirectory: installing the project installed bin/"

banner "consumer: examples/consumer.pro with qmake"
qmake_args=()
if is_ci; then
    qmake_args+=("QMAKE_CXXFLAGS+=${cxx_warnings[*]}")
fi
for qt in 6 5; do
    if [[ $qt == 6 ]]; then
        name=ornxml qmake=qmake6
    else
        name=ornxml-qt5 qmake=$(pkg-config --variable=host_bins Qt5Core)/qmake
    fi
    build=$work/qmake-qt$qt
    mkdir -p "$build"
    (
        cd "$build"
        PKG_CONFIG_PATH=$prefix/$libdir/pkgconfig "$qmake" "${qmake_args[@]}" \
            "$ORNXML_ROOT/examples/consumer.pro" >/dev/null
        make -j "$JOBS" >/dev/null
    )
    # Each Qt's qmake must pick the library built against that Qt.
    grep -qF "[lib$name.so.1]" <<<"$(readelf -d "$build/consumer")" ||
        fail "qmake for Qt $qt: the program does not link lib$name.so.1"
    check_output "qmake-qt$qt" "$build/consumer" LD_LIBRARY_PATH="$prefix/$libdir"
done

# --- A static library -----------------------------------------------------------------------
# The library alone, Qt 6: the export macro and the dependencies must reach the program
# through both packages.
banner "consumer: build and install a static library"
static_prefix=$work/static-prefix
build=$work/lib-static
# shellcheck disable=SC2046
cmake -S . -B "$build" -G Ninja --log-level=WARNING -DCMAKE_BUILD_TYPE=Release \
    -DBUILD_SHARED_LIBS=OFF -DORNXML_BUILD_TESTS=OFF -DORNXML_BUILD_TOOLS=OFF \
    $(ci_cmake_args) >/dev/null
cmake --build "$build" -j "$JOBS" >/dev/null
cmake --install "$build" --prefix "$static_prefix" >/dev/null
[[ -f $static_prefix/$libdir/libornxml.a ]] || fail "the static build did not install libornxml.a"
if compgen -G "$static_prefix/$libdir/libornxml.so*" >/dev/null; then
    fail "the static build installed a shared library"
fi
check_version ornxml "$static_prefix/$libdir/pkgconfig" static

banner "consumer: examples/ with find_package(OrnXml) of the static library"
build=$work/find-static
# shellcheck disable=SC2046
cmake -S examples -B "$build" -G Ninja --log-level=WARNING -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_PREFIX_PATH="$static_prefix" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF \
    $(warning_args) >/dev/null
cmake --build "$build" --target consumer edit_config >/dev/null
commands=$(ninja -C "$build" -t commands consumer)
[[ $commands == *" -DORNXML_STATIC_DEFINE "* ]] ||
    fail "find_package of the static library: ORNXML_STATIC_DEFINE does not reach the program"
if links_shared_ornxml "$build/consumer"; then
    fail "find_package of the static library: the program needs a shared libornxml"
fi
check_output find_package-static "$build/consumer"
check_edit find_package-static "$build/edit_config"

banner "consumer: examples/consumer.cpp with pkg-config --static ornxml"
flags=$(PKG_CONFIG_PATH=$static_prefix/$libdir/pkgconfig pkg-config --static --cflags --libs ornxml)
echo "g++ -std=c++17 ${cxx_warnings[*]} examples/consumer.cpp -o pkg-config-static $flags"
# shellcheck disable=SC2086
g++ -std=c++17 "${cxx_warnings[@]}" examples/consumer.cpp -o "$work/pkg-config-static" $flags
# shellcheck disable=SC2086
g++ -std=c++17 "${cxx_warnings[@]}" examples/edit_config.cpp \
    -o "$work/pkg-config-edit-static" $flags
if links_shared_ornxml "$work/pkg-config-static"; then
    fail "pkg-config --static: the program needs a shared libornxml"
fi
check_output pkg-config-static "$work/pkg-config-static"
check_edit pkg-config-static "$work/pkg-config-edit-static"

# The README's and docs' snippets of these programs: scripts/check-snippets.sh, its own step.

if [[ $failures -gt 0 ]]; then
    echo "consumer: $failures check(s) failed" >&2
    exit 1
fi
echo "consumer: all checks passed"
