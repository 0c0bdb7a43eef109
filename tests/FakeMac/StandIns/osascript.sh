#!/bin/bash
# Stand-in for /usr/bin/osascript. It knows exactly the two programs this system builds, and
# refuses anything else with a syntax error, the way a statement the real tool cannot compile
# fails:
#
#   do shell script "<command>" with administrator privileges with prompt "<prompt>"
#
#   display dialog "<prompt>" default answer "" with hidden answer with title "<title>" with icon caution
#   return text returned of result
#
# The program comes from the -e arguments (joined by line feeds) or, without arguments, from
# standard input. What the user does in the dialog is set in /fakemac/control/osascript:
#   answer      types /fakemac/control/osascript-answer (default "fakemac-password") and presses OK;
#               for the administrator statement, the command then runs as root
#   cancel      presses Cancel: "User canceled. (-128)"
#   fail        the statement fails with /fakemac/control/osascript-failure
#   stay-open   the dialog stays on screen until the process is stopped
# Each call records: program, kind (admin, dialog or unknown), command, prompt, title, pid, and
# for stay-open dialog-pid and then dialog-open once the dialog is up.
. /fakemac/standin-lib.sh

record=$(fakemac_record osascript)
fakemac_field "$record" pid "$$"

program=""
if [ $# -eq 0 ]; then
    program=$(cat)
fi
while [ $# -gt 0 ]; do
    if [ "$1" = -e ] && [ $# -ge 2 ]; then
        program+="${program:+$'\n'}$2"
        shift 2
    else
        echo "usage: osascript [-e statement]... [programfile]" >&2
        exit 1
    fi
done
fakemac_field "$record" program "$program"

pos=0
literal=""

# Consumes the fixed text $1 at $pos.
expect() {
    [ "${program:pos:${#1}}" = "$1" ] || return 1
    pos=$((pos + ${#1}))
}

# Consumes the AppleScript string literal at $pos into $literal.
read_literal() {
    [ "${program:pos:1}" = '"' ] || return 1
    literal=""
    pos=$((pos + 1))
    while [ "$pos" -lt "${#program}" ]; do
        local c="${program:pos:1}"
        if [ "$c" = '"' ]; then
            pos=$((pos + 1))
            return 0
        elif [ "$c" = '\' ]; then
            case "${program:pos+1:1}" in
            '\' | '"') literal+="${program:pos+1:1}" ;;
            n) literal+=$'\n' ;;
            t) literal+=$'\t' ;;
            r) literal+=$'\r' ;;
            *) return 1 ;;
            esac
            pos=$((pos + 2))
        else
            literal+="$c"
            pos=$((pos + 1))
        fi
    done
    return 1
}

kind=unknown
shell_command="" prompt="" title=""
if expect 'do shell script ' && read_literal && shell_command=$literal \
    && expect ' with administrator privileges with prompt ' && read_literal && prompt=$literal \
    && [ "$pos" -eq "${#program}" ]; then
    kind=admin
else
    pos=0
    if expect 'display dialog ' && read_literal && prompt=$literal \
        && expect ' default answer "" with hidden answer with title ' && read_literal \
        && title=$literal && expect $' with icon caution\nreturn text returned of result' \
        && [ "$pos" -eq "${#program}" ]; then
        kind=dialog
    fi
fi
fakemac_field "$record" kind "$kind"
fakemac_field "$record" command "$shell_command"
fakemac_field "$record" prompt "$prompt"
fakemac_field "$record" title "$title"

if [ "$kind" = unknown ]; then
    echo "0:${#program}: syntax error: Expected end of line but found unknown token. (-2741)" >&2
    exit 1
fi

case "$(fakemac_setting osascript answer)" in
cancel)
    echo "0:${#program}: execution error: User canceled. (-128)" >&2
    exit 1
    ;;
fail)
    echo "0:${#program}: execution error: $(fakemac_setting osascript-failure 'An error of type -10810 has occurred. (-10810)')" >&2
    exit 1
    ;;
stay-open)
    sleep 600 &
    fakemac_field "$record" dialog-pid "$!"
    fakemac_field "$record" dialog-open 1
    wait
    exit 1
    ;;
esac

if [ "$kind" = dialog ]; then
    printf '%s\n' "$(fakemac_setting osascript-answer fakemac-password)"
    exit 0
fi

# The administrator's command runs as root in /bin/sh with the system's default PATH; its output
# is the statement's result, and a failure becomes an execution error with its status.
output=$(mktemp)
errors=$(mktemp)
FAKEMAC_PRIVILEGED=1 PATH=/usr/bin:/bin:/usr/sbin:/sbin /bin/sh -c "$shell_command" >"$output" 2>"$errors"
status=$?
if [ "$status" -eq 0 ]; then
    cat "$output"
    rm -f "$output" "$errors"
    exit 0
fi
message=$(cat "$errors")
[ -n "$message" ] || message=$(cat "$output")
rm -f "$output" "$errors"
echo "0:${#program}: execution error: $message ($status)" >&2
exit 1
