#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The exported symbols of the Qt 6 and Qt 5 libraries against the committed lists in abi/.
# Reuses the build directories of the earlier steps; builds only the library where missing.
set -euo pipefail
# shellcheck source=scripts/common.sh
source "$(dirname "$0")/../common.sh"
cd "$ORNXML_ROOT"

scripts/install-deps.sh build qt5
check_both_builds scripts/check-symbols.sh symbols
