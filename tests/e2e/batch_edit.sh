#!/usr/bin/env bash
# Editing through the batch tool's drag: step, which runs a pass of the frame loop before every
# mouse event as the window does: mesh handles, Bezier objects and their marker drags.
set -u
batch="$VEXLOR_BUILD/vexlor-batch"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
source "$(dirname "$0")/checks.bash"
# vertex FILE N: line N (0-based) of the vertices of an OFF file.
vertex() { sed -n "$(( $2 + 3 ))p" "$1"; }
near() {  # near "X Y Z" "X Y Z": every coordinate within 1e-5
  python3 -c 'import sys; a, b = map(lambda s: [float(v) for v in s.split()], sys.argv[1:3]); sys.exit(0 if all(abs(p - q) < 1e-5 for p, q in zip(a, b)) else 1)' "$1" "$2"
}

# The tetrahedron at zoom 96 (F4 twice) in a 400 x 300 area: vertex 0 shows at (104, 54), client
# (104, 84). "edit mesh." at "vert" (V) and a drag by (20, 10): vertex 0 moves by (20, 10) / 96.
"$batch" --render 400x300 builtin:tetra key:F4 key:F4 key:V drag:104,84,124,94,4 off:"$tmp/moved.off" >/dev/null
check "drag exit 0" test $? -eq 0
check "vertex 0 moved by the drag" near "$(vertex "$tmp/moved.off" 0)" "-0.79166667 -0.89583333 1"
check "vertex 1 stayed" near "$(vertex "$tmp/moved.off" 1)" "1 -1 1"
# Without a handle under the press nothing moves.
"$batch" --render 400x300 builtin:tetra key:F4 key:F4 key:V drag:150,120,170,130,4 off:"$tmp/still.off" >/dev/null
check "a drag beside the handles moves nothing" near "$(vertex "$tmp/still.off" 0)" "-1 -1 1"

# The three Bezier objects and "bezier sr." cycling through them back to the object file.
for object in teapot teacup teaspoon; do
  out=$("$batch" --render 400x300 builtin:$object stats)
  check "$object builds" grep -q "^vertices: [1-9]" <<<"$out"
done
out=$("$batch" --render 400x300 builtin:heart key:B stats key:B stats key:B stats key:B stats)
check "B cycles pot, cup, spoo and back to the heart" \
  test "$(grep '^vertices:' <<<"$out" | tr '\n' ' ')" = "$(
    for o in teapot teacup teaspoon; do "$batch" --render 400x300 builtin:$o stats | grep '^vertices:'; done | tr '\n' ' ')vertices: 76 "

# The net and markers of "b.der.edit" change the image.
"$batch" --render 400x300 builtin:teapot key:F11 frame png:"$tmp/plain.png" >/dev/null
"$batch" --render 400x300 builtin:teapot key:F11 key:E frame png:"$tmp/net.png" >/dev/null
check "markers drawn" test -s "$tmp/net.png"
check "the net changes the image" bash -c "! cmp -s '$tmp/plain.png' '$tmp/net.png'"
# A control-point marker dragged through drag:: the marker is found in the frame that the drag's
# first pass draws again (rotation stopped by F11, turned so that no two points share a pixel); the
# surface follows, and the marker is drawn where it was dropped; a drag beside the markers changes
# nothing.
cat >"$tmp/markers.py" <<'PY'
"""markers.py PNG find: the client position of a lone 6 x 6 yellow block's centre;
markers.py PNG at X Y: exit 0 when a 6 x 6 yellow block is centred at client (X, Y)."""
import struct, sys, zlib
data = open(sys.argv[1], "rb").read()
pos, idat = 8, b""
while pos < len(data):
    n, kind = struct.unpack(">I4s", data[pos:pos + 8])
    body = data[pos + 8:pos + 8 + n]
    if kind == b"IHDR":
        w, h, depth, colour = struct.unpack(">IIBB", body[:10])
        assert depth == 8 and colour == 2, "8-bit RGB expected"
    elif kind == b"IDAT":
        idat += body
    pos += 12 + n
raw, stride, rows, prev = zlib.decompress(idat), 3 * w, [], bytearray(3 * w)
for y in range(h):
    f = raw[y * (stride + 1)]
    line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
    for i in range(stride):
        a, b = (line[i - 3] if i >= 3 else 0), prev[i]
        c = prev[i - 3] if i >= 3 else 0
        p = a + b - c
        pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
        paeth = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
        line[i] = (line[i] + (0, a, b, (a + b) // 2, paeth)[f]) & 255
    rows.append(line)
    prev = line
def yellow(x, y):
    return 0 <= x < w and 0 <= y < h and rows[y][3 * x:3 * x + 3] == b"\xff\xff\x00"
def block(x, y):  # the block with top-left (x, y)
    return all(yellow(x + i, y + j) for i in range(6) for j in range(6))
if sys.argv[2] == "at":
    cx, cy = int(sys.argv[3]), int(sys.argv[4]) - 30
    sys.exit(0 if block(cx - 3, cy - 3) else 1)
for y in range(h):
    for x in range(40, w - 60):
        ring = [(x + i, y + j) for i in range(-1, 7) for j in range(-1, 7) if not (0 <= i < 6 and 0 <= j < 6)]
        if block(x, y) and not any(yellow(*q) for q in ring):
            print(x + 3, y + 3 + 30)
            sys.exit(0)
sys.exit(1)
PY
"$batch" --render 400x300 builtin:teapot key:F11 key:E angles:20,50,0 frame png:"$tmp/markers.png" off:"$tmp/pot.off" >/dev/null
read -r mx my <<<"$(python3 "$tmp/markers.py" "$tmp/markers.png" find)"
if [ -n "${mx:-}" ]; then
  "$batch" --render 400x300 builtin:teapot key:F11 key:E angles:20,50,0 frame drag:$mx,$my,$((mx + 20)),$my,4 frame \
      png:"$tmp/dragged.png" off:"$tmp/pot_dragged.off" >/dev/null
  check "a marker drag reshapes the surface" bash -c "! cmp -s '$tmp/pot.off' '$tmp/pot_dragged.off'"
  check "the marker is drawn where it was dropped" python3 "$tmp/markers.py" "$tmp/dragged.png" at $((mx + 20)) "$my"
  check "and not where it was" bash -c "! python3 '$tmp/markers.py' '$tmp/dragged.png' at $mx $my"
  "$batch" --render 400x300 builtin:teapot key:F11 key:E angles:20,50,0 frame drag:20,40,40,40,4 off:"$tmp/pot_still.off" >/dev/null
  check "a drag beside the markers leaves the surface" cmp -s "$tmp/pot.off" "$tmp/pot_still.off"
else
  check "a lone marker is drawn on the teapot" false
fi

# The long pipe: "edit" (P) shows the editor and leaves the Mesh; "calc" (P) builds the tube of
# (n - 1) s = 7 x 12 rings of 4 (start settings, Bezier): 336 vertices, 82 x 8 = 656 faces.
out=$("$batch" --render 400x300 builtin:tetra key:P frame png:"$tmp/editor.png" stats key:P stats)
check "the editor leaves the tetrahedron" test "$(grep -c '^vertices: 4$' <<<"$out")" -eq 1
check "calc builds the tube" grep -qx "vertices: 336" <<<"$out"
check "calc builds the tube's faces" grep -qx "faces: 656" <<<"$out"
exit $fail
