#!/bin/bash
# Stand-in for Homebrew's brew, for "install --cask <cask>", "reinstall --cask <cask>" and
# "shellenv". A package cask is /fakemac/casks/<cask>.pkg (a tar archive of one JDK bundle),
# installed the way Homebrew installs a package cask: the system installer run through sudo. An
# application cask is the folder /fakemac/casks/<cask>/ holding its .app bundles, which Homebrew
# moves into /Applications without asking for a password. What "install" does is set in
# /fakemac/control/brew-install:
#   installs            installs the cask through "sudo" found on PATH (default)
#   already-installed   says the cask is installed and not upgraded, and changes nothing
#   needs-terminal      runs /usr/bin/sudo by its full path, which bypasses any wrapper on PATH
#   keeps-running       starts the download and never ends until it is stopped
# "reinstall" always installs. Each call but "shellenv" records argv (NUL-separated), the
# SUDO_ASKPASS and PATH it was given, the sudo that PATH finds and its pid; a download that keeps
# running records download-pid once it has started.
. /fakemac/standin-lib.sh

# Run by every login shell once ~/.zprofile evaluates it; not recorded.
if [ "${1-}" = shellenv ] && [ $# -eq 1 ]; then
    prefix=$(cd "$(dirname "$0")/.." && pwd)
    echo "export HOMEBREW_PREFIX=\"$prefix\";"
    echo "export HOMEBREW_CELLAR=\"$prefix/Cellar\";"
    echo "export HOMEBREW_REPOSITORY=\"$prefix\";"
    echo "export PATH=\"$prefix/bin:$prefix/sbin\${PATH+:\$PATH}\";"
    echo "export INFOPATH=\"$prefix/share/info:\${INFOPATH:-}\";"
    exit 0
fi

record=$(fakemac_record brew)
printf '%s\0' "$@" >"$record/argv"
fakemac_field "$record" SUDO_ASKPASS "${SUDO_ASKPASS-}"
fakemac_field "$record" PATH "${PATH-}"
fakemac_field "$record" sudo "$(command -v sudo)"
fakemac_field "$record" pid "$$"

if [ $# -ne 3 ] || [ "$2" != --cask ]; then
    echo "Error: Invalid usage: this brew knows only \`brew install|reinstall --cask <cask>\`." >&2
    exit 1
fi
verb=$1 cask=$3
package="$FAKEMAC/casks/$cask.pkg"
apps="$FAKEMAC/casks/$cask"
if [ ! -f "$package" ] && [ ! -d "$apps" ]; then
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

# Moves the cask's applications into /Applications, as Homebrew's app artifact does.
install_apps() {
    echo "==> Installing Cask $cask"
    local app name
    for app in "$apps"/*.app; do
        name=${app##*/}
        echo "==> Moving App '$name' to '/Applications/$name'"
        rm -rf "/Applications/$name"
        cp -R "$app" "/Applications/$name" || exit 1
    done
    echo "🍺  $cask was successfully installed!"
}

install_cask() {
    if [ -d "$apps" ]; then
        install_apps
    else
        install_package "$1"
    fi
}

case "$verb" in
install)
    echo "==> Downloading https://formulae.brew.sh/api/cask.jws.json"
    case "$(fakemac_setting brew-install installs)" in
    already-installed)
        echo "Warning: Not upgrading $cask, the latest version is already installed"
        ;;
    needs-terminal)
        install_cask /usr/bin/sudo
        ;;
    keeps-running)
        echo "==> Downloading the $cask package"
        sleep 600 &
        fakemac_field "$record" download-pid "$!"
        wait
        exit 1
        ;;
    *)
        install_cask sudo
        ;;
    esac
    ;;
reinstall)
    echo "==> Uninstalling Cask $cask"
    install_cask sudo
    ;;
*)
    echo "Error: Unknown command: $verb" >&2
    exit 1
    ;;
esac
