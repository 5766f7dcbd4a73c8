#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Rewrites the committed interface baselines abi/ornxml-qt6.abi and abi/ornxml-qt5.abi from
# fresh builds of this tree, for scripts/check-abi.sh (the CI step scripts/ci/abi.sh).
#
# Run it, and commit the baselines in the same commit as the change, when:
#   - the public interface grew (new classes or functions): the check lets additions pass,
#     but only what is in the baseline is guarded against later changes;
#   - the interface changed on purpose: compatibly, or with a new major version (SONAME),
#     since an incompatible change under the old SONAME breaks every program built against it;
#   - the toolchain changed (a new compiler or Qt release) and the check reports differences
#     that no change of ours explains.
# Review the diff of the baselines before committing: it is the interface change as shipped.
set -euo pipefail
# shellcheck source=scripts/common.sh
source "$(dirname "$0")/common.sh"
cd "$ORNXML_ROOT"

scripts/install-deps.sh build qt5 abi
for qt in 6 5; do
    if [[ $qt == 6 ]]; then preset=default; else preset=qt5; fi
    configure_and_build "$preset" ornxml
    scripts/check-abi.sh --update "$(build_dir "$preset")" "abi/ornxml-qt$qt.abi"
done
