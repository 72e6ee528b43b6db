#!/usr/bin/env bash
# The batch tool as a script uses it: statistics, exit codes, images, files.
set -u
batch="$VEXLOR_BUILD/vexlor-batch"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
source "$(dirname "$0")/checks.bash"

out=$("$batch" builtin:tetra stats)
check "tetra stats exit 0" test $? -eq 0
for line in "vertices: 4" "faces: 4" "edges: 6" "chunks: 1" "draw_mode: 18" "angles: 0,0,0" "zoom: 490"; do
  check "tetra stats '$line'" grep -qx "$line" <<<"$out"
done

out=$("$batch" builtin:heart stats)
check "heart has 76 vertices" grep -qx "vertices: 76" <<<"$out"
check "heart has 112 faces" grep -qx "faces: 112" <<<"$out"

out=$("$batch" builtin:heart key:Space key:Space buttons)
check "two Spaces move button 7 from 18 to 20" grep -qx "7 20" <<<"$out"

# Key names as the window delivers them: the buttons they reach.
out=$("$batch" builtin:tetra key:F12 key:0x20 key:f key:Tab key:Up buttons)
for line in "1 1" "7 19" "20 1" "6 1"; do
  check "keys reach button state '$line'" grep -qx "$line" <<<"$out"
done
out=$("$batch" --render 400x300 builtin:tetra key:KPAdd key:KPSubtract stats)
check "keypad plus and minus zoom" grep -qx "zoom: 144" <<<"$out"
for bad in key:F13 key:Enter key:0x100 button:49 frame:x; do
  "$batch" builtin:tetra "$bad" >/dev/null 2>&1
  check "'$bad' exits 2" test $? -eq 2
done

out=$("$batch" builtin:tetra frame:3 stats)
check "three passes turn angleY by 3" grep -qx "angles: 3,0,0" <<<"$out"

out=$("$batch" --render 400x300 builtin:tetra key:F3 stats)
check "zoom in from 150" grep -qx "zoom: 180" <<<"$out"

"$batch" builtin:tetra no-such-step >/dev/null 2>&1
check "unknown step exits 2" test $? -eq 2
"$batch" --bogus builtin:tetra >/dev/null 2>&1
check "unknown option exits 2" test $? -eq 2

err=$("$batch" "$tmp/missing.3ds" stats 2>&1 >/dev/null)
code=$?
check "missing object exits 1" test $code -eq 1
check "missing object message" grep -qx "message: Not an 3d object file or read error." <<<"$err"

printf 'not a mesh at all' >"$tmp/junk.asc"
"$batch" "$tmp/junk.asc" stats >/dev/null 2>&1
check "junk file exits 1" test $? -eq 1

"$batch" --render 320x240 builtin:tetra frame png:"$tmp/f.png" screen:"$tmp/s.png" off:"$tmp/t.off"
check "png written" test -s "$tmp/f.png"
check "screen written" test -s "$tmp/s.png"
check "off header" grep -qx "4 4 0" "$tmp/t.off"

mkdir "$tmp/saved"
"$batch" builtin:tetra frame save:"$tmp/saved" >/dev/null
check "save exits 0" test $? -eq 0
for f in object.asc object.3ds chunks.bin; do
  check "save writes $f" test -s "$tmp/saved/$f"
done
out=$("$batch" "$tmp/saved/object.3ds" stats)
check "the saved object reads back" grep -qx "vertices: 4" <<<"$out"
"$batch" builtin:tetra save:"$tmp/no-such-dir" >/dev/null 2>&1
check "save into a missing folder exits 1" test $? -eq 1

# A save before any frame places the Mesh as that frame would: the same text as after the frame.
mkdir "$tmp/unframed" "$tmp/framed"
"$batch" builtin:heart save:"$tmp/unframed" >/dev/null
"$batch" builtin:heart frame save:"$tmp/framed" >/dev/null
check "save before any frame writes the placed positions" cmp -s "$tmp/unframed/object.asc" "$tmp/framed/object.asc"
check "save before any frame writes no zero vertex" bash -c "! grep -q 'X:  0.0 Y:  0.0 Z:  0.0' '$tmp/unframed/object.asc'"

# Undo and redo steps: back to the mesh before the merge, and forward again.
"$batch" builtin:heart off:"$tmp/h0.off" button:22 button:22 button:22 button:22 button:22 button:32 \
  off:"$tmp/h1.off" undo off:"$tmp/h2.off" redo off:"$tmp/h3.off" >/dev/null
check "undo restores the mesh" cmp -s "$tmp/h0.off" "$tmp/h2.off"
check "redo restores the merge" cmp -s "$tmp/h1.off" "$tmp/h3.off"
check "the merge changed the mesh" bash -c "! cmp -s '$tmp/h0.off' '$tmp/h1.off'"
out=$("$batch" builtin:tetra undo redo stats)
check "undo and redo with nothing to do" grep -qx "vertices: 4" <<<"$out"

out=$("$batch" builtin:tetra bench:5)
check "bench prints frames" grep -qx "frames: 5" <<<"$out"
check "bench prints fps" grep -q "^fps: " <<<"$out"

check "the corpus is in the checkout" test -s "$VEXLOR_TEST_DATA_DIR/corpus/3ds/test__models__3DS__RotatingCube.3DS"
for f in "$VEXLOR_TEST_DATA_DIR"/corpus/3ds/*; do
  out=$("$batch" "$f" frame stats 2>&1)
  code=$?
  if [ $code -eq 0 ]; then
    check "corpus $(basename "$f") read" grep -q "^vertices: " <<<"$out"
  else
    check "corpus $(basename "$f") rejected with the message" grep -qx "message: Not an 3d object file or read error." <<<"$out"
  fi
done

out=$("$batch" builtin:tetra open:"$VEXLOR_TEST_DATA_DIR/corpus/3ds/test__models__3DS__RotatingCube.3DS" stats)
check "open replaces the mesh" grep -qx "vertices: 26" <<<"$out"
out=$("$batch" builtin:tetra open:cancel stats)
check "cancelled open keeps the mesh" grep -qx "vertices: 4" <<<"$out"
out=$("$batch" builtin:tetra append:"$VEXLOR_TEST_DATA_DIR/corpus/3ds/test__models__3DS__RotatingCube.3DS" stats)
check "append adds the vertices" grep -qx "vertices: 30" <<<"$out"

# Cleanup commands: a tolerance of 0.1 merges the heart's close vertices, dead faces then leave unused ones.
out=$("$batch" builtin:heart button:22 button:22 button:22 button:22 button:22 button:32 stats)
check "Rm red ver at 0.1 merges vertices" grep -qx "vertices: 67" <<<"$out"
out=$("$batch" builtin:heart button:22 button:22 button:22 button:22 button:22 button:32 button:47 stats)
check "Rm dead tr drops the unused vertices" grep -qx "vertices: 50" <<<"$out"
out=$("$batch" builtin:heart button:32 stats)
check "Rm red ver at 0.0009 keeps the heart" grep -qx "vertices: 76" <<<"$out"

exit $fail
