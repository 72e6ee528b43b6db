#!/usr/bin/env bash
# The long pipe and the Bezier teapot in the real window under a virtual X server: the pipe editor
# shows the control points, a control point is dragged with the mouse and the curve follows it,
# "calc" builds the tube; then a teapot control-point marker is dragged and the surface follows.
# Set VEXLOR_KEEP_SHOTS=DIR to keep the screenshots.
set -u

tools="import convert python3"
displays=$(seq 191 240)
source "$(dirname "$0")/xvfb_session.bash"

# Screenshot checks, read through ImageMagick as raw RGB.
cat >"$work/shot.py" <<'PY'
import subprocess, sys

def load(path):
    w, h = map(int, subprocess.check_output(["identify", "-format", "%w %h", path]).split())
    rgb = subprocess.check_output(["convert", path, "-depth", "8", "rgb:-"])
    return w, h, rgb

def is_colour(img, x, y, colour):
    w, h, rgb = img
    i = 3 * (y * w + x)
    return 0 <= x < w and 0 <= y < h and rgb[i:i + 3] == colour

def count(img, x0, y0, x1, y1, colour):
    return sum(is_colour(img, x, y, colour) for y in range(y0, y1) for x in range(x0, x1))

def blocks(img, x0, y0, x1, y1, colour):
    """Centres of the 6 x 6 blocks of the colour that stand alone (handles), as (x, y)."""
    seen, found = set(), []
    for y in range(y0, y1):
        for x in range(x0, x1):
            if (x, y) in seen or not is_colour(img, x, y, colour):
                continue
            stack, part = [(x, y)], []
            seen.add((x, y))
            while stack:
                px, py = stack.pop()
                part.append((px, py))
                for q in ((px + 1, py), (px - 1, py), (px, py + 1), (px, py - 1)):
                    if q not in seen and x0 <= q[0] < x1 and y0 <= q[1] < y1 and is_colour(img, q[0], q[1], colour):
                        seen.add(q)
                        stack.append(q)
            if len(part) == 36:
                xs, ys = [p[0] for p in part], [p[1] for p in part]
                if max(xs) - min(xs) == 5 and max(ys) - min(ys) == 5:
                    found.append((min(xs) + 3, min(ys) + 3))
    return found

cmd, args = sys.argv[1], sys.argv[2:]
yellow, white = bytes.fromhex("ffff00"), bytes.fromhex("ffffff")
if cmd == "size":
    w, h, _ = load(args[0]); print(w, h)
elif cmd == "count":          # count A x0 y0 x1 y1 RRGGBB
    print(count(load(args[0]), *map(int, args[1:5]), bytes.fromhex(args[5])))
elif cmd == "handles":        # handles A x0 y0 x1 y1: the handle centres, one "x y" per line
    for x, y in blocks(load(args[0]), *map(int, args[1:5]), yellow):
        print(x, y)
elif cmd == "differ":         # differ A B x0 y0 x1 y1
    a, b = load(args[0]), load(args[1])
    x0, y0, x1, y1 = map(int, args[2:6])
    sys.exit(0 if any(a[2][3 * (y * a[0] + x):3 * (y * a[0] + x) + 3] != b[2][3 * (y * b[0] + x):3 * (y * b[0] + x) + 3]
                      for y in range(y0, y1) for x in range(x0, x1)) else 1)
PY
shot_check() { python3 "$work/shot.py" "$@"; }
shot() { import -window "$window" "$work/$1.png" 2>/dev/null; }

start_program
# Wait for the first frames: the panel and the statistics are drawn.
for i in $(seq 1 120); do
    shot start && read -r width height <<<"$(shot_check size "$work/start.png")" && [ "$width" -gt 500 ] &&
        rw=$(( ((width & ~1) - 430) & ~3 )) &&
        [ "$(shot_check count "$work/start.png" "$rw" 252 $((rw + 200)) 392 ffffff)" -gt 50 ] && break
    sleep 0.25
done
read -r width height <<<"$(shot_check size "$work/start.png")"
render_width=$(( ((width & ~1) - 430) & ~3 ))
render_height=$(( (height & ~1) - 100 ))
echo "window ${width}x${height}, render area ${render_width}x${render_height}"
area="0 30 $render_width $((render_height + 30))"   # the render area in client coordinates

# Until SHOT shows at least N handles in the render area, the same in two shots in a row (up to 20 s):
# the first editor frame still has the angles of the object's rotation, the next ones the pipe's own,
# and a drag must start from the handles that stay.
wait_handles() {
    local name=$1 n=$2 i previous= now
    for i in $(seq 1 80); do
        if shot "$name"; then
            now=$(shot_check handles "$work/$name.png" $area)
            [ "$(grep -c . <<<"$now")" -ge "$n" ] && [ "$now" = "$previous" ] && return 0
            previous=$now
        fi
        sleep 0.25
    done
    return 1
}

# Zoom out twice (F4), then "Long pipe" to "edit" (P): the circle of 25 control points, of which
# those inside the render area carry handles, the control polygon in green and the curve in white.
xdotool key --window "$window" F4 F4 p
wait_handles editor 10 || fail "the pipe editor shows no control-point handles"
# The first editor frame is drawn at the angles of the spinning view; the handles settle at the
# editor's own angles a frame later. Drag only once two shots agree.
for i in $(seq 1 40); do
    shot_check handles "$work/editor.png" $area >"$work/handles.before"
    sleep 0.25
    shot editor
    shot_check handles "$work/editor.png" $area | cmp -s - "$work/handles.before" && break
done
[ "$(shot_check count "$work/editor.png" $area ffffff)" -gt 50 ] || fail "no curve samples in the editor"

# Drag the handle nearest the render area's centre-right by (0, -60): the handle follows the mouse.
read -r hx hy <<<"$(shot_check handles "$work/editor.png" $area |
    awk -v cx=$((render_width * 3 / 4)) -v cy=$((render_height / 2 + 30)) \
        '{ d = ($1 - cx) ^ 2 + ($2 - cy) ^ 2; if (best == "" || d < best) { best = d; p = $0 } } END { print p }')"
[ -n "$hx" ] || fail "no handle to drag"
echo "dragging the pipe handle at ($hx, $hy)"
xdotool mousemove --window "$window" "$hx" "$hy" mousedown 1
for dy in 10 20 30 40 50 60; do
    sleep 0.05
    xdotool mousemove --window "$window" "$hx" $((hy - dy))
done
sleep 0.2
xdotool mouseup 1
moved=0
for i in $(seq 1 80); do
    shot dragged
    if shot_check handles "$work/dragged.png" $((hx - 8)) $((hy - 68)) $((hx + 8)) $((hy - 52)) | grep -q . &&
        ! shot_check handles "$work/dragged.png" $((hx - 4)) $((hy - 4)) $((hx + 4)) $((hy + 4)) | grep -q .; then
        moved=1
        break
    fi
    sleep 0.25
done
[ "$moved" = 1 ] || fail "the dragged handle is not at ($hx, $((hy - 60)))"
shot_check differ "$work/editor.png" "$work/dragged.png" $area || fail "the curve did not follow the drag"

# "calc" (P): the tube replaces the editor view; the statistics change with the new Mesh.
xdotool key --window "$window" p
built=0
for i in $(seq 1 80); do
    shot tube
    if [ "$(shot_check handles "$work/tube.png" $area | wc -l)" -eq 0 ] &&
        shot_check differ "$work/start.png" "$work/tube.png" "$render_width" 252 $((render_width + 200)) 392; then
        built=1
        break
    fi
    sleep 0.25
done
[ "$built" = 1 ] || fail "calc did not show the tube and its statistics"

# The teapot (B), the rotation stopped (F11) and its control points shown (E): a marker dragged by
# (40, 0) takes the surface with it.
xdotool key --window "$window" b F11 e
wait_handles pot 5 || fail "no control-point markers on the teapot"
read -r mx my <<<"$(shot_check handles "$work/pot.png" $area |
    awk -v cx=$((render_width / 2)) -v cy=$((render_height / 2 + 30)) \
        '{ d = ($1 - cx) ^ 2 + ($2 - cy) ^ 2; if (best == "" || d < best) { best = d; p = $0 } } END { print p }')"
[ -n "$mx" ] || fail "no marker to drag"
echo "dragging the teapot marker at ($mx, $my)"
xdotool mousemove --window "$window" "$mx" "$my" mousedown 1
for dx in 10 20 30 40; do
    sleep 0.1
    xdotool mousemove --window "$window" $((mx + dx)) "$my"
done
sleep 0.3
xdotool mouseup 1
moved=0
for i in $(seq 1 80); do
    shot potdragged
    if [ "$(shot_check count "$work/potdragged.png" $((mx + 37)) $((my - 3)) $((mx + 43)) $((my + 3)) ffff00)" -ge 30 ] &&
        shot_check differ "$work/pot.png" "$work/potdragged.png" $area; then
        moved=1
        break
    fi
    sleep 0.25
done
[ "$moved" = 1 ] || fail "the teapot marker did not follow the drag to ($((mx + 40)), $my)"

escape_ends_program
echo "ok: the pipe editor showed its handles, a control point followed the mouse, calc built the tube; a teapot marker followed the mouse; Escape ended the program"
