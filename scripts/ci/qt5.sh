#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Qt 5.15 build (preset "qt5") and its tests.
set -euo pipefail
# shellcheck source=scripts/common.sh
source "$(dirname "$0")/../common.sh"
cd "$ORNXML_ROOT"

scripts/install-deps.sh qt5
configure_and_build qt5
run_tests qt5
