#!/usr/bin/env bash
# The desktop program under a virtual X server: it opens the sample object in a window named
# "Vexlor", shows something, and Escape ends it with exit code 0.
set -u

for tool in Xvfb xdotool; do
    command -v "$tool" >/dev/null 2>&1 || { echo "skip: $tool is not installed"; exit 77; }
done
build=${VEXLOR_BUILD:?VEXLOR_BUILD must name the build folder}
source_dir=${VEXLOR_SOURCE_DIR:?VEXLOR_SOURCE_DIR must name the source folder}
program=$build/vexlor
object=$source_dir/assets/sample.3ds
[ -x "$program" ] || { echo "skip: $program was not built (VEXLOR_WINDOW=OFF)"; exit 77; }
[ -f "$object" ] || { echo "FAIL: no sample object $object"; exit 1; }

work=$(mktemp -d)
xvfb_pid=
app_pid=
cleanup() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
    [ -n "$xvfb_pid" ] && wait "$xvfb_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

# A display nobody uses: no lock file and no socket. Another run may take the same one at the same
# moment, so a server that does not come up sends us on to the next number.
start_xvfb() {
    local d
    for d in $(seq 97 140); do
        [ -e "/tmp/.X$d-lock" ] || [ -e "/tmp/.X11-unix/X$d" ] && continue
        Xvfb ":$d" -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
        xvfb_pid=$!
        local i
        for i in $(seq 1 50); do
            if ! kill -0 "$xvfb_pid" 2>/dev/null; then break; fi
            if DISPLAY=":$d" xdotool getdisplaygeometry >/dev/null 2>&1; then
                export DISPLAY=":$d"
                return 0
            fi
            sleep 0.1
        done
        kill "$xvfb_pid" 2>/dev/null
        wait "$xvfb_pid" 2>/dev/null
        xvfb_pid=
    done
    return 1
}
start_xvfb || { echo "FAIL: no virtual X server could be started"; cat "$work/xvfb.log"; exit 1; }

# The program writes its side files into the current folder; keep them out of the tree.
(cd "$work" && exec "$program" "$object") >"$work/out.log" 2>&1 &
app_pid=$!

window=$(timeout 20 xdotool search --sync --onlyvisible --name '^Vexlor$' 2>/dev/null | head -n 1)
if [ -z "$window" ]; then
    echo "FAIL: no window named Vexlor within 20 s"
    cat "$work/out.log"
    exit 1
fi

# When ImageMagick is there, wait until the window shows more than one colour: the frame is drawn.
if command -v import >/dev/null 2>&1 && command -v convert >/dev/null 2>&1; then
    colours=0
    for i in $(seq 1 40); do
        colours=$(import -window "$window" "$work/shot.png" 2>/dev/null &&
                  convert "$work/shot.png" -format %k info: 2>/dev/null || echo 0)
        [ "${colours:-0}" -gt 1 ] && break
        sleep 0.5
    done
    if [ "${colours:-0}" -le 1 ]; then
        echo "FAIL: the window shows no image"
        cat "$work/out.log"
        exit 1
    fi
fi

xdotool key --window "$window" Escape

status=
for i in $(seq 1 200); do
    if ! kill -0 "$app_pid" 2>/dev/null; then
        wait "$app_pid"
        status=$?
        break
    fi
    sleep 0.1
done
if [ -z "$status" ]; then
    echo "FAIL: vexlor did not end within 20 s of Escape"
    cat "$work/out.log"
    exit 1
fi
app_pid=
if [ "$status" -ne 0 ]; then
    echo "FAIL: vexlor ended with exit code $status"
    cat "$work/out.log"
    exit 1
fi
echo "ok: window shown, Escape ended vexlor with exit code 0"
