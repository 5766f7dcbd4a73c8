#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The binary interface of the Qt 6 and Qt 5 libraries against the committed baselines in abi/,
# beside the symbol lists: a class that grows or a changed type fails here even when every
# exported name stays. Reuses the RelWithDebInfo build directories of the earlier steps (the
# check reads their debug information); builds only the library where missing.
set -euo pipefail
# shellcheck source=scripts/common.sh
source "$(dirname "$0")/../common.sh"
cd "$ORNXML_ROOT"

scripts/install-deps.sh build qt5 abi
check_both_builds scripts/check-abi.sh abi
