#!/usr/bin/env bash
# The teaset converter: the repository's files convert; a file with the wrong counts, a point
# number outside the points, a point without three numbers, or a truncated list stops it with the
# file and line named and no output written; decimals become the nearest float.
set -u
source_dir=${VEXLOR_SOURCE_DIR:?VEXLOR_SOURCE_DIR must name the source folder}
converter=$source_dir/tools/make_teaset.py
data=$source_dir/data/teaset
command -v python3 >/dev/null 2>&1 || { echo "skip: python3 is not installed"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

python3 "$converter" "$work/good.cpp" Teapot="$data/teapot.txt":32:306 Teacup="$data/teacup.txt":26:251 \
    Teaspoon="$data/teaspoon.txt":16:256 || fail "the repository's teaset does not convert"
grep -q 'kTeasetTables\[3\]' "$work/good.cpp" || fail "no table in the output"

# bad NAME LINE SED-SCRIPT: the teapot edited by SED-SCRIPT must fail naming LINE.
bad() {
    local name=$1 line=$2 script=$3
    sed "$script" "$data/teapot.txt" >"$work/$name.txt"
    rm -f "$work/$name.cpp"
    if python3 "$converter" "$work/$name.cpp" Teapot="$work/$name.txt":32:306 2>"$work/$name.err"; then
        fail "$name: the converter accepted it"
    fi
    grep -q "$name.txt:$line:" "$work/$name.err" || fail "$name: no file:line $line in: $(cat "$work/$name.err")"
    [ ! -e "$work/$name.cpp" ] && [ ! -e "$work/$name.cpp.part" ] || fail "$name: output written"
}
bad patch_count 1 '1s/32/31/'
bad entry_zero 3 '3s/^4,/0,/'
bad entry_past_points 2 '2s/^1,/307,/'
bad fifteen_entries 5 '5s/,[0-9]*$//'
bad point_count 34 '34s/306/305/'
bad two_coordinates 35 '35s/,2.4$//'
bad not_a_number 36 '36s/-0.784/-0.78x4/'
bad truncated 340 '340d'
bad trailing_text 341 '$a 1,2,3'

# A decimal just above a tie between two floats: rounding it to double first would land on the tie
# and then on the even float below; the nearest float is the one above.
python3 - "$work" "$converter" <<'PY' || fail "a decimal near a float tie is not rounded to the nearest float"
import subprocess, sys
from decimal import Decimal, getcontext
getcontext().prec = 200
work = sys.argv[1]
value = Decimal(1) + Decimal(2) ** -24 + Decimal(2) ** -60
lines = ["1", ",".join(["1"] * 16), "1", f"{value},0.1,-0.0"]
open(f"{work}/tie.txt", "w").write("\n".join(lines) + "\n")
subprocess.check_call([sys.executable, sys.argv[2], f"{work}/tie.cpp", f"Tie={work}/tie.txt:1:1"])
text = open(f"{work}/tie.cpp").read()
assert "{0x1.0000020000000p+0f, 0x1.99999a0000000p-4f, -0.0f}" in text, text
PY
echo "ok: the teaset converts; bad files stop the converter with file and line; decimals round to the nearest float"
