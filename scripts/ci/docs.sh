#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The API reference, built by Doxygen from the doc comments of the public headers. Any warning
# fails the step, an undocumented public or protected member among them. The main page is the
# guide of docs/mainpage.md, whose code comes from the programs in examples/. Qt's classes link
# to Qt 6's documentation through the tag file of Debian's qtbase5-doc-dev. The HTML goes to
# build-dev/docs/html (or $ORNXML_DOCS_OUT/html).
#
# A warning-free run can still mislead: a macro Doxygen does not expand hands its comment to
# the next declaration, and a using-declaration copies its comment onto every overload of the
# name (and lists each subclass twice under "Reimplemented in"). The checks after the run look
# at what Doxygen made of the declarations, in its XML and HTML, for each of these.
set -euo pipefail
# shellcheck source=scripts/common.sh
source "$(dirname "$0")/../common.sh"
cd "$ORNXML_ROOT"

# qtbase5-doc-dev: Qt's tag files (Debian ships none for Qt 6); qt6-base-dev: Qt 6's headers.
scripts/install-deps.sh doxygen qtbase5-doc-dev qt6-base-dev
out=${ORNXML_DOCS_OUT:-$(build_dir docs)}
# Pages of a class that is gone would stay behind and be checked.
rm -rf "$out/html" "$out/xml"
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

# Each check prints what it finds wrong, one line each.
xml=$out/xml
shopt -s nullglob
compounds=("$xml"/class*.xml "$xml"/struct*.xml)
pages=("$out"/html/class*.html)
[[ ${#compounds[@]} -gt 0 && ${#pages[@]} -gt 0 ]] || {
    echo "docs: no class pages in $out; is GENERATE_XML on in docs/Doxyfile?" >&2
    exit 1
}

# Each flags type is the typedef that Q_DECLARE_FLAGS stands for, with the comment above the
# macro as its brief: docs/Doxyfile expands the macro; unexpanded, the type has no entry and
# its comment becomes the brief of whatever is declared next.
check_flags() {
    local header flags
    grep -oE 'Q_DECLARE_FLAGS\( *[A-Za-z0-9_]+' include/*.h | sed 's/Q_DECLARE_FLAGS( *//' |
        while IFS=: read -r header flags; do
            awk -v name="$flags" '
                /<memberdef kind="typedef"/ { typedef = 1 }
                typedef && $0 == "        <name>" name "</name>" { mine = 1 }
                mine && /<briefdescription>/ { brief = 1; next }
                brief { found = /<para>/; exit }
                /<\/memberdef>/ { typedef = mine = 0 }
                END { exit !found }' "${compounds[@]}" ||
                echo "$header: $flags (Q_DECLARE_FLAGS) has no brief of its own"
        done
}

# Documented members are declarations of their own: none stands at a using-declaration,
# which would repeat its comment on every overload of the name.
check_using() {
    local file line
    grep -ohE '<location file="[^"]+" line="[0-9]+"' "${compounds[@]}" |
        sed -E 's/.*file="([^"]+)" line="([0-9]+)"/\1 \2/' | sort -u |
        while read -r file line; do
            [[ -f include/$file ]] || continue
            if sed -n "${line}p" "include/$file" | grep -qE '^[[:space:]]*using[[:space:]]'; then
                echo "include/$file:$line: a using-declaration shows as members: \\cond it"
            fi
        done
}

# A brief "See f()." belongs to a form of f, never to another member.
check_see() {
    awk '
        /<memberdef / { name = ""; brief = 0 }
        /^        <name>/ && name == "" { name = $0; gsub(/ *<\/?name>/, "", name) }
        /<briefdescription>/ { brief = 1; next }
        brief {
            if ($0 ~ /^<para>See <ref [^>]*>[A-Za-z0-9_~]+\(\)<\/ref>\. <\/para>$/) {
                target = $0
                sub(/^<para>See <ref [^>]*>/, "", target)
                sub(/\(\).*/, "", target)
                if (target != name) {
                    class = FILENAME
                    sub(/.*\/(class|struct)/, "", class)
                    sub(/\.xml$/, "", class)
                    printf "%s::%s is documented as \"See %s().\"\n", class, name, target
                }
            }
            brief = 0
        }' "${compounds[@]}" | sort -u
}

# "Reimplemented in" names each class once.
check_reimplemented() {
    local page list twice
    for page in "${pages[@]}"; do
        grep -E '^<p>Reimplemented in ' "$page" | while IFS= read -r list; do
            twice=$(grep -oE '>[A-Za-z0-9_:]+</a>' <<<"$list" | sed -E 's/^>|<\/a>$//g' |
                sort | uniq -d | paste -sd ' ')
            [[ -z $twice ]] || echo "${page##*/}: \"Reimplemented in\" lists twice: $twice"
        done
    done
}

problems=$(check_flags; check_using; check_see; check_reimplemented; true)
if [[ -n $problems ]]; then
    mapfile -t problems <<<"$problems"
    printf 'docs: %s\n' "${problems[@]}" >&2
    exit 1
fi
echo "docs: every public declaration is documented; see $out/html/index.html"
