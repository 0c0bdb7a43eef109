#!/bin/bash
# Stand-in for jEnv's jenv, installed as ~/.jenv/bin/jenv: init, enable-plugin, add, rehash,
# global. "add" registers a JDK home under its version and major version in ~/.jenv/versions;
# "global" makes a registered one the default (~/.jenv/version). Each call records argv
# (NUL-separated).
. /fakemac/standin-lib.sh

record=$(fakemac_record jenv)
printf '%s\0' "$@" >"$record/argv"

root=${JENV_ROOT:-$HOME/.jenv}
case "${1-}" in
init)
    echo "export PATH=\"$root/shims:\${PATH}\""
    echo "export JENV_SHELL=zsh"
    echo "export JENV_LOADED=1"
    ;;
enable-plugin)
    mkdir -p "$root/plugins"
    touch "$root/plugins/${2:?}"
    echo "$2 plugin activated"
    ;;
add)
    home=${2-}
    if [ ! -x "$home/bin/java" ]; then
        echo "$home is not a valid path to java installation" >&2
        exit 1
    fi
    version=$("$home/bin/java" -version 2>&1 | sed -n 's/.*version "\([^"]*\)".*/\1/p' | head -n 1)
    major=${version%%[!0-9]*}
    if [ "$major" = 1 ]; then
        major=${version#1.}
        major=${major%%[!0-9]*}
    fi
    mkdir -p "$root/versions"
    for name in "$version" "$major"; do
        if [ -e "$root/versions/$name" ]; then
            echo "$name already present, skip installation"
        else
            ln -s "$home" "$root/versions/$name"
            echo "$name added"
        fi
    done
    ;;
rehash)
    mkdir -p "$root/shims"
    ;;
global)
    if [ ! -e "$root/versions/${2-}" ]; then
        echo "jenv: version \`${2-}' not installed" >&2
        exit 1
    fi
    printf '%s\n' "$2" >"$root/version"
    ;;
*)
    echo "jenv: no such command \`${1-}'" >&2
    exit 1
    ;;
esac
