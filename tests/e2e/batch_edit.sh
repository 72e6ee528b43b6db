#!/usr/bin/env bash
# Editing through the batch tool's drag: step, which runs a pass of the frame loop before every
# mouse event as the window does: mesh handles, Bezier objects and their marker drags.
set -u
batch="$VEXLOR_BUILD/vexlor-batch"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail=0
check() {  # check NAME CONDITION...
  local name=$1; shift
  if "$@"; then echo "ok   $name"; else echo "FAIL $name"; fail=1; fi
}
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
# The long pipe: "edit" (P) shows the editor and leaves the Mesh; "calc" (P) builds the tube of
# (n - 1) s = 7 x 12 rings of 4 (start settings, Bezier): 336 vertices, 82 x 8 = 656 faces.
out=$("$batch" --render 400x300 builtin:tetra key:P frame png:"$tmp/editor.png" stats key:P stats)
check "the editor leaves the tetrahedron" test "$(grep -c '^vertices: 4$' <<<"$out")" -eq 1
check "calc builds the tube" grep -qx "vertices: 336" <<<"$out"
check "calc builds the tube's faces" grep -qx "faces: 656" <<<"$out"
exit $fail
