# What every script here shares; sourced by each. The words it is given:
# -h or --help prints the script's opening comment (its usage) and ends with
# status 0; a word the script does not take is named on standard error, with
# that usage, and ends it with status 2 before anything runs. Besides: how
# many build jobs run at once, the version, and copying the tree.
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

# Build jobs at once: JOBS, or one per processor.
JOBS=${JOBS:-$(nproc 2>/dev/null || echo 2)}

project_version() { # from the top of the tree: CMakeLists.txt holds it
    sed -n 's/^project(vimmor VERSION \([^ )]*\).*/\1/p' CMakeLists.txt
}

copy_tree() { # into this directory: what git tracks or would track, edits included; nothing built or ignored
    git ls-files -z --cached --others --exclude-standard |
        tar --null --files-from=- --ignore-failed-read -cf - | tar -xf - -C "$1"
}
