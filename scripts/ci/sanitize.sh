#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The AddressSanitizer + UndefinedBehaviorSanitizer build (preset "asan", clang-14) and its
# tests. Any finding fails the run, a leak included.
set -euo pipefail
# shellcheck source=scripts/common.sh
source "$(dirname "$0")/../common.sh"
cd "$ORNXML_ROOT"

scripts/install-deps.sh build sanitize

# The same settings as the asan test preset, so that a test run by hand behaves alike.
export ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
if ! command -v llvm-symbolizer >/dev/null && [[ -x /usr/bin/llvm-symbolizer-14 ]]; then
    export ASAN_SYMBOLIZER_PATH=/usr/bin/llvm-symbolizer-14
fi

configure_and_build asan
run_tests asan
