# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# Sourced by the scripts in scripts/ and scripts/ci/: where the sources are, how many jobs to
# run, and the few CMake steps they share. Builds go to build-dev/<preset> (CMakePresets.json).

ORNXML_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
JOBS=${JOBS:-$(nproc)}

banner() {
    printf '\n==> %s\n' "$*"
}

is_ci() {
    [[ "${CI:-}" == true || "${CI:-}" == 1 ]]
}

# Warnings stop the build in CI only: a newer compiler on a developer's machine may warn about
# things this toolchain does not, and that should not keep anyone from building.
ci_cmake_args() {
    if is_ci; then
        echo -DORNXML_WARNINGS_AS_ERRORS=ON
    fi
}

# configure_and_build PRESET [TARGET...]: configures once, then builds incrementally, so a
# second step that needs the same build directory costs almost nothing.
configure_and_build() {
    local preset=$1
    shift
    local targets=()
    for t in "$@"; do
        targets+=(--target "$t")
    done
    # shellcheck disable=SC2046
    cmake --preset "$preset" --log-level=WARNING $(ci_cmake_args) >/dev/null
    cmake --build --preset "$preset" -j "$JOBS" "${targets[@]}"
}

# run_tests PRESET [CTEST ARGS...]
run_tests() {
    local preset=$1
    shift
    ctest --preset "$preset" -j "$JOBS" --output-on-failure "$@"
}

# check_both_builds SCRIPT EXT: runs SCRIPT BUILD_DIR abi/ornxml-qtN.EXT on the library of
# the Qt 6 (default) and the Qt 5 preset, building only the library where it is missing;
# false when either check fails, after both have run.
check_both_builds() {
    local script=$1 ext=$2 qt preset status=0
    for qt in 6 5; do
        if [[ $qt == 6 ]]; then preset=default; else preset=qt5; fi
        configure_and_build "$preset" ornxml
        "$script" "$(build_dir "$preset")" "abi/ornxml-qt$qt.$ext" || status=1
    done
    return $status
}

build_dir() {
    echo "$ORNXML_ROOT/build-dev/$1"
}
