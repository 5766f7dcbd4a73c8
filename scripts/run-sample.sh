#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what is missing, builds the ornxml tool, and runs it on the sample document: the
# tree the library builds from it, then platform lookups.
#
#   scripts/run-sample.sh [FILE [SEARCH...]]
set -euo pipefail
# shellcheck source=scripts/common.sh
source "$(dirname "$0")/common.sh"

sample=examples/config.xml
if [[ $# -gt 0 ]]; then
    sample=$(realpath -- "$1")
    shift
fi
cd "$ORNXML_ROOT"
if [[ $# -eq 0 ]]; then
    # The Windows variant chosen over the general entry, and a condition in parentheses.
    set -- app.paths.data app.keys.quit "app.fonts.font(size=10)" "app.ui.labels(lang=de).close"
fi

scripts/install-deps.sh build
configure_and_build default ornxml_tool
tool=$(build_dir default)/tools/ornxml

banner "ornxml tree $sample"
"$tool" tree "$sample"

banner "ornxml get $sample SEARCH: the variant platform selection picks"
for search in "$@"; do
    printf '%-32s -> ' "$search"
    "$tool" get "$sample" "$search" || {
        echo "(nothing selected)"
        exit 1
    }
done
