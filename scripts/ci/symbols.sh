#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The exported symbols of the Qt 6 and Qt 5 libraries against the committed lists in abi/.
# Reuses the build directories of the earlier steps; builds only the library where missing.
set -euo pipefail
# shellcheck source=scripts/common.sh
source "$(dirname "$0")/../common.sh"
cd "$ORNXML_ROOT"

scripts/install-deps.sh build qt5
status=0
for qt in 6 5; do
    if [[ $qt == 6 ]]; then preset=default; else preset=qt5; fi
    configure_and_build "$preset" ornxml
    scripts/check-symbols.sh "$(build_dir "$preset")" "abi/ornxml-qt$qt.symbols" || status=1
done
exit $status
