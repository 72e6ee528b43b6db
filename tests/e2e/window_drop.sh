#!/usr/bin/env bash
# Drops mesh files on the desktop program's window under a virtual X server, by the XDND protocol as
# a file manager does: a good file replaces the object (the statistics then show exactly what the
# batch tool shows for that file at the same screen size); a file no reader takes leaves it.
set -u

tools="import convert python3"
displays=$(seq 191 230)
source "$(dirname "$0")/xvfb_session.bash"
drop=$build/tests/xdnd-drop
batch=$build/vexlor-batch
data=${VEXLOR_TEST_DATA_DIR:?VEXLOR_TEST_DATA_DIR must name the test data folder}/formats
[ -x "$drop" ] || { echo "skip: $drop was not built"; exit 77; }

cat >"$work/shot.py" <<'PY'
import subprocess, sys

def load(path):
    w, h = map(int, subprocess.check_output(["identify", "-format", "%w %h", path]).split())
    return w, h, subprocess.check_output(["convert", path, "-depth", "8", "rgb:-"])

def region(img, x0, y0, x1, y1):
    w, h, rgb = img
    return [rgb[3 * (y * w + x):3 * (y * w + x) + 3] for y in range(y0, min(y1, h)) for x in range(x0, min(x1, w))]

cmd, args = sys.argv[1], sys.argv[2:]
if cmd == "size":
    w, h, _ = load(args[0]); print(w, h)
elif cmd == "same":        # same A B x0 y0 x1 y1
    sys.exit(0 if region(load(args[0]), *map(int, args[2:6])) == region(load(args[1]), *map(int, args[2:6])) else 1)
elif cmd == "count":       # count A x0 y0 x1 y1 RRGGBB
    print(sum(p.hex() == args[5] for p in region(load(args[0]), *map(int, args[1:5]))))
PY
shot_check() { python3 "$work/shot.py" "$@"; }
shot() { import -window "$window" "$work/$1.png" 2>/dev/null; }

start_program
# The statistics (white text under the panel) show once the first frame is done.
for i in $(seq 1 120); do
    shot start
    read -r width height <<<"$(shot_check size "$work/start.png")"
    render_width=$(( ((width & ~1) - 430) & ~3 ))
    [ "$(shot_check count "$work/start.png" "$render_width" 252 $((render_width + 200)) 392 ffffff)" -gt 50 ] && break
    sleep 0.25
done
screen=$(xdotool getdisplaygeometry | tr ' ' x)
stats="$render_width 252 $((render_width + 400)) 392"
echo "window ${width}x${height} on a ${screen} screen, render width $render_width"

# What the statistics show for FILE, composed by the batch tool for the same screen.
reference() {  # reference NAME FILE
    "$batch" --screen "$screen" "$2" frame screen:"$work/$1.png" >/dev/null 2>&1 || fail "the batch tool cannot read $2"
}
# Shots until the statistics equal those of the reference (up to 20 s).
wait_for_stats_of() {  # wait_for_stats_of NAME REFERENCE
    local i
    for i in $(seq 1 80); do
        shot "$1" && shot_check same "$work/$1.png" "$work/$2.png" $stats && return 0
        sleep 0.25
    done
    return 1
}

reference sample_ref "$object"
wait_for_stats_of start sample_ref || fail "the statistics of the sample do not match the batch tool's"

reference obj_ref "$data/quad_pentagon.obj"
"$drop" "$window" "$data/quad_pentagon.obj" || fail "the drop of quad_pentagon.obj was not finished"
wait_for_stats_of dropped_obj obj_ref || fail "the dropped OBJ file did not replace the object"
echo "ok: a dropped OBJ file replaced the object"

reference ply_ref "$data/cube_binary.ply"
"$drop" "$window" "$data/cube_binary.ply" || fail "the drop of cube_binary.ply was not finished"
wait_for_stats_of dropped_ply ply_ref || fail "the dropped PLY file did not replace the object"
echo "ok: a dropped PLY file replaced the object"

# A file no reader takes: the read-error message in a dialog, and the cube stays.
"$drop" "$window" "$data/bad_index.ply" || fail "the drop of bad_index.ply was not finished"
dismiss_message_box 'Not an 3d object file or read error\.' "the bad drop"
wait_for_stats_of after_bad ply_ref || fail "a dropped bad file changed the object"
echo "ok: a dropped bad file showed the message and left the object"

escape_ends_program
echo "ok: drops opened in the real window; Escape ended it with 0"
