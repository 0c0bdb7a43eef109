#!/bin/bash
# Stand-in for /usr/bin/sudo on a Mac without a terminal (the application has none). With -A it
# asks for the password through the program named by SUDO_ASKPASS and checks it against
# /fakemac/control/sudo-password (default "fakemac-password"); without -A it cannot ask at all.
# Options -u, -E, -H, -k are accepted, then VAR=value assignments and the command. Each call
# records argv (NUL-separated), askpass (the helper it ran, if any) and, once allowed, command.
. /fakemac/standin-lib.sh

record=$(fakemac_record sudo)
printf '%s\0' "$@" >"$record/argv"

askpass=0
while [ $# -gt 0 ]; do
    case "$1" in
    -A) askpass=1 ;;
    -E | -H | -k) ;;
    -u) shift ;;
    --)
        shift
        break
        ;;
    -*)
        echo "sudo: unknown option -- ${1#-}" >&2
        exit 1
        ;;
    *) break ;;
    esac
    shift
done

if [ "$askpass" -ne 1 ]; then
    echo "sudo: a terminal is required to read the password; either use the -S option to read from standard input or configure an askpass helper" >&2
    echo "sudo: a password is required" >&2
    exit 1
fi
if [ -z "${SUDO_ASKPASS:-}" ]; then
    echo "sudo: no askpass program specified, try setting SUDO_ASKPASS" >&2
    exit 1
fi
fakemac_field "$record" askpass "$SUDO_ASKPASS"
if ! password=$("$SUDO_ASKPASS" "Password:"); then
    echo "sudo: no password was provided" >&2
    echo "sudo: a password is required" >&2
    exit 1
fi
if [ "$password" != "$(fakemac_setting sudo-password fakemac-password)" ]; then
    echo "Sorry, try again." >&2
    echo "sudo: 1 incorrect password attempt" >&2
    exit 1
fi

while [ $# -gt 0 ]; do
    case "$1" in
    [A-Za-z_]*=*) export "${1?}" ;;
    *) break ;;
    esac
    shift
done
if [ $# -eq 0 ]; then
    echo "usage: sudo -A [-E] [-u user] [VAR=value] command" >&2
    exit 1
fi
printf '%s\0' "$@" >"$record/command"
FAKEMAC_PRIVILEGED=1 exec "$@"
