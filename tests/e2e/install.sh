#!/usr/bin/env bash
# `cmake --install` into a scratch prefix: the programs, the sample object, the desktop entry, its icon
# and the man pages land where a distribution keeps them, and the installed batch tool reads the
# installed sample.
set -u
build=${VEXLOR_BUILD:?VEXLOR_BUILD is not set}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
source "$(dirname "$0")/checks.bash"

cmake --install "$build" --prefix "$tmp/usr" >"$tmp/install.log" 2>&1
check "cmake --install succeeds" test $? -eq 0
for f in bin/vexlor-batch share/vexlor/sample.3ds share/applications/vexlor.desktop \
         share/icons/hicolor/scalable/apps/vexlor.svg share/man/man1/vexlor.1.gz share/man/man1/vexlor-batch.1.gz; do
  check "installs $f" test -s "$tmp/usr/$f"
done
if [ -x "$build/vexlor" ]; then
  check "installs bin/vexlor" test -x "$tmp/usr/bin/vexlor"
fi
check "the desktop entry runs vexlor with its icon" \
  grep -qx "Exec=vexlor %f" "$tmp/usr/share/applications/vexlor.desktop"
check "the desktop entry names the icon" grep -qx "Icon=vexlor" "$tmp/usr/share/applications/vexlor.desktop"
if command -v desktop-file-validate >/dev/null 2>&1; then
  check "the desktop entry is valid" desktop-file-validate "$tmp/usr/share/applications/vexlor.desktop"
fi
for page in vexlor vexlor-batch; do
  check "man page $page has its name section" sh -c "gzip -dc '$tmp/usr/share/man/man1/$page.1.gz' | grep -q '^\.SH NAME'"
done
out=$("$tmp/usr/bin/vexlor-batch" "$tmp/usr/share/vexlor/sample.3ds" stats 2>&1)
check "the installed batch tool reads the installed sample" grep -q "^vertices: [1-9]" <<<"$out"
exit $fail
