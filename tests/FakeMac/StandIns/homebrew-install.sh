#!/bin/bash
# Stand-in for Homebrew's official install script, as the fake Mac's curl serves it. Like the real
# script it refuses to run unattended without NONINTERACTIVE=1, asks for sudo access through the
# askpass helper in SUDO_ASKPASS (the password dialog), then installs brew into /opt/homebrew/bin
# and tells how to add it to the PATH. Each run records NONINTERACTIVE, SUDO_ASKPASS and its pid.
. /fakemac/standin-lib.sh

record=$(fakemac_record homebrew-install)
fakemac_field "$record" NONINTERACTIVE "${NONINTERACTIVE-}"
fakemac_field "$record" SUDO_ASKPASS "${SUDO_ASKPASS-}"
fakemac_field "$record" pid "$$"

abort() {
    printf 'Error: %s\n' "$1" >&2
    exit 1
}

prefix=/opt/homebrew
if [ "${NONINTERACTIVE-}" != 1 ] && [ ! -t 0 ]; then
    abort "Running in non-interactive mode because \`stdin\` is not a TTY."
fi
sudo=(/usr/bin/sudo)
[ -n "${SUDO_ASKPASS-}" ] && sudo+=(-A)

echo "==> Checking for \`sudo\` access (which may request your password)..."
echo "==> This script will install:"
echo "$prefix/bin/brew"
echo "==> The following new directories will be created:"
echo "$prefix/bin"
# The stand-in sudo keeps no credentials: one privileged step, so one password dialog.
echo "==> /usr/bin/sudo /bin/mkdir -p $prefix/bin"
if ! "${sudo[@]}" /bin/mkdir -p "$prefix/bin"; then
    abort "Need sudo access on macOS (e.g. the user ${USER:-tester} needs to be an Administrator)!"
fi
echo "==> Downloading and installing Homebrew..."
install -m 0755 "$FAKEMAC/homebrew/brew" "$prefix/bin/brew" || abort "Failed to install brew"
echo "==> Installation successful!"
echo
echo "==> Next steps:"
echo "- Run these commands in your terminal to add Homebrew to your PATH:"
echo "    echo >> $HOME/.zprofile"
echo "    echo 'eval \"\$($prefix/bin/brew shellenv)\"' >> $HOME/.zprofile"
echo "    eval \"\$($prefix/bin/brew shellenv)\""
