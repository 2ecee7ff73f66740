#!/bin/sh
# Runs a command on an X display of its own: a private Xvfb (24-bit, GLX, no TCP). Its number is
# drawn from 1000-32999, far above the displays of users, remote sessions and VNC servers; Xvfb
# refuses a number whose lock file or socket another server holds, and another is drawn, so
# test processes running in parallel never share one. Without Xvfb the command runs with a
# display that cannot connect, never the caller's. Listing tests needs none.
set -u

# Also set for every test by ctest (cmake/AmbrinTestEnvironment.cmake): no X server can have it.
no_display=":none"

case " $* " in
*" --gtest_list_tests"*) exec "$@" ;;
esac
if ! command -v Xvfb >/dev/null 2>&1; then
    DISPLAY="$no_display" exec "$@"
fi

dir=$(mktemp -d "${TMPDIR:-/tmp}/ambrin-display.XXXXXX") || exit 1
server=""
stop_server() {
    if [ -n "$server" ]; then
        kill "$server" 2>/dev/null
        wait "$server" 2>/dev/null
    fi
    server=""
}
trap 'stop_server; rm -rf "$dir"; exit 143' TERM INT HUP

attempt=0
number=""
while [ -z "$number" ] && [ "$attempt" -lt 20 ]; do
    attempt=$((attempt + 1))
    candidate=$((1000 + $(od -An -N2 -tu2 /dev/urandom | tr -d ' ') % 32000))
    : >"$dir/display"
    Xvfb ":$candidate" -displayfd 3 -screen 0 1280x800x24 +extension GLX -nolisten tcp \
        3>"$dir/display" 2>"$dir/log" &
    server=$!
    # The server writes its number once it accepts connections, or exits when it cannot have it.
    tries=0
    while [ ! -s "$dir/display" ] && kill -0 "$server" 2>/dev/null && [ "$tries" -lt 200 ]; do
        sleep 0.05
        tries=$((tries + 1))
    done
    if [ -s "$dir/display" ]; then
        number=$(head -n 1 "$dir/display")
    else
        stop_server
    fi
done
if [ -z "$number" ]; then
    echo "with-display: Xvfb did not start:" >&2
    cat "$dir/log" >&2
    rm -rf "$dir"
    exit 1
fi

DISPLAY=":$number" "$@"
status=$?
stop_server
rm -rf "$dir"
exit "$status"
