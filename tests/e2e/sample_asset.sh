#!/usr/bin/env bash
# The committed sample object is exactly what our generator writes.
set -u
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$VEXLOR_BUILD/make-sample" "$tmp/sample.3ds" >/dev/null || { echo "FAIL make-sample"; exit 1; }
if cmp -s "$tmp/sample.3ds" "$VEXLOR_SOURCE_DIR/assets/sample.3ds"; then
  echo "ok   assets/sample.3ds is the generator's output"
else
  echo "FAIL assets/sample.3ds differs from tools/make_sample.cpp's output (run make-sample assets/sample.3ds)"
  exit 1
fi
