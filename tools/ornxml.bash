# SPDX-License-Identifier: MIT
# bash completion for ornxml. Its commands and options are those of ornxml --help:
# scripts/ci/manpage.sh compares the three, this file, --help and the manual page.

_ornxml()
{
    local cur=${COMP_WORDS[COMP_CWORD]}
    local prev=${COMP_WORDS[COMP_CWORD - 1]}
    local command='' operands=0 options_ended=0 i word
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        if ((options_ended)) || [[ $word == - || $word != -* ]]; then
            if [[ -z $command ]]; then
                command=$word
            else
                operands=$((operands + 1))
            fi
        elif [[ $word == -- ]]; then
            options_ended=1
        elif [[ $word == --indent || $word == --attribute || $word == -o || $word == --output ]]; then
            # Its value is the next word, after a '=' that bash makes a word of its own.
            ((i++))
            [[ ${COMP_WORDS[i]} == = ]] && ((i++))
        fi
    done

    COMPREPLY=()
    # The value of --indent, a number: nothing to offer.
    if ((!options_ended)); then
        [[ $prev == = ]] && prev=${COMP_WORDS[COMP_CWORD - 2]}
        [[ $prev == --indent || $prev == --attribute ]] && return 0
        if [[ $prev == -o || $prev == --output ]]; then
            compopt -o filenames 2>/dev/null
            mapfile -t COMPREPLY < <(compgen -f -- "$cur")
            return 0
        fi
    fi
    if ((!options_ended)) && [[ $cur == -* ]]; then
        local options='-h --help -V --version'
        [[ $command == set ]] || options+=' --utf8'
        # The others are refused with the commands they do not apply to.
        case $command in
        '') options+=' --attribute --comments --indent -o --output --partial --preserve' ;;
        cat) options+=' --comments --indent --preserve' ;;
        set) options+=' --attribute -o --output' ;;
        tree) options+=' --comments --partial' ;;
        get | xpath) options+=' --partial' ;;
        esac
        mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
        return 0
    fi
    case $command in
    '')
        mapfile -t COMPREPLY < <(compgen -W 'cat check tree get xpath set' -- "$cur")
        return 0
        ;;
    check) ;;
    # One FILE; after it get takes searches and xpath expressions, which are not file names.
    cat | tree | get | xpath | set) ((operands == 0)) || return 0 ;;
    *) return 0 ;;
    esac
    # Outside a completion (as when the CI check calls this) compopt refuses; harmless.
    compopt -o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(compgen -f -- "$cur")
    return 0
}
complete -F _ornxml ornxml
