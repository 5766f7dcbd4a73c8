#!/usr/bin/env bash
# The API reference, built by Doxygen from the doc comments of the public headers. Any warning
# fails the step, an undocumented public or protected member among them. The HTML goes to
# build-dev/docs/html (or $ORNXML_DOCS_OUT/html).
set -euo pipefail
# shellcheck source=scripts/common.sh
source "$(dirname "$0")/../common.sh"
cd "$ORNXML_ROOT"

scripts/install-deps.sh doxygen
out=${ORNXML_DOCS_OUT:-$(build_dir docs)}
mkdir -p "$out"
ORNXML_DOCS_OUT=$out doxygen docs/Doxyfile
echo "docs: every public declaration is documented; see $out/html/index.html"
