# shellcheck shell=sh
# Stand-in for SDKMAN's init script, ~/.sdkman/bin/sdkman-init.sh; sourced by the user's shell.
# Like SDKMAN it exports each installed candidate's home as <CANDIDATE>_HOME, naming the
# candidate's "current" link, and puts that link's bin first on PATH.
export SDKMAN_DIR="${SDKMAN_DIR:-$HOME/.sdkman}"
export SDKMAN_CANDIDATES_DIR="$SDKMAN_DIR/candidates"
for sdkman_candidate in $(ls "$SDKMAN_CANDIDATES_DIR" 2>/dev/null); do
    if [ -e "$SDKMAN_CANDIDATES_DIR/$sdkman_candidate/current" ]; then
        export "$(printf '%s' "$sdkman_candidate" | tr '[:lower:]' '[:upper:]')_HOME=$SDKMAN_CANDIDATES_DIR/$sdkman_candidate/current"
        PATH="$SDKMAN_CANDIDATES_DIR/$sdkman_candidate/current/bin:$PATH"
    fi
done
unset sdkman_candidate
export PATH

# SDKMAN's sdk command, for "default <candidate> <version>": makes an installed version the
# candidate's "current" link. Each call records argv (NUL-separated) as the tool "sdk".
sdk() {
    (
        . /fakemac/standin-lib.sh
        sdkman_record=$(fakemac_record sdk)
        printf '%s\0' "$@" >"$sdkman_record/argv"
    )
    case "${1-}" in
    default | d)
        if [ $# -ne 3 ] || [ ! -d "$SDKMAN_CANDIDATES_DIR/$2/$3" ]; then
            echo ""
            echo "Stop! Candidate version is not installed."
            return 1
        fi
        ln -sfn "$3" "$SDKMAN_CANDIDATES_DIR/$2/current" || return 1
        echo ""
        echo "setting $2 $3 as the default version for all shells."
        ;;
    *)
        echo ""
        echo "Stop! ${1-} is not a valid command."
        return 1
        ;;
    esac
}
