# Prints the words that a bash completion offers for a command line, one per line, as bash
# itself would ask for them at the end of the line:
#   bash complete-bash.bash COMPLETION-FILE 'zbprefs get '
source /usr/share/bash-completion/bash_completion || exit 2
source "$1" || exit 2
COMP_LINE=$2
COMP_POINT=${#COMP_LINE}
read -ra COMP_WORDS <<<"$COMP_LINE"
[[ $COMP_LINE == *' ' ]] && COMP_WORDS+=("")
COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
complete_function=$(complete -p "${COMP_WORDS[0]}" | sed -n 's/.*-F \([^ ]*\).*/\1/p')
[[ -n $complete_function ]] || exit 2
"$complete_function" "${COMP_WORDS[0]}" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
printf '%s\n' "${COMPREPLY[@]}"
