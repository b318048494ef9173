# Prints the matches that zsh's completion system offers for a command line, one per line (a
# match may come twice: with and without its description), from an interactive zsh on a
# pseudo-terminal, where a completion function runs as it does for a user:
#   zsh -f complete-zsh.zsh FOLDER-OF-_zbprefs 'zbprefs get '
# Each match is printed as compadd receives it; the line ends when completion has run.
zmodload zsh/zpty || exit 2
zpty completing zsh -f -i || exit 2
zpty -w completing 'stty -echo'
zpty -w completing "PS1=''; RPS1=''; fpath=(${(q)1} \$fpath); autoload -Uz compinit; compinit -u -D"
# The markers are written split so that no echo of these lines can be taken for them.
zpty -w completing 'compadd() { local -a matches; builtin compadd -O matches "$@";'\
' (( $#matches )) && print -rl -- "<mat""ch>"${^matches}; builtin compadd "$@"; }'
zpty -w completing 'comppostfuncs=(completed); completed() { print -r -- "<comple""ted>"; exit }'
zpty -w completing 'zstyle ":completion:*" menu no'
zpty -wn completing "$2"$'\t'
local line
while zpty -r completing line; do
    [[ $line == *'<completed>'* ]] && break
    [[ $line == *'<match>'* ]] && print -r -- "${${line#*<match>}%%$'\r'*}"
done
zpty -d completing
