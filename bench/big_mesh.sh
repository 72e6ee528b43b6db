#!/usr/bin/env bash
# The whole path on a 5,000,000-face binary PLY (a closed torus from bench/big_ply.py): import and
# derived data, every draw mode, the cleanup and analysis commands, export and reading the export back,
# each timed as its own vexlor-batch run at 1488 x 980 with 4 threads; the import against `assimp info`
# on the same file; modes 2 and 15 over bench:10. Not a test: it takes minutes and prints numbers.
# usage: bench/big_mesh.sh [BUILD] [WORKDIR]
set -u
build=${1:-build}
work=${2:-${TMPDIR:-/tmp}/vexlor-big}
batch="$build/vexlor-batch"
mkdir -p "$work"
ply=$work/torus5m.ply
[ -s "$ply" ] || python3 "$(dirname "$0")/big_ply.py" "$ply"
ls -l "$ply"
run() {  # run LABEL STEP...: wall time and the counts after the steps
  local label=$1 t0 t1 out
  shift
  t0=$(date +%s.%N)
  out=$("$batch" --render 1488x980 --threads 4 "$ply" "$@" stats 2>&1)
  local code=$?
  t1=$(date +%s.%N)
  printf '%-28s exit %d  %6.2f s  %s\n' "$label" "$code" "$(echo "$t1 - $t0" | bc)" \
    "$(awk '$1 ~ /^(vertices|faces|edges|chunks|collided_edges|inside_vertices):$/ { printf "%s %s ", $1, $2 }
            /^(message|ms_median|fps):/ { printf "%s ", $0 }' <<<"$out")"
}

echo "== import"
t0=$(date +%s.%N); assimp info "$ply" >"$work/assimp-info.txt" 2>&1; t1=$(date +%s.%N)
printf '%-28s %6.2f s  %s\n' "assimp info" "$(echo "$t1 - $t0" | bc)" \
  "$(awk '$1 ~ /^(Vertices|Faces):$/ { printf "%s %s ", $1, $2 }' "$work/assimp-info.txt")"
[ -x "$build/bench/bench_import" ] && VEXLOR_BENCH_FILE=$ply "$build/bench/bench_import" --benchmark_min_time=1 2>&1 | grep -E "^BM_"
run "import + derived data"
run "import + one frame" frame

echo "== every draw mode (one frame each)"
for m in $(seq 0 21); do
  presses=$(( (m - 18 + 22) % 22 ))
  keys=()
  for _ in $(seq 1 $presses); do keys+=(key:Space); done
  run "mode $m" "${keys[@]}" frame
done
echo "== frame time, modes 2 and 15 (bench:10)"
run "mode 2" key:Space key:Space key:Space key:Space key:Space key:Space bench:10
run "mode 15" $(for _ in $(seq 1 19); do printf 'key:Space '; done) bench:10

echo "== cleanup and analysis commands"
for c in "32 Rm red ver" "26 Rm unu ver" "47 Rm dead tr" "37 Srch Chunk" "48 Rm cracks" "36 Ma Coll Ed" \
         "38 Sm ins edg" "35 Rm ins fac" "45 Mark in vr" "39 Clip faces" "41 Crop front" "14 do triang." \
         "13 do displ."; do
  id=${c%% *}
  run "button $id (${c#* })" frame button:"$id"
done

echo "== export and back"
for ext in ply stl obj off glb; do
  run "export .$ext" frame export:"$work/out.$ext"
  ls -l "$work/out.$ext" | awk '{ printf "    %s bytes\n", $5 }'
  t0=$(date +%s.%N); out=$("$batch" --render 1488x980 --threads 4 "$work/out.$ext" stats 2>&1); t1=$(date +%s.%N)
  printf '    read back %6.2f s  %s\n' "$(echo "$t1 - $t0" | bc)" "$(awk '$1 ~ /^(vertices|faces):$/ { printf "%s %s ", $1, $2 }' <<<"$out")"
done
