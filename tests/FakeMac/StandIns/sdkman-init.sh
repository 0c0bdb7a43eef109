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
