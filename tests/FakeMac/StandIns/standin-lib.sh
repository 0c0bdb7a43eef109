# shellcheck shell=bash
# Shared by the fake Mac's stand-in tools; sourced, not run.
#
# Every call of a stand-in is recorded as a folder /fakemac/calls/<tool>/<n> (n = 1, 2, … in call
# order) holding one file per field, so that a test reads exactly what each tool was given,
# blanks, quotes and line feeds included. The tests steer the stand-ins through the files in
# /fakemac/control.

FAKEMAC=/fakemac

# Makes the record folder of this call and prints its path. mkdir is atomic, so two calls at once
# never share a number.
fakemac_record() {
    local folder="$FAKEMAC/calls/$1" n=1
    mkdir -p "$folder"
    while ! mkdir "$folder/$n" 2>/dev/null; do
        n=$((n + 1))
    done
    printf '%s\n' "$folder/$n"
}

# Writes one field of a record: fakemac_field <record> <name> <value>.
fakemac_field() {
    printf '%s' "$3" >"$1/$2"
}

# The text of a control file, or the default when the test wrote none.
fakemac_setting() {
    if [ -f "$FAKEMAC/control/$1" ]; then
        cat "$FAKEMAC/control/$1"
    else
        printf '%s' "$2"
    fi
}
