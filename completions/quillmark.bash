# bash completion for quillmark                          -*- shell-script -*-
#
# quillmark [-a] [-r] [-v] [-i path1,...] license-header-path src-path extensions...
#
# Options come first: quillmark stops reading options at the first argument
# that is not one, or at "--", so the completion does the same.

_quillmark_extensions()
{
    # Extensions found in the source tree, without the dot; a shallow look, so
    # that completing in a large tree stays quick.
    local root=$1
    [[ -d $root ]] || return
    find "$root" -maxdepth 3 -type f -name '*.?*' 2>/dev/null |
        head -n 5000 | sed 's/.*\.//' | LC_ALL=C sort -u
}

_quillmark()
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

    # Walk the words before the cursor as quillmark's parser does.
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
            -i | --i) ((i++)) ;;  # the value is the next word
            -?*) ;;
            *)
                optsdone=1
                npos=1
                ;;
        esac
    done

    if ((!optsdone)); then
        case $prev in
            -i | --i)
                # A comma separated list of paths: complete its last item.
                local head=''
                [[ $cur == *,* ]] && head=${cur%,*},
                compopt -o filenames -o nospace 2>/dev/null
                mapfile -t COMPREPLY < <(compgen -f -- "${cur##*,}")
                COMPREPLY=("${COMPREPLY[@]/#/$head}")
                return
                ;;
        esac
        if [[ $cur == -* ]]; then
            mapfile -t COMPREPLY < <(compgen -W '-a -r -v -i -version -h --' -- "$cur")
            return
        fi
    fi

    case $((npos + 1)) in
        1 | 2)
            # the header file, then the root of the tree (a directory or a file)
            compopt -o filenames 2>/dev/null
            mapfile -t COMPREPLY < <(compgen -f -- "$cur")
            ;;
        *)
            local ext
            COMPREPLY=()
            while IFS= read -r ext; do
                [[ $given == *" $ext "* ]] && continue
                [[ $ext == "$cur"* ]] && COMPREPLY+=("$ext")
            done < <(_quillmark_extensions "$root")
            ;;
    esac
} &&
    complete -F _quillmark quillmark
