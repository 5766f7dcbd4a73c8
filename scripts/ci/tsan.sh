#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The ThreadSanitizer build (preset "tsan", clang-14) and the test that uses the library on
# several threads at once, each with trees of its own, around the null node and the empty
# filter that all trees share, and with reads large enough to parse on the reader's worker
# thread (ThreadsTest::readersWithWorkers: the hand-over of blocks and event batches between
# the two). The reader's own tests of that path (tst_reader, threaded*) replace operator new,
# which ThreadSanitizer's runtime defines too, so they run in the other builds; the other
# tests run on one thread and are covered by the AddressSanitizer run. Any report fails the run.
set -euo pipefail
# shellcheck source=scripts/common.sh
source "$(dirname "$0")/../common.sh"
cd "$ORNXML_ROOT"

scripts/install-deps.sh build sanitize

# The tsan test preset sets the options a run needs and puts whatever TSAN_OPTIONS holds
# in front of them; only what this machine needs besides goes here. Reports go to a log,
# which the step reads afterwards: one that did not fail its test (from a thread that
# outlived it, say) still fails the step.
TSAN_OPTIONS=${TSAN_OPTIONS:-}
if ! command -v llvm-symbolizer >/dev/null && [[ -x /usr/bin/llvm-symbolizer-14 ]]; then
    TSAN_OPTIONS+=":external_symbolizer_path=/usr/bin/llvm-symbolizer-14"
fi
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
TSAN_OPTIONS+=":log_path=$logs/tsan"
export TSAN_OPTIONS

configure_and_build tsan tst_threads
run_tests tsan
if compgen -G "$logs/tsan*" >/dev/null; then
    cat "$logs"/tsan* >&2
    echo "tsan: ThreadSanitizer reported the above" >&2
    exit 1
fi
