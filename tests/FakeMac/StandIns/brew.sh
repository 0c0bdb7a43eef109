#!/bin/bash
# Stand-in for Homebrew's brew, for "install --cask <cask>" and "reinstall --cask <cask>". A cask's
# package is /fakemac/casks/<cask>.pkg (a tar archive of one JDK bundle), installed the way
# Homebrew installs a package cask: the system installer run through sudo. What "install" does is
# set in /fakemac/control/brew-install:
#   installs            installs the cask through "sudo" found on PATH (default)
#   already-installed   says the cask is installed and not upgraded, and changes nothing
#   needs-terminal      runs /usr/bin/sudo by its full path, which bypasses any wrapper on PATH
# "reinstall" always installs. Each call records argv (NUL-separated), the SUDO_ASKPASS and PATH
# it was given, and the sudo that PATH finds.
. /fakemac/standin-lib.sh

record=$(fakemac_record brew)
printf '%s\0' "$@" >"$record/argv"
fakemac_field "$record" SUDO_ASKPASS "${SUDO_ASKPASS-}"
fakemac_field "$record" PATH "${PATH-}"
fakemac_field "$record" sudo "$(command -v sudo)"

if [ $# -ne 3 ] || [ "$2" != --cask ]; then
    echo "Error: Invalid usage: this brew knows only \`brew install|reinstall --cask <cask>\`." >&2
    exit 1
fi
verb=$1 cask=$3
package="$FAKEMAC/casks/$cask.pkg"
if [ ! -f "$package" ]; then
    echo "Error: Cask '$cask' is unavailable: No Cask with this name exists." >&2
    exit 1
fi

# Installs the package through the given sudo, as Homebrew's pkg artifact does.
install_package() {
    local sudo=$1
    echo "==> Installing Cask $cask"
    echo "==> Running installer for $cask with sudo; the password may be necessary."
    local output status
    output=$("$sudo" -u root -E "LOGNAME=${USER:-tester}" "USER=${USER:-tester}" \
        /usr/sbin/installer -pkg "$package" -target / 2>&1)
    status=$?
    if [ "$status" -ne 0 ]; then
        echo "Error: Failure while executing; \`$sudo -u root -E LOGNAME=${USER:-tester} USER=${USER:-tester} /usr/sbin/installer -pkg $package -target /\` exited with $status. Here's the output:" >&2
        printf '%s\n' "$output" >&2
        exit 1
    fi
    printf '%s\n' "$output"
    echo "🍺  $cask was successfully installed!"
}

case "$verb" in
install)
    echo "==> Downloading https://formulae.brew.sh/api/cask.jws.json"
    case "$(fakemac_setting brew-install installs)" in
    already-installed)
        echo "Warning: Not upgrading $cask, the latest version is already installed"
        ;;
    needs-terminal)
        install_package /usr/bin/sudo
        ;;
    *)
        install_package sudo
        ;;
    esac
    ;;
reinstall)
    echo "==> Uninstalling Cask $cask"
    install_package sudo
    ;;
*)
    echo "Error: Unknown command: $verb" >&2
    exit 1
    ;;
esac
