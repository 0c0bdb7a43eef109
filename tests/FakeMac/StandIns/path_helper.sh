#!/bin/bash
# Stand-in for /usr/libexec/path_helper, which the Mac's /etc/zprofile runs: PATH becomes the
# folders of /etc/paths, followed by those of the current PATH that are not among them.
if [ "${1-}" != -s ]; then
    echo "usage: path_helper [-c | -s]" >&2
    exit 1
fi
path=""
while IFS= read -r folder; do
    [ -n "$folder" ] && path+="${path:+:}$folder"
done </etc/paths
IFS=: read -r -a current <<<"${PATH-}"
for folder in "${current[@]}"; do
    case ":$path:" in
    *":$folder:"*) ;;
    *) [ -n "$folder" ] && path+=":$folder" ;;
    esac
done
echo "PATH=\"$path\"; export PATH;"
