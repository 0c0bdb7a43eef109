#!/bin/bash
# Stand-in for curl on a Mac without a network: it serves one address only, Homebrew's install
# script (the address in /fakemac/control/homebrew-script-url), from /fakemac/homebrew/install.sh;
# any other host cannot be resolved. It takes the options the Homebrew installer passes: -f, -s,
# -S and -L (alone or together), --proto, --tlsv1.2 and -o <file>. Each call records argv
# (NUL-separated).
. /fakemac/standin-lib.sh

record=$(fakemac_record curl)
printf '%s\0' "$@" >"$record/argv"

output="" url="" protocols=""
while [ $# -gt 0 ]; do
    case "$1" in
    -o | --output)
        output=${2-}
        shift 2
        ;;
    --proto)
        protocols=${2-}
        shift 2
        ;;
    --tlsv1.2 | --fail | --silent | --show-error | --location) shift ;;
    -[fsSL] | -[fsSL][fsSL] | -[fsSL][fsSL][fsSL] | -[fsSL][fsSL][fsSL][fsSL]) shift ;;
    -*)
        echo "curl: option $1: is unknown" >&2
        echo "curl: try 'curl --help' or 'curl --manual' for more information" >&2
        exit 2
        ;;
    *)
        url=$1
        shift
        ;;
    esac
done
if [ -z "$url" ]; then
    echo "curl: no URL specified" >&2
    exit 2
fi
scheme=${url%%://*}
if [ "$protocols" = "=https" ] && [ "$scheme" != https ]; then
    echo "curl: (1) Protocol \"$scheme\" disabled" >&2
    exit 1
fi
if [ "$url" != "$(fakemac_setting homebrew-script-url '')" ] || [ ! -f "$FAKEMAC/homebrew/install.sh" ]; then
    host=${url#*://}
    echo "curl: (6) Could not resolve host: ${host%%/*}" >&2
    exit 6
fi
if [ -n "$output" ]; then
    cp "$FAKEMAC/homebrew/install.sh" "$output" || exit 23
else
    cat "$FAKEMAC/homebrew/install.sh"
fi
