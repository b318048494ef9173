# fish completion for zbprefs: the commands, each command's options, the keys of the store and a
# key's names, as `zbprefs list` prints them.

set -l commands get set delete reset list which export import lint watch

# The arguments given after the command, its options and their values left out.
function __zbprefs_arguments
    set -l words (commandline -opc)
    set -l command $words[2]
    set -l arguments
    set -l skip 0
    for word in $words[3..-1]
        if test $skip -eq 1
            set skip 0
        else if contains -- $word --folder --subkey; or begin
                test "$command" = set; and test "$word" = --binary
            end
            set skip 1
        else if string match -q -- '-*' $word
        else
            set -a arguments $word
        end
    end
    # printf with no words would print one empty line
    if set -q arguments[1]
        printf '%s\n' $arguments
    end
end

# Whether the word being completed is the command's argument number $argv[1] (from 1).
function __zbprefs_argument
    test (count (__zbprefs_arguments)) -eq (math $argv[1] - 1)
end

# The keys of every place (`zbprefs list` prints the place and the key).
function __zbprefs_keys
    zbprefs list 2>/dev/null | awk '{ print $2 }' | sort -u
end

# The names of the key given as the first argument (a subkey's names are indented).
function __zbprefs_names
    set -l key (__zbprefs_arguments)[1]
    zbprefs list -- $key 2>/dev/null | awk '!/^ / { print $1 }'
end

complete -c zbprefs -f
complete -c zbprefs -n "not __fish_seen_subcommand_from $commands" -l help -d 'print the help'
complete -c zbprefs -n "not __fish_seen_subcommand_from $commands" -l version -d 'print the version'
complete -c zbprefs -n "not __fish_seen_subcommand_from $commands" -a get -d 'print the value that the search order finds'
complete -c zbprefs -n "not __fish_seen_subcommand_from $commands" -a set -d 'store a value in the user domain'
complete -c zbprefs -n "not __fish_seen_subcommand_from $commands" -a delete -d "store the empty text, or remove the key's file in one place"
complete -c zbprefs -n "not __fish_seen_subcommand_from $commands" -a reset -d "remove the user's value and print the value that answers then"
complete -c zbprefs -n "not __fish_seen_subcommand_from $commands" -a list -d "list every key, or a key's names with their kinds"
complete -c zbprefs -n "not __fish_seen_subcommand_from $commands" -a which -d 'show every place in the search order and which one answers'
complete -c zbprefs -n "not __fish_seen_subcommand_from $commands" -a export -d "print the key's file as an XML property list"
complete -c zbprefs -n "not __fish_seen_subcommand_from $commands" -a import -d "replace the key's file from a property list"
complete -c zbprefs -n "not __fish_seen_subcommand_from $commands" -a lint -d "check a key's files, a file or every key for problems"
complete -c zbprefs -n "not __fish_seen_subcommand_from $commands" -a watch -d "print each change of a value that a read sees, until interrupted"

# Options, command by command.
complete -c zbprefs -n "__fish_seen_subcommand_from $commands" -l help -d 'print the help'
complete -c zbprefs -n '__fish_seen_subcommand_from set delete export import' -l local -d 'the machine-wide (local) domain'
complete -c zbprefs -n '__fish_seen_subcommand_from get set delete export import watch' -l folder -x -a '(__fish_complete_directories)' -d 'the folder DIR instead'
complete -c zbprefs -n '__fish_seen_subcommand_from get set delete' -l subkey -x -d 'a value of a subkey'
complete -c zbprefs -n '__fish_seen_subcommand_from get' -l binary -d 'write the bytes of a binary value'
complete -c zbprefs -n '__fish_seen_subcommand_from set' -l binary -r -F -d 'store the bytes of FILE (- for standard input)'
complete -c zbprefs -n '__fish_seen_subcommand_from get' -l hex -d 'print the bytes as hexadecimal'
complete -c zbprefs -n '__fish_seen_subcommand_from get reset list which' -l json -d 'print a JSON document'
complete -c zbprefs -n '__fish_seen_subcommand_from watch' -l json -d 'one JSON object a line'
complete -c zbprefs -n '__fish_seen_subcommand_from watch' -l once -d 'end after the first change'

# Arguments: a key first, then a name of it (or a file).
complete -c zbprefs -n "__fish_seen_subcommand_from $commands; and __zbprefs_argument 1" -a '(__zbprefs_keys)'
complete -c zbprefs -n '__fish_seen_subcommand_from lint; and __zbprefs_argument 1' -F
complete -c zbprefs -n '__fish_seen_subcommand_from get set delete reset which watch; and __zbprefs_argument 2' -a '(__zbprefs_names)'
complete -c zbprefs -n '__fish_seen_subcommand_from import; and __zbprefs_argument 2' -F
