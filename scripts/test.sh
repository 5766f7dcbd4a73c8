#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what is missing, builds the Qt 6 configuration (preset "default", RelWithDebInfo)
# and runs the whole test suite through ctest. Arguments go to ctest, e.g. -R reader.
# With CI=true, compiler warnings are errors.
set -euo pipefail
# shellcheck source=scripts/common.sh
source "$(dirname "$0")/common.sh"
cd "$ORNXML_ROOT"

scripts/install-deps.sh build
configure_and_build default
run_tests default "$@"
