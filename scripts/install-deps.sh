#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the Debian 12 packages that a build needs and this machine lacks, then brings the
# libraries that the library links (Expat, Qt Core) to their current security release: Debian
# ships Expat's fixes as 2.5.0-1+deb12uN, and the first releases lack some (CVE-2023-52425,
# huge tokens in quadratic time). The package lists are fetched at most once an hour for that;
# offline, the step warns and the build goes on with what is installed.
#
#   scripts/install-deps.sh [GROUP|PACKAGE]...
#
# Groups: build (the default: compiler, CMake, Ninja, Expat, Qt 6, xmllint), qt5, sanitize, fuzz,
# format, debian. Any other word is taken as a Debian package name.
set -euo pipefail

group_packages() {
    case "$1" in
    # libxml2-utils brings xmllint, which the XPath test compares results with.
    build) echo cmake ninja-build g++ pkg-config libexpat1-dev qt6-base-dev libxml2-utils ;;
    qt5) echo cmake ninja-build g++ pkg-config libexpat1-dev qtbase5-dev ;;
    # llvm-14 brings llvm-symbolizer, without which sanitizer reports have no line numbers.
    sanitize | fuzz) echo clang-14 libclang-rt-14-dev llvm-14 ;;
    format) echo clang-format-14 ;;
    abi) echo abigail-tools ;;
    # Packaging: debhelper brings dpkg-dev; dpkg-buildpackage wants build-essential installed.
    debian) echo build-essential debhelper lintian ;;
    *) echo "$1" ;;
    esac
}

# The libraries a build of the group links at run time, kept at their security release.
linked_packages() {
    case "$1" in
    build) echo libexpat1 libexpat1-dev libqt6core6 ;;
    qt5) echo libexpat1 libexpat1-dev libqt5core5a ;;
    esac
}

[[ $# -gt 0 ]] || set -- build

wanted=()
linked=()
for word in "$@"; do
    # shellcheck disable=SC2207
    wanted+=($(group_packages "$word"))
    # shellcheck disable=SC2207
    linked+=($(linked_packages "$word"))
done

missing=()
for pkg in "${wanted[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
    if [[ "$status" != "install ok installed" ]]; then
        missing+=("$pkg")
    fi
done
sudo=()
if [[ $(id -u) -ne 0 ]] && command -v sudo >/dev/null; then
    sudo=(sudo)
fi
need_root() {
    [[ $(id -u) -eq 0 || ${#sudo[@]} -gt 0 ]] && return 0
    echo "install-deps: must run as root (or with sudo) to $1" >&2
    return 1
}

log=$(mktemp)
trap 'rm -f "$log"' EXIT
export DEBIAN_FRONTEND=noninteractive
stamp=/var/lib/apt/periodic/ornxml-update-stamp
# Bounded waits, so that a machine without a network gets its warning soon.
apt_update() {
    "${sudo[@]}" apt-get update -qq -o Acquire::Retries=1 -o Acquire::http::Timeout=30 \
        >>"$log" 2>&1 || return 1
    { "${sudo[@]}" mkdir -p "${stamp%/*}" && "${sudo[@]}" touch "$stamp"; } || true
}

if [[ ${#missing[@]} -gt 0 ]]; then
    # Packages named twice (by two groups) are asked for once.
    mapfile -t missing < <(printf '%s\n' "${missing[@]}" | sort -u)
    need_root "install: ${missing[*]}" || exit 1
    echo "install-deps: installing ${missing[*]}"
    apt_install() {
        "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >>"$log" 2>&1
    }
    # The package lists already on the machine are tried first (an earlier step of the same CI
    # run has just fetched them); only if installing from them fails are they fetched again.
    if ! apt_install && ! { apt_update && apt_install; }; then
        cat "$log" >&2
        echo "install-deps: apt-get failed" >&2
        exit 1
    fi
fi

[[ ${#linked[@]} -gt 0 ]] || exit 0
mapfile -t linked < <(printf '%s\n' "${linked[@]}" | sort -u)
warn_as_installed() {
    echo "install-deps: warning: $1; building with $(dpkg-query -W -f='${Package} ${Version} ' \
        "${linked[@]}" 2>/dev/null)" >&2
}
# Lists fetched by this script within the hour are current enough: each step of a CI run
# would otherwise fetch them again.
if [[ -z $(find "$stamp" -mmin -60 2>/dev/null) ]]; then
    if ! need_root "fetch the package lists" || ! apt_update; then
        warn_as_installed "could not fetch the package lists"
        exit 0
    fi
fi
# One apt-cache call for all of them: each costs about a second.
mapfile -t outdated < <(apt-cache policy "${linked[@]}" 2>/dev/null | awk '
    /^[^ ]/ { sub(/:$/, ""); pkg = $0 }
    $1 == "Installed:" { installed = $2 }
    $1 == "Candidate:" && installed != "(none)" && $2 != "(none)" && $2 != installed { print pkg }')
[[ ${#outdated[@]} -gt 0 ]] || exit 0
if ! need_root "upgrade: ${outdated[*]}"; then
    warn_as_installed "not upgraded"
    exit 0
fi
echo "install-deps: upgrading to the current security release: ${outdated[*]}"
if ! "${sudo[@]}" apt-get install -y -qq --only-upgrade --no-install-recommends "${outdated[@]}" \
    >>"$log" 2>&1; then
    cat "$log" >&2
    warn_as_installed "upgrading ${outdated[*]} failed"
fi
