#!/bin/bash
# Stand-in for /usr/bin/xcode-select: the active developer folder is the Command Line Tools'
# folder when it exists.
tools=/Library/Developer/CommandLineTools
case "${1-}" in
-p | --print-path)
    if [ -d "$tools" ]; then
        echo "$tools"
    else
        echo "xcode-select: error: unable to get active developer directory, use \`sudo xcode-select --switch path/to/Xcode.app\` to set one (or see \`man xcode-select\`)" >&2
        exit 2
    fi
    ;;
--install)
    echo "xcode-select: note: install requested for command line developer tools"
    ;;
-v | --version)
    echo "xcode-select version 2409."
    ;;
*)
    echo "Usage: xcode-select [options]" >&2
    exit 1
    ;;
esac
