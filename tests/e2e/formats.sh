#!/usr/bin/env bash
# Mesh files of other programs through the batch tool: start-up, open and append, rejection.
set -u
batch="$VEXLOR_BUILD/vexlor-batch"
data="$VEXLOR_TEST_DATA_DIR/formats"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
source "$(dirname "$0")/checks.bash"
stat_of() {  # stat_of OUTPUT FIELD
  awk -v f="$2:" '$1 == f { print $2 }' <<<"$1"
}

# Start-up with each kind: counts as the fixtures hold them.
while read -r file vertices faces; do
  out=$("$batch" "$data/$file" frame stats 2>&1)
  check "start-up $file exits 0" test $? -eq 0
  check "start-up $file: $vertices vertices, $faces faces" \
    test "$(stat_of "$out" vertices) $(stat_of "$out" faces)" = "$vertices $faces"
done <<'LIST'
quad_pentagon.obj 9 5
cube_binary.ply 8 12
tetra_binary.stl 4 4
duplicates.ply 4 2
square.off 4 2
two_meshes.gltf 10 4
points.ply 3 0
LIST

# A file without an extension is found by its content.
cp "$data/cube_binary.ply" "$tmp/cube"
out=$("$batch" "$tmp/cube" stats 2>&1)
check "start-up by content" grep -qx "faces: 12" <<<"$out"

for file in empty.obj bad_index.obj bad_index.ply bad_index.off; do
  out=$("$batch" "$data/$file" stats 2>&1)
  code=$?
  check "start-up $file exits 1" test $code -eq 1
  check "start-up $file shows the bad-file message" grep -qx "message: Not an 3d object file or read error." <<<"$out"
done

# N and M take them too; a rejected file leaves the Mesh as it was.
out=$("$batch" builtin:tetra open:"$data/quad_pentagon.obj" stats)
check "open: replaces the mesh" test "$(stat_of "$out" vertices) $(stat_of "$out" faces)" = "9 5"
out=$("$batch" builtin:tetra append:"$data/cube_binary.ply" stats)
check "append: adds the cube" test "$(stat_of "$out" vertices) $(stat_of "$out" faces)" = "12 16"
out=$("$batch" builtin:tetra open:"$data/bad_index.ply" stats 2>&1)
check "open: of a bad file keeps the mesh" test "$(stat_of "$out" vertices) $(stat_of "$out" faces)" = "4 4"
# "cur object" back to "file" reads the imported file again.
out=$("$batch" "$data/two_meshes.gltf" button:15 button:15 button:15 stats)
check "reload of an imported start-up file" test "$(stat_of "$out" vertices) $(stat_of "$out" faces)" = "10 4"

# export: writes each format; opened again it gives the same counts.
for ext in ply stl obj off glb; do
  "$batch" "$data/quad_pentagon.obj" frame export:"$tmp/saved.$ext" >/dev/null 2>&1
  check "export:.$ext exits 0" test $? -eq 0
  out=$("$batch" "$tmp/saved.$ext" stats 2>&1)
  check "export:.$ext reads back as 9 vertices, 5 faces" \
    test "$(stat_of "$out" vertices) $(stat_of "$out" faces)" = "9 5"
done
# Before any frame the positions are placed as a frame places them: not all at one point.
"$batch" "$data/quad_pentagon.obj" export:"$tmp/early.ply" >/dev/null 2>&1
out=$("$batch" "$tmp/early.ply" stats 2>&1)
check "export: before any frame keeps the 9 distinct positions" \
  test "$(stat_of "$out" vertices) $(stat_of "$out" faces)" = "9 5"
echo "older" >"$tmp/kept.xyz"
out=$("$batch" builtin:tetra frame export:"$tmp/kept.xyz" 2>&1)
check "export: to an unknown extension exits 1" test $? -eq 1
check "export: to an unknown extension shows its message" \
  grep -qx "message: Unknown file type: save as .ply, .stl, .obj, .off or .glb." <<<"$out"
check "export: to an unknown extension leaves the file" test "$(cat "$tmp/kept.xyz")" = "older"
out=$("$batch" builtin:tetra frame export:"$tmp/missing/x.ply" 2>&1)
check "export: into a missing folder shows the write error" grep -qx "message: The file could not be written." <<<"$out"

exit $fail
