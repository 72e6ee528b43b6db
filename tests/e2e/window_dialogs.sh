#!/usr/bin/env bash
# The desktop program under a virtual X server, as a user meets its messages and its ends: a damaged
# object at start-up shows a dialog with the message, and the program exits 1 once it is dismissed;
# Ctrl-C (SIGINT) ends a running window, or one waiting in its start-up chooser, with exit code 0;
# the window keeps its minimum size against a resize request; N opens an ASC file through the file
# chooser, and a damaged one shows the message and keeps the object; the wheel over the panel
# scrolls it and back.
set -u

tools="import convert compare"
displays=$(seq 191 230)
source "$(dirname "$0")/xvfb_session.bash"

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

# Ctrl-C while the start-up chooser asks for an object closes it as cancelled: the program ends with 0.
(cd "$work" && exec "$program") >"$work/out.log" 2>&1 &
app_pid=$!
chooser=$(timeout 20 xdotool search --sync --onlyvisible --name '^vexlor$' 2>/dev/null | head -n 1)
[ -n "$chooser" ] || fail "no start-up file chooser within 20 s"
sleep 0.5
kill -INT "$app_pid"
expect_exit 0 "SIGINT with the start-up chooser up"
echo "ok: SIGINT closed the start-up chooser; vexlor exited 0"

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

# 4. N through the file chooser: an ASC text opens (the statistics become those the batch tool shows
# for it); a damaged file shows the message, and the statistics stay.
batch=$build/vexlor-batch
printf 'Tri-mesh, Vertices: 3     Faces: 1\r\nVertex list:\r\nVertex 0:  X: 0     Y: 0     Z: 0\r\n%s\r\n%s\r\nFace list:\r\nFace 0:    A:0 B:1 C:2\r\n' \
    'Vertex 1:  X: 2     Y: 0     Z: 0' 'Vertex 2:  X: 0     Y: 2     Z: 1' >"$work/tri.asc"
printf 'Tri-mesh, Vertices: 3     Faces: 1\r\nFace list:\r\nFace 0: A:0 B:1 C:7\r\n' >"$work/damaged.asc"
start_program
eval "$(xdotool getwindowgeometry --shell "$window" 2>/dev/null)"
screen=$(xdotool getdisplaygeometry | tr ' ' x)
stats_crop="400x140+$(( ((WIDTH & ~1) - 430) & ~3 ))+252"
# The statistics of a screenshot (or of the batch tool's screen) as their own image.
stats_of() {  # stats_of IMAGE OUT
    convert "$1" -crop "$stats_crop" +repage "$2" 2>/dev/null
}
same_stats() {  # same_stats A B: no pixel differs
    [ "$(compare -metric AE "$1" "$2" null: 2>&1)" = 0 ]
}
# Shots until the statistics equal those in REFERENCE (up to 20 s).
wait_for_stats() {  # wait_for_stats NAME REFERENCE
    local i
    for i in $(seq 1 80); do
        import -window "$window" "$work/$1.png" 2>/dev/null && stats_of "$work/$1.png" "$work/$1.stats.png" &&
            same_stats "$work/$1.stats.png" "$2" && return 0
        sleep 0.25
    done
    return 1
}
# Key N, the chooser found as the new visible window, the path typed into its location field.
open_with_n() {  # open_with_n PATH
    local chooser= i id
    xdotool key --window "$window" n
    for i in $(seq 1 80); do
        for id in $(xdotool search --onlyvisible --name '^vexlor$' 2>/dev/null); do
            [ "$id" != "$window" ] && chooser=$id
        done
        [ -n "$chooser" ] && break
        sleep 0.25
    done
    [ -n "$chooser" ] || fail "key N showed no file chooser"
    # Keys typed before the chooser takes the focus are lost: type again until it closes.
    for i in 1 2 3 4; do
        xdotool windowfocus --sync "$chooser" 2>/dev/null || xdotool windowfocus "$chooser"
        sleep 0.5
        xdotool key ctrl+l
        sleep 0.3
        xdotool key ctrl+a
        xdotool type --delay 5 "$1"
        sleep 0.3
        xdotool key Return
        for j in $(seq 1 20); do
            xdotool search --onlyvisible --name '^vexlor$' 2>/dev/null | grep -qx "$chooser" || return 0
            sleep 0.25
        done
    done
    fail "the file chooser did not take the path $1"
}
"$batch" --screen "$screen" "$work/tri.asc" frame screen:"$work/tri_ref.png" >/dev/null 2>&1 || fail "the batch tool cannot read tri.asc"
stats_of "$work/tri_ref.png" "$work/tri_ref.stats.png"
open_with_n "$work/tri.asc"
wait_for_stats opened "$work/tri_ref.stats.png" || fail "N with an ASC file did not open it"
echo "ok: N opened an ASC file through the file chooser"
open_with_n "$work/damaged.asc"
dismiss_message_box 'Not an 3d object file or read error\.' "N with a damaged file"
sleep 0.5
wait_for_stats kept "$work/tri_ref.stats.png" || fail "N with a damaged file changed the object"
echo "ok: N with a damaged file showed the message and kept the object"

# 5. Two notches down over the panel show other rows; two up show the first rows again, from row 1
# (the top a scroll drag reaches).
panel_crop="400x250+$(( ((WIDTH & ~1) - 430) & ~3 ))+0"
panel_shot() {  # panel_shot NAME
    import -window "$window" "$work/$1.png" 2>/dev/null && convert "$work/$1.png" -crop "$panel_crop" +repage "$work/$1.panel.png"
}
panel_shot top
convert "$work/top.panel.png" -crop 400x249+0+1 +repage "$work/top.rows.png"
xdotool mousemove --window "$window" $(( WIDTH - 200 )) 100
for notch in 1 2; do xdotool click 5; sleep 0.2; done
scrolled=
for i in $(seq 1 40); do
    sleep 0.25
    panel_shot down && ! same_stats "$work/down.panel.png" "$work/top.panel.png" && { scrolled=1; break; }
done
[ -n "$scrolled" ] || fail "the wheel over the panel did not scroll it"
for notch in 1 2; do xdotool click 4; sleep 0.2; done
back=
for i in $(seq 1 40); do
    sleep 0.25
    panel_shot up && convert "$work/up.panel.png" -crop 400x249+0+0 +repage "$work/up.rows.png" &&
        same_stats "$work/up.rows.png" "$work/top.rows.png" && { back=1; break; }
done
[ -n "$back" ] || fail "the wheel back up did not show the first panel rows again"
escape_ends_program
echo "ok: the wheel scrolled the panel down and back; Escape ended the program"
