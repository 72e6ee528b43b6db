#!/usr/bin/env bash
# The desktop program under a virtual X server: it opens the sample object in a window named
# "Vexlor", shows something, and Escape ends it with exit code 0.
set -u

tools=
displays=$(seq 97 140)
source "$(dirname "$0")/xvfb_session.bash"
start_program

# When ImageMagick is there, wait until the window shows more than one colour: the frame is drawn.
if command -v import >/dev/null 2>&1 && command -v convert >/dev/null 2>&1; then
    colours=0
    for i in $(seq 1 40); do
        colours=$(import -window "$window" "$work/shot.png" 2>/dev/null &&
                  convert "$work/shot.png" -format %k info: 2>/dev/null || echo 0)
        [ "${colours:-0}" -gt 1 ] && break
        sleep 0.5
    done
    [ "${colours:-0}" -gt 1 ] || fail "the window shows no image"
fi

escape_ends_program
echo "ok: window shown, Escape ended vexlor with exit code 0"
