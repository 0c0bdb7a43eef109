# Stand-in for jEnv's export plugin, ~/.jenv/available-plugins/export/etc/jenv.d/init/
# export_jenv_hook.zsh: sourced by the lines of `jenv init -` once the plugin is enabled, it sets
# JAVA_HOME from `jenv javahome` now and before every prompt, as jEnv's does.
_jenv_export_hook() {
  export JAVA_HOME=$(jenv javahome)
  export JENV_FORCEJAVAHOME=true

  if [ -e "$JAVA_HOME/bin/javac" ]
  then
    export JDK_HOME="$JAVA_HOME"
    export JENV_FORCEJDKHOME=true
  fi
}

function install_hook {
  emulate -LR zsh
  typeset -ag precmd_functions
  if [[ -z $precmd_functions[(r)_jenv_export_hook] ]]; then
        precmd_functions+=_jenv_export_hook;
  fi
}
install_hook

_jenv_export_hook
