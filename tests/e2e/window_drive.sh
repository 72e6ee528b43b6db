#!/usr/bin/env bash
# Drives the desktop program under a virtual X server as a new user would: keys, a panel click, a
# panel scroll drag and a window resize, each checked on screenshots of the window; then Escape.
# Set VEXLOR_KEEP_SHOTS=DIR to keep the screenshots.
set -u

tools="import convert python3"
displays=$(seq 141 190)
source "$(dirname "$0")/xvfb_session.bash"

# Pixel checks on screenshots, read through ImageMagick as raw RGB.
cat >"$work/shot.py" <<'EOF'
import subprocess, sys

def load(path):
    w, h = map(int, subprocess.check_output(["identify", "-format", "%w %h", path]).split())
    rgb = subprocess.check_output(["convert", path, "-depth", "8", "rgb:-"])
    return w, h, rgb

def pixel(img, x, y):
    w, h, rgb = img
    if not (0 <= x < w and 0 <= y < h):
        return None
    i = 3 * (y * w + x)
    return rgb[i:i + 3].hex()

def region(img, x0, y0, x1, y1):
    return [pixel(img, x, y) for y in range(y0, y1) for x in range(x0, x1)]

cmd, args = sys.argv[1], sys.argv[2:]
if cmd == "size":                       # size A
    w, h, _ = load(args[0]); print(w, h)
elif cmd == "differ":                   # differ A B x0 y0 x1 y1: some pixel of the region changed
    a, b = load(args[0]), load(args[1])
    sys.exit(0 if region(a, *map(int, args[2:6])) != region(b, *map(int, args[2:6])) else 1)
elif cmd == "same":                     # same A B x0 y0 x1 y1
    a, b = load(args[0]), load(args[1])
    sys.exit(0 if region(a, *map(int, args[2:6])) == region(b, *map(int, args[2:6])) else 1)
elif cmd == "count":                    # count A x0 y0 x1 y1 RRGGBB: pixels of that colour
    a = load(args[0])
    print(sum(p == args[5].lower() for p in region(a, *map(int, args[1:5]))))
elif cmd == "colours":                  # colours A: distinct colours in the whole image
    w, h, rgb = load(args[0])
    print(len({rgb[i:i + 3] for i in range(0, len(rgb), 3)}))
EOF
shot_check() { python3 "$work/shot.py" "$@"; }

start_program

shot() {  # shot NAME: a screenshot of the window's client area
    import -window "$window" "$work/$1.png" 2>/dev/null
}
# Takes screenshots NAME until the region differs from the one in BEFORE (up to 20 s).
shot_until_changed() {
    local name=$1 before=$2 i
    shift 2
    for i in $(seq 1 80); do
        shot "$name" && shot_check differ "$work/$before.png" "$work/$name.png" "$@" && return 0
        sleep 0.25
    done
    return 1
}

# Start-up: the window shows the panel (green frames) and, after the first frame, the statistics
# (white text). A sanitizer build takes a while to get there.
statistics_shown() {
    read -r width height <<<"$(shot_check size "$work/start.png")"
    render_width=$(( ((width & ~1) - 430) & ~3 ))
    [ "$(shot_check count "$work/start.png" "$render_width" 252 $((render_width + 200)) 392 ffffff)" -gt 50 ]
}
for i in $(seq 1 120); do
    shot start && [ "$(shot_check colours "$work/start.png")" -gt 2 ] && statistics_shown && break
    sleep 0.25
done
read -r width height <<<"$(shot_check size "$work/start.png")"
render_width=$(( ((width & ~1) - 430) & ~3 ))
window_width=$(( width & ~1 ))
echo "window ${width}x${height}, render width $render_width"
green=00ff00
[ "$(shot_check count "$work/start.png" $((render_width + 2)) 2 $((render_width + 3)) 20 $green)" -ge 18 ] ||
    fail "no panel frame at ($((render_width + 2)), 2)"
[ "$(shot_check count "$work/start.png" "$render_width" 252 $((render_width + 200)) 392 ffffff)" -gt 50 ] ||
    fail "no statistics under the panel"
sleep 0.5
shot start

# Space: the next draw mode; its name at (10, 10) changes, the panel's state labels do not.
xdotool key --window "$window" space
shot_until_changed space start 10 10 300 26 || fail "Space did not change the mode name"
shot_check same "$work/start.png" "$work/space.png" "$render_width" 0 $((render_width + 340)) 250 ||
    fail "Space changed the panel"

# F12: "rotary" goes from "y" to "x"; its state label at panel (95, 2).
xdotool key --window "$window" F12
shot_until_changed f12 space $((render_width + 95)) 2 $((render_width + 127)) 18 ||
    fail "F12 did not change the rotary state label"

# A click on "mot. blur" at panel (40, 30): its state label at panel (95, 22) goes "off" -> "on".
xdotool mousemove --window "$window" $((render_width + 40)) 30 click 1
shot_until_changed blur f12 $((render_width + 95)) 22 $((render_width + 127)) 38 ||
    fail "the click on mot. blur did not change its state label"
shot_check same "$work/f12.png" "$work/blur.png" $((render_width + 95)) 2 $((render_width + 127)) 18 ||
    fail "the click changed the rotary label too"

# F2: "cur object" to the heart; the statistics show its counts.
xdotool key --window "$window" F2
shot_until_changed heart blur "$render_width" 252 $((render_width + 200)) 392 ||
    fail "the statistics did not change with the heart"

# A drag on a free panel spot (panel x 360) scrolls the panel by 110 rows: the thumb moves from
# rows 5 .. 25 of the scroll bar to rows 115 .. 135, and the button frames move up, so that the top
# edge of "dr. model" (panel row 122) shows at client row 12, where a button's inside was before.
thumb_x=$((window_width - 30 + 5))
frame_row() {  # frame_row SHOT X: green pixels of client row 12 along a column-0 button's top edge
    shot_check count "$work/$1.png" $(($2 + 10)) 12 $(($2 + 80)) 13 $green
}
[ "$(shot_check count "$work/heart.png" $thumb_x 5 $((thumb_x + 1)) 26 $green)" -eq 21 ] ||
    fail "the scroll thumb is not at rows 5 .. 25"
[ "$(frame_row heart "$render_width")" -eq 0 ] || fail "a button frame at client row 12 before scrolling"
xdotool mousemove --window "$window" $((render_width + 360)) 20 mousedown 1
for y in 40 60 80 100 120 130; do
    sleep 0.05
    xdotool mousemove --window "$window" $((render_width + 360)) $y
done
sleep 0.05
xdotool mouseup 1
shot_until_changed scrolled heart $thumb_x 0 $((thumb_x + 1)) 250 || fail "the panel did not scroll"
sleep 0.5
shot scrolled
[ "$(shot_check count "$work/scrolled.png" $thumb_x 115 $((thumb_x + 1)) 136 $green)" -eq 21 ] ||
    fail "the scroll thumb is not at rows 115 .. 135"
[ "$(frame_row scrolled "$render_width")" -eq 70 ] || fail "the frame of panel row 122 is not at client row 12"

# A resize: the panel follows the new render width.
xdotool windowsize "$window" 1000 800
new_render_width=$(( (1000 - 430) & ~3 ))
for i in $(seq 1 80); do
    shot resized
    read -r w h <<<"$(shot_check size "$work/resized.png")"
    [ "$w" = 1000 ] && [ "$h" = 800 ] &&
        [ "$(frame_row resized "$new_render_width")" -eq 70 ] && break
    sleep 0.25
done
[ "$w" = 1000 ] && [ "$h" = 800 ] || fail "the window is ${w}x${h} after the resize, not 1000x800"
[ "$(frame_row resized "$new_render_width")" -eq 70 ] ||
    fail "the panel did not move to the new render width $new_render_width"
[ "$(shot_check count "$work/resized.png" $((1000 - 25)) 115 $((1000 - 24)) 136 $green)" -eq 21 ] ||
    fail "the scroll bar did not move to the new window width"

escape_ends_program
echo "ok: keys, a panel click, a scroll drag and a resize showed on the window; Escape ended it with 0"
