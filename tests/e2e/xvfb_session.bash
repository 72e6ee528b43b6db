# Shared by the window tests (sourced, not run by itself): the tool check, a private virtual X
# server, and the clean-up of everything they started.
# Before sourcing: `tools` lists the commands the test needs, `displays` the display numbers it may try.
# Afterwards: $program, $object, $work, DISPLAY; set app_pid to the program's process id; fail MESSAGE.

for tool in Xvfb xdotool $tools; do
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
    if [ -n "${VEXLOR_KEEP_SHOTS:-}" ]; then
        mkdir -p "$VEXLOR_KEEP_SHOTS" && cp "$work"/*.png "$VEXLOR_KEEP_SHOTS"/ 2>/dev/null
    fi
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*"
    cat "$work/out.log" 2>/dev/null
    exit 1
}

# A display nobody uses: no lock file and no socket. Another run may take the same one at the same
# moment, so a server that does not come up sends us on to the next number.
start_xvfb() {
    local d i
    for d in $displays; do
        [ -e "/tmp/.X$d-lock" ] || [ -e "/tmp/.X11-unix/X$d" ] && continue
        Xvfb ":$d" -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
        xvfb_pid=$!
        for i in $(seq 1 50); do
            kill -0 "$xvfb_pid" 2>/dev/null || break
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

# Starts the program on the sample object in $work (it writes its side files into the current
# folder) and sets $window to its window.
start_program() {
    (cd "$work" && exec "$program" "$object") >"$work/out.log" 2>&1 &
    app_pid=$!
    window=$(timeout 20 xdotool search --sync --onlyvisible --name '^Vexlor$' 2>/dev/null | head -n 1)
    [ -n "$window" ] || fail "no window named Vexlor within 20 s"
}

# Waits up to 20 s for $app_pid to end and checks its exit code: expect_exit CODE WHAT.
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

# Escape must end the program with exit code 0 within 20 s.
escape_ends_program() {
    xdotool key --window "$window" Escape
    expect_exit 0 Escape
}

# The message box whose message matches the regular expression $1 must show within 20 s; it is
# dismissed with Return and must be gone within 20 s. $2 says what brought it up.
dismiss_message_box() {
    local box i
    box=$(timeout 20 xdotool search --sync --onlyvisible --name "^Vexlor: $1\$" 2>/dev/null | head -n 1)
    [ -n "$box" ] || fail "no dialog with the message /$1/ after $2"
    xdotool windowfocus --sync "$box" 2>/dev/null || xdotool windowfocus "$box"
    sleep 0.3
    xdotool key Return
    for i in $(seq 1 80); do
        xdotool search --onlyvisible --name '^Vexlor: ' >/dev/null 2>&1 || return 0
        sleep 0.25
    done
    fail "the dialog with the message /$1/ stayed up after Return"
}
