# What every script here does with the words it is given; sourced by each.
# -h or --help prints the script's opening comment (its usage) and ends with
# status 0; a word the script does not take is named on standard error, with
# that usage, and ends it with status 2 before anything runs.
script_name=${0##*/}

show_usage() {
    awk 'NR > 1 && !/^#/ { exit } NR > 1 { sub(/^# ?/, ""); print }' "$0"
}

refuse_word() { # what was wrong
    echo "$script_name: $1" >&2
    show_usage >&2
    exit 2
}

asks_help() { # the words
    for word in "$@"; do
        case $word in -h | --help)
            show_usage
            exit 0
            ;;
        esac
    done
}

takes_no_words() { # the words
    asks_help "$@"
    [ $# -eq 0 ] || refuse_word "takes no arguments: $1"
}
