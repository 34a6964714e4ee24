# bash completion for quillmark-pre-commit               -*- shell-script -*-
#
# quillmark-pre-commit [--replace] [--check | --diff] [-i path1,...] [--style TYPE=STYLE]... [--update-year] [--year YYYY] [--exact-year] [--holder NAME]... [--old FILE]... [--spdx ID] [--config FILE | --no-config] license-header-path file...
#
# Options come first, with one dash or two: the first argument that is not one,
# or "--", ends them.

_quillmark_pre_commit()
{
    local cur prev words cword
    if declare -F _init_completion >/dev/null; then
        _init_completion -n = || return
    else
        words=("${COMP_WORDS[@]}")
        cword=$COMP_CWORD
        cur=${COMP_WORDS[COMP_CWORD]}
        prev=${COMP_WORDS[COMP_CWORD - 1]}
    fi

    local i word optsdone=0
    for ((i = 1; i < cword; i++)); do
        word=${words[i]}
        ((optsdone)) && break
        case $word in
            --) optsdone=1 ;;
            -i | --i | -style | --style | -year | --year | -config | --config) ((i++)) ;;
            -holder | --holder | -old | --old | -spdx | --spdx) ((i++)) ;;
            -?*) ;;
            *) optsdone=1 ;;
        esac
    done

    if ((!optsdone)); then
        case $prev in
            -style | --style)
                # TYPE=STYLE: the style after the "=".
                if [[ $cur == *=* ]]; then
                    mapfile -t COMPREPLY < <(compgen -P "${cur%%=*}=" -W 'block line hash dash semicolon percent markup' -- "${cur#*=}")
                else
                    compopt -o nospace 2>/dev/null
                fi
                return
                ;;
            -year | --year)
                # a year of four digits: nothing to offer
                COMPREPLY=()
                return
                ;;
            -old | --old)
                compopt -o filenames 2>/dev/null
                mapfile -t COMPREPLY < <(compgen -f -- "$cur")
                return
                ;;
            -holder | --holder | -spdx | --spdx)
                # a name or an identifier: nothing to offer
                COMPREPLY=()
                return
                ;;
            -i | --i)
                local head=''
                [[ $cur == *,* ]] && head=${cur%,*},
                compopt -o filenames -o nospace 2>/dev/null
                mapfile -t COMPREPLY < <(compgen -f -- "${cur##*,}")
                COMPREPLY=("${COMPREPLY[@]/#/$head}")
                return
                ;;
            -config | --config)
                compopt -o filenames 2>/dev/null
                mapfile -t COMPREPLY < <(compgen -f -- "$cur")
                return
                ;;
        esac
        if [[ $cur == -* ]]; then
            mapfile -t COMPREPLY < <(compgen -W '--replace --check --diff -i --style --update-year --year --exact-year --holder --old --spdx --config --no-config --version --help --' -- "$cur")
            return
        fi
    fi
    # the header file, then the files to handle
    compopt -o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(compgen -f -- "$cur")
} &&
    complete -F _quillmark_pre_commit quillmark-pre-commit
