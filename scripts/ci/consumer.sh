#!/usr/bin/env bash
# The packages as a user meets them. The Qt 6 and the Qt 5 build are installed side by side
# into one temporary prefix, and must not share a single file; then the program in examples/
# is built against them every supported way: find_package(OrnXml), find_package(OrnXml-Qt5),
# pkg-config with a plain compiler command line (for both .pc files), and add_subdirectory of
# this source tree. Every build of the program must print examples/consumer.expected; after a
# deliberate change to examples/config.xml or examples/consumer.cpp, regenerate that file with
# `<build>/consumer examples/config.xml > examples/consumer.expected` and review the diff.
# Likewise every build of examples/edit_config.cpp must print examples/edit_config.expected
# (`<build>/edit_config examples/config.xml OUT.xml > examples/edit_config.expected`).
#
# ORNXML_CONSUMER_WORK=DIR keeps the builds and the prefix in DIR (default: a temporary
# directory, removed at the end).
set -euo pipefail
# shellcheck source=scripts/common.sh
source "$(dirname "$0")/../common.sh"
cd "$ORNXML_ROOT"

scripts/install-deps.sh build qt5

if [[ -n "${ORNXML_CONSUMER_WORK:-}" ]]; then
    work=$ORNXML_CONSUMER_WORK
    rm -rf "$work"
    mkdir -p "$work"
else
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
fi
prefix=$work/prefix
expected=$ORNXML_ROOT/examples/consumer.expected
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

# check_output NAME PROGRAM [ENV...]: runs PROGRAM on the sample and compares its output.
check_output() {
    local name=$1 program=$2
    shift 2
    local out=$work/$name.out
    if ! env "$@" "$program" "$sample" >"$out"; then
        fail "$name: the program failed"
    elif ! diff -u "$expected" "$out"; then
        fail "$name: output differs from examples/consumer.expected"
    else
        echo "consumer: $name: output as expected"
    fi
}

# check_edit NAME PROGRAM [ENV...]: runs the edit_config PROGRAM on the sample, saving to a
# file of its own, and compares what it prints, the saved file included.
check_edit() {
    local name=$1 program=$2
    shift 2
    local out=$work/$name.edit.out
    if ! env "$@" "$program" "$sample" "$work/$name.edited.xml" >"$out"; then
        fail "$name: edit_config failed"
    elif ! diff -u "$ORNXML_ROOT/examples/edit_config.expected" "$out"; then
        fail "$name: edit_config's output differs from examples/edit_config.expected"
    else
        echo "consumer: $name: edit_config's output as expected"
    fi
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
    # SameMajorVersion: any 1.x request up to the installed 1.0.0 is met, 0.x and 2.x are not.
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
if [[ -f tools/ornxml.cpp ]]; then
    # Only the Qt 6 build installs the tool by default; its name carries no Qt version.
    grep -qxF bin/ornxml "$work/manifest-qt6.txt" || fail "the Qt 6 build did not install bin/ornxml"
    if grep -q '^bin/' "$work/manifest-qt5.txt"; then
        fail "the Qt 5 build installed a program by default"
    fi
    # Without LD_LIBRARY_PATH: the installed tool finds the installed library on its own.
    "$prefix/bin/ornxml" --version || fail "the installed ornxml does not run"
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
done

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

# --- The README shows the compiled example --------------------------------------------------
# A Markdown file that carries a marker "<!-- snippet: examples/FILE.cpp [NAME] -->" must
# show, in the code block after it, the lines of examples/FILE.cpp between its two
# "// [NAME]" lines, one indentation removed.
banner "consumer: usage snippets"
shown=0
for doc in README.md examples/README-section.md; do
    [[ -f $doc ]] || continue
    while IFS=' ' read -r source name; do
        marker="<!-- snippet: $source [$name] -->"
        snippet=$(awk -v tag="// [$name]" '
            { line = $0; sub(/^ +/, "", line) }
            line == tag { inside = !inside; next }
            inside { sub(/^    /, ""); print }' "$source")
        if [[ -z "$snippet" ]]; then
            fail "$doc: $source has no [$name] section"
            continue
        fi
        block=$(awk -v marker="$marker" '
            $0 == marker { seen = 1; next }
            seen && !open && $0 == "```cpp" { open = 1; next }
            open && $0 == "```" { exit }
            open { print }' "$doc")
        if [[ "$block" == "$snippet" ]]; then
            echo "consumer: $doc shows the [$name] section of $source"
            shown=$((shown + 1))
        else
            fail "$doc: the snippet differs from $source's [$name] section"
            diff -u <(echo "$snippet") <(echo "$block") || true
        fi
    done < <(sed -n 's/^<!-- snippet: \(examples\/[A-Za-z0-9_]*\.cpp\) \[\(.*\)\] -->$/\1 \2/p' "$doc")
done
[[ $shown -gt 0 ]] || fail "no README shows a section of examples/consumer.cpp"

if [[ $failures -gt 0 ]]; then
    echo "consumer: $failures check(s) failed" >&2
    exit 1
fi
echo "consumer: all checks passed"
