#!/bin/sh
# Runs a command on an X display of its own: a private Xvfb (24-bit, GLX, no TCP) that picks a
# free display number itself, so that test processes running in parallel never share one.
# Without Xvfb the command runs on the current display, if any. Listing tests needs none.
set -u

case " $* " in
*" --gtest_list_tests"*) exec "$@" ;;
esac
command -v Xvfb >/dev/null 2>&1 || exec "$@"

dir=$(mktemp -d "${TMPDIR:-/tmp}/ambrin-display.XXXXXX") || exit 1
Xvfb -displayfd 3 -screen 0 1280x800x24 +extension GLX -nolisten tcp 3>"$dir/display" 2>"$dir/log" &
server=$!
# The server writes its display number once it accepts connections.
tries=0
while [ ! -s "$dir/display" ] && kill -0 "$server" 2>/dev/null && [ "$tries" -lt 200 ]; do
    sleep 0.05
    tries=$((tries + 1))
done
if [ ! -s "$dir/display" ]; then
    echo "with-display: Xvfb did not start:" >&2
    cat "$dir/log" >&2
    kill "$server" 2>/dev/null
    rm -rf "$dir"
    exit 1
fi

DISPLAY=":$(head -n 1 "$dir/display")" "$@"
status=$?
kill "$server" 2>/dev/null
wait "$server" 2>/dev/null
rm -rf "$dir"
exit "$status"
