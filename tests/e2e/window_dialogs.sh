#!/usr/bin/env bash
# The desktop program under a virtual X server, as a user meets its messages and its ends: a damaged
# object at start-up shows a dialog with the message, and the program exits 1 once it is dismissed;
# Ctrl-C (SIGINT) ends a running window with exit code 0; the window keeps its minimum size against
# a resize request.
set -u

tools=
displays=$(seq 191 230)
source "$(dirname "$0")/xvfb_session.bash"

# Waits up to 20 s for $app_pid to end and checks its exit code.
expect_exit() {
    local want=$1 what=$2 i status=
    for i in $(seq 1 200); do
        if ! kill -0 "$app_pid" 2>/dev/null; then
            wait "$app_pid"
            status=$?
            break
        fi
        sleep 0.1
    done
    [ -n "$status" ] || fail "vexlor did not end within 20 s of $what"
    app_pid=
    [ "$status" -eq "$want" ] || fail "vexlor ended with exit code $status after $what, not $want"
}

# 1. A damaged object at start-up: the dialog, found by its title, carries the message.
printf 'MM\x10\0\0\0garbage' >"$work/damaged.3ds"
(cd "$work" && exec "$program" "$work/damaged.3ds") >"$work/out.log" 2>&1 &
app_pid=$!
dialog=$(timeout 20 xdotool search --sync --onlyvisible --name '^Vexlor: Not an 3d object file or read error\.$' 2>/dev/null | head -n 1)
[ -n "$dialog" ] || fail "no dialog with the read-error message within 20 s"
kill -0 "$app_pid" 2>/dev/null || fail "vexlor ended while its dialog was up"
grep -q "message:" "$work/out.log" && fail "the message went to standard error although a dialog showed"
xdotool windowfocus --sync "$dialog" 2>/dev/null || xdotool windowfocus "$dialog"
sleep 0.3
xdotool key Return
expect_exit 1 "dismissing the dialog"
echo "ok: the damaged object's dialog showed the message; vexlor exited 1 after it"

# 2. SIGINT ends a running window as closing it does.
start_program
sleep 1
kill -INT "$app_pid"
expect_exit 0 "SIGINT"
echo "ok: SIGINT ended vexlor with exit code 0"

# 3. The minimum size holds against a resize request.
start_program
xdotool windowsize "$window" 200 150
size=
for i in $(seq 1 80); do
    sleep 0.25
    eval "$(xdotool getwindowgeometry --shell "$window" 2>/dev/null)"
    size="${WIDTH:-0}x${HEIGHT:-0}"
    [ "${WIDTH:-0}" -ge 440 ] && [ "${HEIGHT:-0}" -ge 410 ] && break
done
[ "${WIDTH:-0}" -ge 440 ] && [ "${HEIGHT:-0}" -ge 410 ] || fail "the window is $size after a resize to 200x150"
escape_ends_program
echo "ok: a resize to 200x150 left the window at $size"
