#!/usr/bin/env bash
# vexlor-batch on the heart with Space pressed N times (N = 0 .. 21), then png: (which draws the first
# frame itself): every mode draws an image of its own, none of them an empty (black) frame.
set -u
batch="$VEXLOR_BUILD/vexlor-batch"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail=0

# Exit 0 when the PNG's pixels are all black: every filtered byte of a black image is zero, and data
# with every filtered byte zero unfilters to black.
cat >"$tmp/black.py" <<'PY'
import struct, sys, zlib
data = open(sys.argv[1], "rb").read()
pos, idat, w, h = 8, b"", 0, 0
while pos < len(data):
    n, kind = struct.unpack(">I4s", data[pos:pos + 8])
    if kind == b"IHDR":
        w, h = struct.unpack(">II", data[pos + 8:pos + 16])
    elif kind == b"IDAT":
        idat += data[pos + 8:pos + 8 + n]
    pos += 12 + n
raw = zlib.decompress(idat)
stride = len(raw) // h
sys.exit(0 if not any(any(raw[y * stride + 1:(y + 1) * stride]) for y in range(h)) else 1)
PY

declare -A seen
for n in $(seq 0 21); do
  steps=()
  for _ in $(seq 1 "$n"); do steps+=(key:Space); done
  if ! "$batch" --render 320x200 --threads 3 builtin:heart "${steps[@]}" png:"$tmp/$n.png"; then
    echo "FAIL N=$n: the batch tool failed"; fail=1; continue
  fi
  if python3 "$tmp/black.py" "$tmp/$n.png"; then echo "FAIL N=$n: empty image"; fail=1; fi
  sum=$(md5sum <"$tmp/$n.png")
  if [ -n "${seen[$sum]:-}" ]; then echo "FAIL N=$n: same image as N=${seen[$sum]}"; fail=1; fi
  seen[$sum]=$n
done

# The first frame is drawn once: png: then frame then png: gives the spin's next angle, the same image
# as two frames.
"$batch" --render 320x200 builtin:heart png:"$tmp/a.png" frame png:"$tmp/b.png" >/dev/null || fail=1
"$batch" --render 320x200 builtin:heart frame:2 png:"$tmp/c.png" >/dev/null || fail=1
cmp -s "$tmp/b.png" "$tmp/c.png" || { echo "FAIL png: before any frame drew more than one frame"; fail=1; }
[ $fail -eq 0 ] && echo "ok   22 modes, 22 different non-empty images"
exit $fail
