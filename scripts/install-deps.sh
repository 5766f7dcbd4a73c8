#!/usr/bin/env bash
# Installs the Debian 12 packages that a build needs and this machine lacks. apt-get runs only
# when something is missing, so calling this again costs a dpkg query and nothing else.
#
#   scripts/install-deps.sh [GROUP|PACKAGE]...
#
# Groups: build (the default: compiler, CMake, Ninja, Expat, Qt 6), qt5, sanitize, fuzz,
# format. Any other word is taken as a Debian package name.
set -euo pipefail

group_packages() {
    case "$1" in
    build) echo cmake ninja-build g++ pkg-config libexpat1-dev qt6-base-dev ;;
    qt5) echo cmake ninja-build g++ pkg-config libexpat1-dev qtbase5-dev ;;
    # llvm-14 brings llvm-symbolizer, without which sanitizer reports have no line numbers.
    sanitize | fuzz) echo clang-14 libclang-rt-14-dev llvm-14 ;;
    format) echo clang-format-14 ;;
    abi) echo abigail-tools ;;
    *) echo "$1" ;;
    esac
}

[[ $# -gt 0 ]] || set -- build

wanted=()
for word in "$@"; do
    # shellcheck disable=SC2207
    wanted+=($(group_packages "$word"))
done

missing=()
for pkg in "${wanted[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
    if [[ "$status" != "install ok installed" ]]; then
        missing+=("$pkg")
    fi
done
[[ ${#missing[@]} -gt 0 ]] || exit 0

# Packages named twice (by two groups) are asked for once.
mapfile -t missing < <(printf '%s\n' "${missing[@]}" | sort -u)

sudo=()
if [[ $(id -u) -ne 0 ]]; then
    command -v sudo >/dev/null || {
        echo "install-deps: must run as root (or with sudo) to install: ${missing[*]}" >&2
        exit 1
    }
    sudo=(sudo)
fi

echo "install-deps: installing ${missing[*]}"
log=$(mktemp)
trap 'rm -f "$log"' EXIT
export DEBIAN_FRONTEND=noninteractive
apt_install() {
    "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >>"$log" 2>&1
}
apt_update() {
    "${sudo[@]}" apt-get update -qq >>"$log" 2>&1
}
# The package lists already on the machine are tried first (an earlier step of the same CI run
# has just fetched them); only if installing from them fails are they fetched again.
if ! apt_install && ! { apt_update && apt_install; }; then
    cat "$log" >&2
    echo "install-deps: apt-get failed" >&2
    exit 1
fi
