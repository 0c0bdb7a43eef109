#!/bin/bash
# Stand-in for /usr/libexec/java_home, the system's Java locator. It finds the JDK bundles in
# /Library/Java/JavaVirtualMachines and ~/Library/Java/JavaVirtualMachines whose Contents/Info.plist
# is an XML property list naming JavaVM → JVMVersion; a bundle with a binary or no property list
# is missed, as the real locator misses bundles it cannot read. Newest first.
#   java_home -V   the listing on standard error, the newest home on standard output
#   java_home      the newest home on standard output

# The <string> value that follows <key>$2</key> in the XML property list $1.
plist_string() {
    sed -n "/<key>$2<\/key>/{n;s/.*<string>\(.*\)<\/string>.*/\1/p;q;}" "$1"
}

# A sort key of zero-padded numbers for a Java version (1.8.0_392 counts as 8.0.392).
version_key() {
    awk -v version="$1" 'BEGIN {
        n = split(version, part, /[^0-9]+/)
        first = 1
        if (part[1] == "1" && n > 1) first = 2
        key = ""
        for (i = first; i < first + 4; i++) key = key sprintf("%06d", part[i] + 0)
        print key
    }'
}

architecture=$(uname -m)
[ "$architecture" = aarch64 ] && architecture=arm64

# One line per JDK, fields separated by the unit separator (an empty vendor stays a field): key,
# version, vendor, name, home; newest first.
sep=$'\037'
jdks() {
    local bundle plist version
    for bundle in /Library/Java/JavaVirtualMachines/*/ "$HOME"/Library/Java/JavaVirtualMachines/*/; do
        plist="${bundle}Contents/Info.plist"
        if [ ! -f "$plist" ] || [ "$(head -c 5 "$plist")" != "<?xml" ]; then continue; fi
        version=$(plist_string "$plist" JVMVersion)
        [ -n "$version" ] || continue
        printf "%s$sep%s$sep%s$sep%s$sep%s\n" "$(version_key "$version")" "$version" \
            "$(plist_string "$plist" JVMVendor)" "$(plist_string "$plist" CFBundleName)" \
            "${bundle%/}/Contents/Home"
    done | sort -r -t "$sep" -k1,1
}

listing=$(jdks)

case "${1-}" in
-V)
    if [ -z "$listing" ]; then
        echo "Unable to find any JVMs matching version \"(null)\"." >&2
        echo "No Java runtime present, try --request to install." >&2
        exit 1
    fi
    echo "Matching Java Virtual Machines ($(printf '%s\n' "$listing" | wc -l | tr -d ' ')):" >&2
    while IFS=$sep read -r _ version vendor name home; do
        printf '    %s (%s) "%s" - "%s" %s\n' "$version" "$architecture" "$vendor" "$name" "$home" >&2
    done <<<"$listing"
    echo >&2
    printf '%s\n' "$listing" | head -n 1 | cut -d "$sep" -f 5
    ;;
"")
    if [ -z "$listing" ]; then
        echo "The operation couldn’t be completed. Unable to locate a Java Runtime." >&2
        echo "Please visit http://www.java.com for information on installing Java." >&2
        exit 1
    fi
    printf '%s\n' "$listing" | head -n 1 | cut -d "$sep" -f 5
    ;;
*)
    echo "Usage: java_home [-V]" >&2
    exit 2
    ;;
esac
