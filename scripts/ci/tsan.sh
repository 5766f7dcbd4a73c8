#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The ThreadSanitizer build (preset "tsan", clang-14) and the test that uses the library on
# several threads at once, each with trees of its own, around the null node and the empty
# filter that all trees share. The other tests run on one thread and are covered by the
# AddressSanitizer run, so only that test is built and run here. Any report fails the run.
set -euo pipefail
# shellcheck source=scripts/common.sh
source "$(dirname "$0")/../common.sh"
cd "$ORNXML_ROOT"

scripts/install-deps.sh build sanitize

# The same settings as the tsan test preset, so that a test run by hand behaves alike.
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$ORNXML_ROOT/tests/tsan-qt.supp"
if ! command -v llvm-symbolizer >/dev/null && [[ -x /usr/bin/llvm-symbolizer-14 ]]; then
    TSAN_OPTIONS+=":external_symbolizer_path=/usr/bin/llvm-symbolizer-14"
fi

configure_and_build tsan tst_threads
run_tests tsan
