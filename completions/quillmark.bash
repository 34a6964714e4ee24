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

# _quillmark_dequote WORD [keep-tilde]: WORD as the shell would pass it to the
# program: quotes and backslashes removed and, unless keep-tilde is given, a
# leading ~ or ~user expanded. Nothing is evaluated.
_quillmark_dequote()
{
    local in=$1 out='' quote='' c i
    for ((i = 0; i < ${#in}; i++)); do
        c=${in:i:1}
        if [[ $quote == "'" ]]; then
            if [[ $c == "'" ]]; then quote=''; else out+=$c; fi
        elif [[ $quote == '"' ]]; then
            if [[ $c == '"' ]]; then
                quote=''
            elif [[ $c == '\' && ${in:i+1:1} == [\$\`\"\\] ]]; then
                out+=${in:i+1:1}
                ((i++))
            else
                out+=$c
            fi
        else
            case $c in
                "'" | '"') quote=$c ;;
                '\')
                    out+=${in:i+1:1}
                    ((i++))
                    ;;
                *) out+=$c ;;
            esac
        fi
    done
    if [[ -z ${2-} && $in =~ ^~([A-Za-z0-9._-]*)(/.*)?$ ]]; then
        local home
        if [[ -z ${BASH_REMATCH[1]} ]]; then
            home=$HOME
        else
            home=$(getent passwd "${BASH_REMATCH[1]}" 2>/dev/null | cut -d: -f6)
        fi
        [[ -n $home ]] && out=$home${out#"~${BASH_REMATCH[1]}"}
    fi
    printf '%s' "$out"
}

# _quillmark_files PREFIX WORD: file names completing WORD, each after PREFIX.
_quillmark_files()
{
    local prefix=$1 word
    word=$(_quillmark_dequote "$2" keep-tilde)
    compopt -o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(compgen -f -- "$word")
    ((${#COMPREPLY[@]})) && COMPREPLY=("${COMPREPLY[@]/#/$prefix}")
}

_quillmark()
{
    # The words up to the cursor as quillmark gets them. bash splits
    # "-i=value" into "-i", "=" and "value" when "=" is a word break (the
    # default); they are joined again here.
    local -a words=()
    local i n=-1 piece
    for ((i = 0; i <= COMP_CWORD; i++)); do
        piece=${COMP_WORDS[i]}
        if ((n > 0)) && [[ ${words[n]} == -* ]] &&
            { [[ $piece == = && ${words[n]} != *=* ]] || [[ ${words[n]} == *= ]]; }; then
            words[n]+=$piece
        else
            words[++n]=$piece
        fi
    done
    local cur=${words[n]} prev=${words[n - 1]-}

    # Walk the words before the cursor as quillmark's parser does.
    local word optsdone=0 npos=0 root='' given=' '
    for ((i = 1; i < n; i++)); do
        word=${words[i]}
        if ((optsdone)); then
            ((npos++))
            ((npos == 2)) && root=$(_quillmark_dequote "$word")
            ((npos >= 3)) && given+="$(_quillmark_dequote "$word") "
            continue
        fi
        case $word in
            --) optsdone=1 ;;
            -i | --i) ((i++)) ;; # the value is the next word
            -?*) ;;
            *)
                optsdone=1
                npos=1
                ;;
        esac
    done

    if ((!optsdone)); then
        # A comma separated list of paths: complete its last item. What is
        # replied replaces only the part of the word after a word break, so
        # "-i=" stays in front only when "=" is no break.
        local listing=0 value=$cur head=''
        case $cur in
            -i=* | --i=*)
                listing=1
                value=${cur#*=}
                [[ $COMP_WORDBREAKS == *=* ]] || head=${cur%%=*}=
                ;;
            *) [[ $prev == -i || $prev == --i ]] && listing=1 ;;
        esac
        if ((listing)); then
            [[ $value == *,* ]] && head+=${value%,*},
            _quillmark_files "$head" "${value##*,}"
            compopt -o nospace 2>/dev/null
            return
        fi
        if [[ $cur == -* ]]; then
            mapfile -t COMPREPLY < <(compgen -W '-a -r -v -i -version -h --' -- "$cur")
            return
        fi
    fi

    case $((npos + 1)) in
        1 | 2)
            # the header file, then the root of the tree (a directory or a file)
            _quillmark_files '' "$cur"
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
