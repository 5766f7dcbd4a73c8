#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The API reference, built by Doxygen from the doc comments of the public headers. Any warning
# fails the step, an undocumented public or protected member among them. The main page is the
# guide of docs/mainpage.md, whose code comes from the programs in examples/. Qt's classes link
# to Qt 6's documentation through the tag file of Debian's qtbase5-doc-dev. The HTML goes to
# build-dev/docs/html (or $ORNXML_DOCS_OUT/html).
set -euo pipefail
# shellcheck source=scripts/common.sh
source "$(dirname "$0")/../common.sh"
cd "$ORNXML_ROOT"

# qtbase5-doc-dev: Qt's tag files (Debian ships none for Qt 6); qt6-base-dev: Qt 6's headers.
scripts/install-deps.sh doxygen qtbase5-doc-dev qt6-base-dev
out=${ORNXML_DOCS_OUT:-$(build_dir docs)}
mkdir -p "$out"
ORNXML_DOCS_OUT=$out doxygen docs/Doxyfile

# The tag file describes Qt 5 and the links go to Qt 6's pages, which have the same names for
# the classes both have: every page linked must be that of a class or namespace of Qt 6's.
qt6_core=$(pkg-config --variable=includedir Qt6Core)/QtCore
declaration='^(template *<[^>]*> *)?(class|struct|namespace) +(Q_CORE_EXPORT +)?Q[A-Za-z0-9_]*'
declared=$(grep -ohE "$declaration" "$qt6_core"/*.h | awk '{ print tolower($NF) }' | sort -u)
linked=$(grep -ohE 'href="https://doc\.qt\.io/qt-6/[a-z0-9]+\.html' "$out"/html/*.html |
    sed 's|.*/||; s|\.html$||' | sort -u)
[[ -n $linked ]] || {
    echo "docs: no page links to Qt's documentation; is the tag file there?" >&2
    exit 1
}
stray=$(comm -23 <(echo "$linked") <(echo "$declared"))
if [[ -n $stray ]]; then
    echo "docs: links to Qt 6 pages of classes that Qt 6 does not have: ${stray//$'\n'/ }" >&2
    exit 1
fi
echo "docs: every public declaration is documented; see $out/html/index.html"
