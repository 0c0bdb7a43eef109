#!/bin/bash
# Stand-in for /usr/sbin/installer, called as "installer -pkg <package> -target /". A package here
# is a tar archive of one JDK bundle, which is installed into /Library/Java/JavaVirtualMachines.
# Like the real tool it needs administrator rights: it runs only under the administrator
# statement of osascript or under sudo (both set FAKEMAC_PRIVILEGED). Each call records argv
# (NUL-separated) and, after a successful install, the installed bundle's name.
. /fakemac/standin-lib.sh

record=$(fakemac_record installer)
printf '%s\0' "$@" >"$record/argv"

if [ $# -ne 4 ] || [ "$1" != -pkg ] || [ "$3" != -target ]; then
    echo "Usage: installer [-pkg <pathToPackage>] [-target <[DomainKey|MountPoint]>]" >&2
    exit 1
fi
package=$2
if [ "$4" != / ]; then
    echo "installer: Error - The target volume “$4” is not valid." >&2
    exit 1
fi
if [ "${FAKEMAC_PRIVILEGED:-}" != 1 ]; then
    echo "installer: Must be run as root to install this package." >&2
    exit 1
fi

invalid() {
    echo "installer: Error - the package path specified was invalid: '$package'." >&2
    exit 1
}
[ -f "$package" ] || invalid
entries=$(tar -tf "$package" 2>/dev/null) || invalid
bundle=${entries%%/*}
case "$bundle" in
*.jdk) ;;
*) invalid ;;
esac
# Everything in the archive must lie inside that one bundle.
while IFS= read -r entry; do
    case "$entry" in
    "$bundle" | "$bundle"/*) ;;
    *) invalid ;;
    esac
    case "/$entry/" in
    */../*) invalid ;;
    esac
done <<<"$entries"

echo "installer: Package name is ${bundle%.jdk}"
echo "installer: Installing at base path /"
target=/Library/Java/JavaVirtualMachines
mkdir -p "$target"
rm -rf "${target:?}/$bundle"
if ! tar -xf "$package" -C "$target"; then
    echo "installer: The install failed. (The Installer encountered an error that caused the installation to fail.)" >&2
    exit 1
fi
fakemac_field "$record" installed "$bundle"
echo "installer: The install was successful."
