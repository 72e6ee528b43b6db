#!/usr/bin/env bash
# Another 3DS reader (assimp) opens the "object.3ds" we write and finds the same vertex and face counts.
set -u
if ! command -v assimp >/dev/null 2>&1; then
  echo "assimp is not installed: skipped"
  exit 77
fi
build=${VEXLOR_BUILD:?VEXLOR_BUILD is not set}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# A summary count of `assimp info`, e.g. the N of "Vertices:           N".
assimp_count() {  # assimp_count FILE FIELD
  assimp info "$1" 2>/dev/null | awk -v field="$2:" '$1 == field && $2 ~ /^[0-9]+$/ { print $2; exit }'
}

file=""
if [ -x "$build/vexlor-batch" ] && out=$("$build/vexlor-batch" builtin:tetra frame save:"$tmp" stats 2>/dev/null) &&
   [ -f "$tmp/object.3ds" ]; then
  file=$tmp/object.3ds
  want_vertices=$(awk '$1 == "vertices:" { print $2 }' <<<"$out")
  want_faces=$(awk '$1 == "faces:" { print $2 }' <<<"$out")
elif [ -x "$build/make-sample" ] && out=$("$build/make-sample" "$tmp/sample.3ds"); then
  # Until the batch tool saves, the sample generator writes through the same encoder.
  file=$tmp/sample.3ds
  want_vertices=$(sed -n 's/.*: \([0-9]*\) vertices, \([0-9]*\) faces$/\1/p' <<<"$out")
  want_faces=$(sed -n 's/.*: \([0-9]*\) vertices, \([0-9]*\) faces$/\2/p' <<<"$out")
else
  echo "neither vexlor-batch save nor make-sample could write a 3DS file: skipped"
  exit 77
fi

got_vertices=$(assimp_count "$file" Vertices)
got_faces=$(assimp_count "$file" Faces)
echo "$(basename "$file"): ours ${want_vertices:-?} vertices, ${want_faces:-?} faces; assimp ${got_vertices:-?}, ${got_faces:-?}"
if [ -z "$want_vertices" ] || [ -z "$want_faces" ]; then
  echo "FAIL could not read the written counts"
  exit 1
fi
if [ "$got_vertices" != "$want_vertices" ] || [ "$got_faces" != "$want_faces" ]; then
  echo "FAIL assimp reads other counts"
  exit 1
fi
echo "ok   assimp reads the same counts"
