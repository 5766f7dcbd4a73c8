#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The tool's manual page and bash completion, as installed, against its --help: the same
# commands and the same option spellings in all three, the page's version that of the tool,
# and a page that groff renders without a warning.
set -euo pipefail
# shellcheck source=scripts/common.sh
source "$(dirname "$0")/../common.sh"
cd "$ORNXML_ROOT"

scripts/install-deps.sh build groff-base
configure_and_build default ornxml_tool
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
cmake --install "$(build_dir default)" --prefix "$stage" --component Runtime >/dev/null
tool=$stage/bin/ornxml
page=$stage/share/man/man1/ornxml.1
completion=$stage/share/bash-completion/completions/ornxml
for file in "$tool" "$page" "$completion"; do
    [[ -f $file ]] || {
        echo "manpage: not installed: ${file#"$stage"/}" >&2
        exit 1
    }
done

failed=0
fail() {
    echo "manpage: $*" >&2
    failed=1
}

warnings=$(groff -man -Tutf8 -ww -z "$page" 2>&1)
[[ -z $warnings ]] || fail "groff warns about the installed manual page:"$'\n'"$warnings"
# Plain ASCII text: no hyphenation, no bold or underline, hyphens as hyphens.
text=$(groff -man -Tascii -rHY=0 -P-cbou "$page")

# NAME SECTION: the text of one section of the rendered page.
section() {
    awk -v name="$1" '/^[A-Z]/ { on = ($0 == name) } on && !/^[A-Z]/' <<<"$text"
}
# The sorted option spellings of lines such as "  -h, --help   text" (help) or
# "       --indent N" (page): the spellings up to the first double blank, each with the
# name of its value, if any.
spellings() {
    grep -E '^ +-' | sed -E 's/^ +//; s/  .*//' | tr ',' '\n' | sed -E 's/^ +//; s/ +$//' |
        sort -u
}
# The spellings without their values' names, as the completion offers them.
names() {
    sed -E 's/ .*//' | sort -u
}

help=$("$tool" --help)
help_commands=$(sed -n '/^Commands:$/,/^$/p' <<<"$help" | grep -E '^  [a-z]' |
    awk '{ print $1 }' | sort -u)
help_options=$(sed -n '/^Options:$/,/^$/p' <<<"$help" | spellings)
[[ -n $help_commands && -n $help_options ]] || fail "no commands or options found in --help"

page_commands=$(section COMMANDS | grep -E '^ {7}[a-z]' | awk '{ print $1 }' | sort -u)
page_options=$(section OPTIONS | grep -E '^ {7}-' | spellings)

# What the completion offers: for an empty first word the commands, for "-" the options.
complete_words() {
    bash -c 'source "$1"; shift
        COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _ornxml
        printf "%s\n" "${COMPREPLY[@]}"' _ "$completion" "$@" | sort -u
}
completion_commands=$(complete_words ornxml '')
completion_options=$(complete_words ornxml -)

compare() {
    local what=$1 expected=$2 actual=$3
    local difference
    if ! difference=$(diff <(echo "$expected") <(echo "$actual")); then
        fail "$what differ from --help (< --help only, > $what only):"$'\n'"$difference"
    fi
}
compare "the page's commands" "$help_commands" "$page_commands"
compare "the page's options" "$help_options" "$page_options"
compare "the completion's commands" "$help_commands" "$completion_commands"
compare "the completion's options" "$(names <<<"$help_options")" "$completion_options"

version=$("$tool" --version | awk '{ print $2 }')
grep -qE "^OrnXml $version +ORNXML\(1\)$" <<<"$text" ||
    fail "the page does not give the version of ornxml --version, $version"

((failed == 0)) || exit 1
echo "manpage: $(wc -w <<<"$help_commands") commands and $(wc -l <<<"$help_options") options" \
    "alike in --help, the manual page and the completion"
