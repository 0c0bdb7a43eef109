# shellcheck shell=bash
# Stand-in for SDKMAN's init script, ~/.sdkman/bin/sdkman-init.sh, sourced by the user's zsh. What
# it reproduces of SDKMAN (sdkman-init.sh and the sdk functions it loads):
# - Each candidate with a "current" link exports <CANDIDATE>_HOME as that link
#   (JAVA_HOME=~/.sdkman/candidates/java/current) and puts its bin first on PATH.
# - Versions are folders of candidates/java, local versions links there to a JDK home; "current"
#   is a link to the default's name.
# - `sdk install java <version> [folder]` asks SDKMAN's candidates service whether <version> is an
#   identifier it offers for this platform (here: a folder /fakemac/sdkman/java/<version>, which a
#   test publishes). An offered one is downloaded and installed even when a folder is given; then,
#   unless it asks "Do you want java <version> to be set as default? (Y/n): " and reads an answer
#   other than an empty line, y or Y, it becomes the default. Any other version with a folder is a
#   local version ("Invalid path! Refusing to link java <version> to <folder>." when the folder
#   does not exist; a relative folder is taken from the working folder); without one it stops with
#   "Stop! java <version> is not available. Possible causes:". A version it has, a folder or a
#   link (even one to a JDK that is gone), gets a red "Stop! java <version> is already installed."
#   and status 0 (sdkman-install.sh), folder or not: nothing is linked, the default is unchanged.
#   Offline (/fakemac/control/sdkman-offline) only installed versions exist.
# - `sdk default java <version>` needs the folder candidates/java/<version>, else "Stop! Candidate
#   version is not installed."; it says "setting java <version> as the default version for all
#   shells." first, as SDKMAN's native default does.
# - `sdk list java` prints the table of the offered identifiers for this platform, installed ones
#   marked, the default with ">>>", versions that only this Mac has as "local only"; offline, the
#   installed versions only.
# - Its messages are coloured with terminal codes.
# Each call of sdk records argv (NUL-separated) as the tool "sdk".
export SDKMAN_DIR="${SDKMAN_DIR:-$HOME/.sdkman}"
export SDKMAN_CANDIDATES_DIR="$SDKMAN_DIR/candidates"
export SDKMAN_PLATFORM="darwinarm64"
for sdkman_candidate in $(ls "$SDKMAN_CANDIDATES_DIR" 2>/dev/null); do
    if [ -h "$SDKMAN_CANDIDATES_DIR/$sdkman_candidate/current" ] \
        || [ -d "$SDKMAN_CANDIDATES_DIR/$sdkman_candidate/current" ]; then
        export "$(printf '%s' "$sdkman_candidate" | tr '[:lower:]' '[:upper:]')_HOME=$SDKMAN_CANDIDATES_DIR/$sdkman_candidate/current"
        PATH="$SDKMAN_CANDIDATES_DIR/$sdkman_candidate/current/bin:$PATH"
    fi
done
unset sdkman_candidate
export PATH

__sdkman_echo() { printf '\033[1;%s%s\033[0m\n' "$1" "$2"; }
__sdkman_echo_red() { __sdkman_echo "31m" "$1"; }
__sdkman_echo_green() { __sdkman_echo "32m" "$1"; }
__sdkman_echo_yellow() { __sdkman_echo "33m" "$1"; }
__sdkman_echo_confirm() { printf '\033[1;33m%s\033[0m' "$1"; }

__sdkman_offered() { [ -d "/fakemac/sdkman/$1/$2" ]; }
__sdkman_online() { [ ! -f /fakemac/control/sdkman-offline ]; }

__sdkman_link_candidate_version() {
    if [ -h "$SDKMAN_CANDIDATES_DIR/$1/current" ] || [ -d "$SDKMAN_CANDIDATES_DIR/$1/current" ]; then
        rm -rf "$SDKMAN_CANDIDATES_DIR/$1/current"
    fi
    ln -s "$2" "$SDKMAN_CANDIDATES_DIR/$1/current"
}

__sdkman_determine_version() {
    local candidate="$1" version="$2" folder="$3"
    if ! __sdkman_online; then
        if [ -d "$SDKMAN_CANDIDATES_DIR/$candidate/$version" ]; then
            VERSION="$version"
            return 0
        fi
        __sdkman_echo_red "Stop! $candidate $version is not available while offline."
        return 1
    fi
    if __sdkman_offered "$candidate" "$version"; then VERSION_VALID=valid; else VERSION_VALID=invalid; fi
    if [ "$VERSION_VALID" = valid ] || [ -n "$folder" ] || [ -h "$SDKMAN_CANDIDATES_DIR/$candidate/$version" ] \
        || [ -d "$SDKMAN_CANDIDATES_DIR/$candidate/$version" ]; then
        VERSION="$version"
        return 0
    fi
    echo ""
    __sdkman_echo_red "Stop! $candidate $version is not available. Possible causes:"
    __sdkman_echo_red " * $version is an invalid version"
    __sdkman_echo_red " * $candidate binaries are incompatible with your platform"
    __sdkman_echo_red " * $candidate has not been released yet"
    echo ""
    __sdkman_echo_yellow "Tip: see all available versions for your platform:"
    echo ""
    __sdkman_echo_yellow "  \$ sdk list $candidate"
    return 1
}

__sdk_install() {
    local candidate="$1" version="$2" folder="$3" current USE
    __sdkman_determine_version "$candidate" "$version" "$folder" || return 1
    if [ -d "$SDKMAN_CANDIDATES_DIR/$candidate/$VERSION" ] || [ -h "$SDKMAN_CANDIDATES_DIR/$candidate/$VERSION" ]; then
        echo ""
        __sdkman_echo_red "Stop! $candidate $VERSION is already installed."
        return 0
    fi
    if [ "$VERSION_VALID" = valid ]; then
        current=$(readlink "$SDKMAN_CANDIDATES_DIR/$candidate/current" 2>/dev/null)
        echo ""
        echo "Downloading: $candidate $VERSION"
        echo ""
        echo "In progress..."
        echo ""
        __sdkman_echo_green "Installing: $candidate $VERSION"
        mkdir -p "$SDKMAN_CANDIDATES_DIR/$candidate"
        cp -R "/fakemac/sdkman/$candidate/$VERSION" "$SDKMAN_CANDIDATES_DIR/$candidate/$VERSION"
        __sdkman_echo_green "Done installing!"
        echo ""
        if [ "${sdkman_auto_answer-}" != true ] && [ -n "$current" ]; then
            __sdkman_echo_confirm "Do you want $candidate $VERSION to be set as default? (Y/n): "
            read USE
        fi
        if [ -z "$USE" ] || [ "$USE" = y ] || [ "$USE" = Y ]; then
            echo ""
            __sdkman_echo_green "Setting $candidate $VERSION as default."
            __sdkman_link_candidate_version "$candidate" "$VERSION"
        fi
        return 0
    fi
    if [ -n "$folder" ]; then
        if [ ${#VERSION} -gt 15 ]; then
            __sdkman_echo_red "Invalid version! $VERSION with length ${#VERSION} exceeds max of 15!"
            return 1
        fi
        mkdir -p "$SDKMAN_CANDIDATES_DIR/$candidate"
        case "$folder" in
        /*) ;;
        *) folder="$(pwd)/$folder" ;;
        esac
        if [ -d "$folder" ]; then
            __sdkman_echo_green "Linking $candidate $VERSION to $folder"
            ln -s "$folder" "$SDKMAN_CANDIDATES_DIR/$candidate/$VERSION"
            __sdkman_echo_green "Done installing!"
        else
            __sdkman_echo_red "Invalid path! Refusing to link $candidate $VERSION to $folder."
            return 1
        fi
        echo ""
        return 0
    fi
    echo ""
    __sdkman_echo_red "Stop! $1 is not a valid $candidate version."
    return 1
}

__sdk_default() {
    local candidate="$1" version="$2"
    if [ ! -d "$SDKMAN_CANDIDATES_DIR/$candidate/$version" ]; then
        echo ""
        __sdkman_echo_red "Stop! Candidate version is not installed."
        echo ""
        __sdkman_echo_yellow "Tip: Run the following to install this version"
        echo ""
        __sdkman_echo_yellow "\$ sdk install $candidate $version"
        return 1
    fi
    echo "setting $candidate $version as the default version for all shells."
    __sdkman_link_candidate_version "$candidate" "$version"
}

# One row of the table: vendor (on a vendor's first row), use, version, dist, status, identifier.
__sdkman_row() {
    printf ' %-13s | %-3s | %-12s | %-7s | %-10s | %-20s\n' "$1" "$2" "$3" "$4" "$5" "$6"
}

__sdk_list() {
    local candidate="$1" dir="$SDKMAN_CANDIDATES_DIR/$1" current identifier vendor shown use state
    current=$(readlink "$dir/current" 2>/dev/null)
    if ! __sdkman_online; then
        echo "--------------------------------------------------------------------------------"
        __sdkman_echo_yellow "Offline: only showing installed $candidate versions"
        echo "--------------------------------------------------------------------------------"
        for identifier in $(ls "$dir" 2>/dev/null | grep -v '^current$'); do
            if [ "$identifier" = "$current" ]; then echo " > $identifier"; else echo " * $identifier"; fi
        done
        echo "--------------------------------------------------------------------------------"
        return 0
    fi
    echo "================================================================================"
    echo "Available Java Versions for macOS ARM 64bit"
    echo "================================================================================"
    echo " Vendor        | Use | Version      | Dist    | Status     | Identifier"
    echo "--------------------------------------------------------------------------------"
    shown=""
    for identifier in $( (ls "/fakemac/sdkman/$candidate" 2>/dev/null; ls "$dir" 2>/dev/null) \
        | grep -v '^current$' | sort -u -t- -k2,2 -k1,1Vr); do
        case "${identifier##*-}" in
        tem) vendor=Temurin ;;
        zulu) vendor=Zulu ;;
        amzn) vendor=Corretto ;;
        *) vendor=Unclassified ;;
        esac
        use=""
        [ "$identifier" = "$current" ] && use=">>>"
        state=""
        if ! __sdkman_offered "$candidate" "$identifier"; then
            state="local only"
        elif [ -e "$dir/$identifier" ]; then
            state="installed"
        fi
        if [ "$vendor" = "$shown" ]; then
            __sdkman_row "" "$use" "${identifier%-*}" "${identifier##*-}" "$state" "$identifier"
        else
            __sdkman_row "$vendor" "$use" "${identifier%-*}" "${identifier##*-}" "$state" "$identifier"
            shown="$vendor"
        fi
    done
    echo "================================================================================"
    echo "Use the Identifier for installation:"
    echo ""
    echo "    \$ sdk install java 11.0.3.hs-adpt"
    echo "================================================================================"
}

sdk() {
    (
        . /fakemac/standin-lib.sh
        sdkman_record=$(fakemac_record sdk)
        printf '%s\0' "$@" >"$sdkman_record/argv"
    )
    local command="${1-}"
    [ $# -gt 0 ] && shift
    case "$command" in
    install | i) __sdk_install "$@" ;;
    default | d) __sdk_default "$@" ;;
    list | ls) __sdk_list "$@" ;;
    *)
        echo ""
        __sdkman_echo_red "Invalid command: $command"
        return 1
        ;;
    esac
}
