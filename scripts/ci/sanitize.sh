#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The AddressSanitizer + UndefinedBehaviorSanitizer build (preset "asan", clang-14) and its
# tests. Any finding fails the run, a leak included.
set -euo pipefail
# shellcheck source=scripts/common.sh
source "$(dirname "$0")/../common.sh"
cd "$ORNXML_ROOT"

scripts/install-deps.sh build sanitize

# The asan test preset sets the sanitizers' options, for this run and for one by hand alike;
# only what this machine needs besides goes here.
if ! command -v llvm-symbolizer >/dev/null && [[ -x /usr/bin/llvm-symbolizer-14 ]]; then
    export ASAN_SYMBOLIZER_PATH=/usr/bin/llvm-symbolizer-14
fi

configure_and_build asan
run_tests asan
