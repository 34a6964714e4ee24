# bash completion for quillmark-check                    -*- shell-script -*-
#
# quillmark-check [--format text|json|github] [-i path1,...] [--style TYPE=STYLE]... [--all-types] [--git [--recurse-submodules] | --files-from FILE [-z]] [--exact-year | --year YYYY | --update-year] [--holder NAME]... [--old FILE]... [--spdx ID] [--config FILE | --no-config] license-header-path src-path extensions...
#
# Options come first, with one dash or two: the first argument that is not one,
# or "--", ends them.

_quillmark_check()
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

    local i word optsdone=0 npos=0 root='' given=' '
    for ((i = 1; i < cword; i++)); do
        word=${words[i]}
        if ((optsdone)); then
            ((npos++))
            ((npos == 2)) && root=$word
            ((npos >= 3)) && given+="$word "
            continue
        fi
        case $word in
            --) optsdone=1 ;;
            -i | --i | -format | --format | -style | --style | -files-from | --files-from | -year | --year | -config | --config) ((i++)) ;;
            -holder | --holder | -old | --old | -spdx | --spdx) ((i++)) ;;
            -?*) ;;
            *)
                optsdone=1
                npos=1
                ;;
        esac
    done

    if ((!optsdone)); then
        case $prev in
            -format | --format)
                mapfile -t COMPREPLY < <(compgen -W 'text json github' -- "$cur")
                return
                ;;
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
            -files-from | --files-from | -config | --config)
                compopt -o filenames 2>/dev/null
                mapfile -t COMPREPLY < <(compgen -f -- "$cur")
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
        esac
        if [[ $cur == --format=* ]]; then
            mapfile -t COMPREPLY < <(compgen -P --format= -W 'text json github' -- "${cur#--format=}")
            return
        fi
        if [[ $cur == -* ]]; then
            mapfile -t COMPREPLY < <(compgen -W '--format -i --style --all-types --git --recurse-submodules --files-from -z --exact-year --year --update-year --holder --old --spdx --config --no-config --version --help --' -- "$cur")
            return
        fi
    fi

    case $((npos + 1)) in
        1 | 2)
            compopt -o filenames 2>/dev/null
            mapfile -t COMPREPLY < <(compgen -f -- "$cur")
            ;;
        *)
            # Extensions found in the tree, without the dot; a shallow look.
            local ext
            COMPREPLY=()
            [[ -d $root ]] || return
            while IFS= read -r ext; do
                [[ $given == *" $ext "* ]] && continue
                [[ $ext == "$cur"* ]] && COMPREPLY+=("$ext")
            done < <(find "$root" -maxdepth 3 -type f -name '*.?*' 2>/dev/null |
                head -n 5000 | sed 's/.*\.//' | LC_ALL=C sort -u)
            ;;
    esac
} &&
    complete -F _quillmark_check quillmark-check
