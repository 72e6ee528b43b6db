#!/usr/bin/env bash
# Without a reachable display the desktop program says so, points to vexlor-batch and `make run`,
# and exits 1 at once instead of running unseen.
set -u
program=${VEXLOR_BUILD:?}/vexlor
object=${VEXLOR_SOURCE_DIR:?}/assets/sample.3ds
[ -x "$program" ] || { echo "skip: $program was not built (VEXLOR_WINDOW=OFF)"; exit 77; }
source "$(dirname "$0")/checks.bash"
# A display number nobody serves.
free_display=
for d in $(seq 231 299); do
  [ -e "/tmp/.X$d-lock" ] || [ -e "/tmp/.X11-unix/X$d" ] || { free_display=":$d"; break; }
done
for case in unset "$free_display"; do
  # Within a second; a second try keeps a machine under load from failing a program that ends.
  for try in 1 2; do
    if [ "$case" = unset ]; then
      out=$(env -u DISPLAY -u WAYLAND_DISPLAY timeout 1 "$program" "$object" 2>&1)
    else
      out=$(env -u WAYLAND_DISPLAY DISPLAY="$case" timeout 1 "$program" "$object" 2>&1)
    fi
    code=$?
    [ $code -ne 124 ] && break
  done
  check "DISPLAY $case: exit code 1 within a second" test $code -eq 1
  check "DISPLAY $case: says it cannot open a display" grep -q "cannot open a display" <<<"$out"
  check "DISPLAY $case: suggests vexlor-batch" grep -q "vexlor-batch" <<<"$out"
  check "DISPLAY $case: suggests make run" grep -q "make run" <<<"$out"
done
exit $fail
