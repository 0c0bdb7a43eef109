#!/bin/bash
# Stand-in for jEnv 0.5.7's jenv, installed as ~/.jenv/bin/jenv (a git clone: the install folder
# is ~/.jenv itself). What it reproduces of jEnv (libexec/jenv and its jenv-* commands):
# - "jenv enable-plugin" is no command: only the shell function that `jenv init -` prints runs it,
#   as `eval "$(jenv sh-enable-plugin …)"`; called directly it says "jenv: no such command
#   `enable-plugin'" and exits 1.
# - `jenv init -` makes shims, plugins and versions in JENV_ROOT, prints the PATH line, "unset
#   JAVA_HOME", a source line for each enabled plugin's zsh init hook (the export plugin's sets
#   JAVA_HOME to `jenv javahome`) and that function.
# - `jenv add <home>` names the JDK after the first "version" line of its java -version
#   ("_" made "."): "<vendor>64-<version>" (the vendor found in the output, "temurin", "zulu",
#   "corretto", …, "openjdk" or "other"; the platform is always 64), "<version>", the short
#   version "21.0" when it differs, and the major "21" when it is neither 1 nor the short version
#   ("22-ea" gives "22", 1.8.0_392 no major), each a link in versions/ to the home. An existing
#   name is kept unless "y" is typed; a home without bin/java is "not a valid path to java
#   installation", exit status 0. Its lines are coloured. (jEnv before 0.5.5 called Temurin and
#   Zulu "openjdk"; before 0.5.3 it gave no major.)
# - `jenv global <name>` refuses a name that is not a folder in versions/ ("jenv: version `<name>'
#   not installed", 1), else writes it to JENV_ROOT/version.
# - `jenv javahome` prints JENV_ROOT/versions/<global version>, or "Using system JDK, no
#   JAVA_HOME set!" and exit status 1 without one.
# - `jenv rehash` makes the java shim, which runs the global version's java (`jenv exec`).
# Each call records argv (NUL-separated).
. /fakemac/standin-lib.sh

record=$(fakemac_record jenv)
printf '%s\0' "$@" >"$record/argv"

root=${JENV_ROOT:-$HOME/.jenv}
root=${root%/}
install_dir=$(cd "$(dirname "$0")/.." && pwd)

green() { echo -e "\033[01;32m$*\033[00;00m"; }
red() { echo -e "\033[01;31m$*\033[00;00m"; }

version_name() {
    if [ -n "${JENV_VERSION-}" ]; then
        echo "$JENV_VERSION"
    elif [ -s "$root/version" ]; then
        head -n 1 "$root/version"
    else
        echo system
    fi
}

# The shims run the global version's tool through `jenv exec`, or the system's when there is none.
rehash() {
    mkdir -p "$root/shims"
    printf '#!/bin/bash\nexec %q exec java "$@"\n' "$0" >"$root/shims/java"
    chmod +x "$root/shims/java"
}

add_alias_check() {
    if [ -h "$root/versions/$1" ]; then
        red "There is already a $1 JDK managed by jenv"
        read -p "Do you want to override (type y to confirm)? " -n 1 -r
        echo ""
        if [[ $REPLY =~ ^[Yy]$ ]]; then
            rm -f "$root/versions/$1"
            add_alias "$1"
        fi
    else
        add_alias "$1"
    fi
}

add_alias() {
    local home
    home=$(cd "$java_path" && pwd)
    ln -s "$home" "$root/versions/$1"
    touch "$root/$1.time"
    green "$1 added"
    version_added=true
}

command=${1-}
[ $# -gt 0 ] && shift
case "$command" in
init)
    [ "${1-}" = - ] || { echo 'eval "$(jenv init -)"' >&2; exit 1; }
    mkdir -p "$root/shims" "$root/plugins" "$root/versions"
    echo "export PATH=\"$root/shims:\${PATH}\""
    echo 'jenv rehash 2>/dev/null'
    echo "export JENV_LOADED=1"
    echo "unset JAVA_HOME"
    for hook in "$root"/plugins/*/etc/jenv.d/init/*.zsh; do
        [ -f "$hook" ] && echo "source \"$hook\""
    done
    cat <<'FUNCTION'
jenv() {
  typeset command
  command="$1"
  if [ "$#" -gt 0 ]; then
    shift
  fi

  case "$command" in
  enable-plugin|rehash|shell|shell-options)
    eval `jenv "sh-$command" "$@"`;;
  *)
    command jenv "$command" "$@";;
  esac
}
FUNCTION
    ;;
sh-enable-plugin)
    plugin=${1-}
    if [ -h "$root/plugins/$plugin" ]; then
        echo "echo $plugin plugin already enabled"
    else
        if [ ! -d "$install_dir/available-plugins/$plugin" ]; then
            echo "echo $plugin plugin does not exist"
            exit 1
        fi
        mkdir -p "$root/plugins"
        ln -s "$install_dir/available-plugins/$plugin" "$root/plugins/$plugin"
        echo "echo $plugin plugin activated && jenv rehash"
    fi
    ;;
sh-rehash)
    rehash
    echo "hash -r 2>/dev/null || true"
    ;;
add)
    java_path=${1-}
    version_added=false
    if [ -f "$java_path/bin/java" ]; then
        output=$("$java_path/bin/java" -version 2>&1)
        java_version=$(grep "version" <<<"$output" | head -n 1 | cut -d\" -f 2)
        java_version=${java_version/_/.}
        case "$output" in
        *HotSpot*) provider=oracle ;;
        *Zulu*) provider=zulu ;;
        *Zing*) provider=zulu_prime ;;
        *GraalVM*) provider=graalvm ;;
        *Corretto*) provider=corretto ;;
        *sapmachine* | *SapMachine* | *SAP*) provider=sap ;;
        *Temurin*) provider=temurin ;;
        *JBR*) provider=jetbrains ;;
        *Kona*) provider=kona ;;
        *OpenLogic*) provider=openlogic ;;
        *"Semeru Runtime Open"*) provider=semeru ;;
        *"Semeru Runtime Certified"*) provider=semeru_certified ;;
        *Dragonwell*) provider=dragonwell ;;
        *J9*) provider=ibm ;;
        *OpenJDK*) provider=openjdk ;;
        *) provider=other ;;
        esac
        short_version=$(sed 's/\([0-9]\.[0-9]\).*/\1/' <<<"$java_version")
        shortest_version=$(sed 's/\([0-9]\{1,\}\)\.\{0,1\}.*/\1/' <<<"$java_version")
        mkdir -p "$root/versions"
        add_alias_check "${provider}64-$java_version"
        add_alias_check "$java_version"
        if [ "$short_version" != "$java_version" ]; then
            add_alias_check "$short_version"
        fi
        if [ "$shortest_version" != 1 ] && [ "$shortest_version" != "$short_version" ]; then
            add_alias_check "$shortest_version"
        fi
        if $version_added; then
            rehash
        fi
    else
        red "$java_path is not a valid path to java installation"
    fi
    ;;
rehash)
    rehash
    ;;
global)
    if [ -n "${1-}" ]; then
        if [ ! -d "$root/versions/$1" ]; then
            echo "jenv: version \`$1' not installed" >&2
            exit 1
        fi
        echo "$1" >"$root/version"
    else
        version_name
    fi
    ;;
version-name)
    version_name
    ;;
exec)
    tool=${1-}
    shift
    version=$(version_name)
    if [ "$version" = system ]; then
        PATH=${PATH//"$root/shims:"/}
        exec "$tool" "$@"
    fi
    exec "$root/versions/$version/bin/$tool" "$@"
    ;;
javahome)
    version=$(version_name)
    if [ "$version" = system ]; then
        echo "Using system JDK, no JAVA_HOME set!"
        exit 1
    fi
    echo "$root/versions/$version"
    ;;
*)
    echo "jenv: no such command \`$command'" >&2
    exit 1
    ;;
esac
