#!/bin/bash
# Stand-in for the Mac's /usr/bin/java stub: runs the java of the JDK that JAVA_HOME names, else of
# the newest JDK the Java locator finds; with neither it says so and fails.
if [ -n "${JAVA_HOME:-}" ] && [ -x "$JAVA_HOME/bin/java" ]; then
    exec "$JAVA_HOME/bin/java" "$@"
fi
if home=$(/usr/libexec/java_home 2>/dev/null) && [ -x "$home/bin/java" ]; then
    exec "$home/bin/java" "$@"
fi
echo "The operation couldn’t be completed. Unable to locate a Java Runtime." >&2
echo "Please visit http://www.java.com for information on installing Java." >&2
exit 1
