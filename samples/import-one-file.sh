#!/bin/sh
# Imports one delivered booking file with moltrabeck and deals with the file
# by how the run ended, as the run journal tells it (exit_class):
#
#   done          delete the file
#   retry         keep it and run it again later, waiting longer each time
#   set_aside     move it to SET_ASIDE_DIR: it would fail again
#   not_imported  move it to NOT_IMPORTED_DIR: no file moltrabeck imports
#
# Usage (in moltrabeck's working directory, two levels below Files/):
#   import-one-file.sh FILE TYPE TERMINAL
# The settings file ../../Files/moltrabeck.cnf must set journal-dir; set
# JOURNAL to the journal in it. Needs jq.
set -u

JOURNAL=${JOURNAL:-/var/log/moltrabeck/moltrabeck-journal.jsonl}
SET_ASIDE_DIR=${SET_ASIDE_DIR:-../../failed}
NOT_IMPORTED_DIR=${NOT_IMPORTED_DIR:-../../unknown}
MOLTRABECK=${MOLTRABECK:-moltrabeck}
TRIES=${TRIES:-6}

if [ "$#" -ne 3 ]; then
    echo "usage: $0 FILE TYPE TERMINAL" >&2
    exit 2
fi
file=$1
type=$2
terminal=$3

# The class of the newest journal line of this file and terminal. Runs of
# other terminals append to the same journal at the same time, so the line
# is looked for, not taken from the end.
journal_class() {
    tail -n 1000 "$JOURNAL" 2>/dev/null |
        jq -r --arg file "$file" --arg terminal "$terminal" \
            'select(.file == $file and .terminal == $terminal and .check == false) | .exit_class' |
        tail -n 1
}

try=1
wait_seconds=60
while :; do
    "$MOLTRABECK" "$file" "$type" "$terminal"
    status=$?
    class=$(journal_class)
    if [ -z "$class" ]; then
        # No journal line (journal unwritable, or rotated in between): the
        # exit status alone. 0 is done; anything else is kept for a person.
        if [ "$status" -eq 0 ]; then class="done"; else class="set_aside"; fi
    fi
    case $class in
    done)
        rm -f -- "$file"
        exit 0
        ;;
    retry)
        if [ "$try" -ge "$TRIES" ]; then
            echo "$file: still failing after $try runs (exit status $status); set aside" >&2
            class=set_aside
        else
            sleep "$wait_seconds"
            try=$((try + 1))
            wait_seconds=$((wait_seconds * 2))
            continue
        fi
        ;;
    esac
    case $class in
    not_imported) target=$NOT_IMPORTED_DIR ;;
    *) target=$SET_ASIDE_DIR ;;
    esac
    mkdir -p -- "$target" && mv -- "$file" "$target/"
    exit 1
done
