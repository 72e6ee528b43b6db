#!/usr/bin/env bash
# vexlor-batch on the heart with Space pressed N times (N = 0 .. 21), a frame, then png: every mode
# draws an image of its own, none of them the empty (black) frame.
set -u
batch="$VEXLOR_BUILD/vexlor-batch"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail=0

"$batch" --render 320x200 --threads 3 builtin:heart png:"$tmp/empty.png" || fail=1
empty=$(md5sum <"$tmp/empty.png")
declare -A seen
for n in $(seq 0 21); do
  steps=()
  for _ in $(seq 1 "$n"); do steps+=(key:Space); done
  if ! "$batch" --render 320x200 --threads 3 builtin:heart "${steps[@]}" frame png:"$tmp/$n.png"; then
    echo "FAIL N=$n: the batch tool failed"; fail=1; continue
  fi
  sum=$(md5sum <"$tmp/$n.png")
  if [ "$sum" = "$empty" ]; then echo "FAIL N=$n: empty image"; fail=1; fi
  if [ -n "${seen[$sum]:-}" ]; then echo "FAIL N=$n: same image as N=${seen[$sum]}"; fail=1; fi
  seen[$sum]=$n
done
[ $fail -eq 0 ] && echo "ok   22 modes, 22 different non-empty images"
exit $fail
