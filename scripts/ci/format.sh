#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Every C++ file is formatted as .clang-format says (clang-format 14), and every source file
# carries its SPDX license line.
set -euo pipefail
# shellcheck source=scripts/common.sh
source "$(dirname "$0")/../common.sh"
cd "$ORNXML_ROOT"

scripts/install-deps.sh format
scripts/check-format.sh
scripts/check-license.sh
