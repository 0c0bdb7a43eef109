#!/bin/bash
# Stand-in for the java of one JDK bundle: answers -version with the text its vendor's build prints.
version_text() {
    cat <<'FAKEMAC_VERSION_TEXT'
@VERSION_TEXT@
FAKEMAC_VERSION_TEXT
}
for argument in "$@"; do
    if [ "$argument" = -version ]; then
        version_text >&2
        exit 0
    fi
done
echo "Usage: java [options] <mainclass> [args...]" >&2
exit 1
