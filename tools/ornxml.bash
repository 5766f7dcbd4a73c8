# bash completion for ornxml. Its commands and options are those of ornxml --help:
# scripts/ci/manpage.sh compares the three, this file, --help and the manual page.

_ornxml()
{
    local cur=${COMP_WORDS[COMP_CWORD]}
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
        fi
    done

    COMPREPLY=()
    if ((!options_ended)) && [[ $cur == -* ]]; then
        local options='-h --help -V --version'
        # --partial is refused with the other commands.
        case $command in
        '' | get | tree) options+=' --partial' ;;
        esac
        mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
        return 0
    fi
    case $command in
    '')
        mapfile -t COMPREPLY < <(compgen -W 'cat check tree get' -- "$cur")
        return 0
        ;;
    check) ;;
    # One FILE; after it get takes searches, which are not file names.
    cat | tree | get) ((operands == 0)) || return 0 ;;
    *) return 0 ;;
    esac
    # Outside a completion (as when the CI check calls this) compopt refuses; harmless.
    compopt -o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(compgen -f -- "$cur")
    return 0
}
complete -F _ornxml ornxml
