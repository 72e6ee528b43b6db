#!/usr/bin/env bash
# The Debian package `make package` builds, made into a scratch folder: its dependencies are the
# runtime libraries the programs link, it holds the installed files under /usr, and the batch tool
# unpacked from it reads the sample unpacked with it.
set -u
build=${VEXLOR_BUILD:?VEXLOR_BUILD is not set}
for tool in cpack dpkg-deb dpkg-shlibdeps; do
  command -v "$tool" >/dev/null 2>&1 || { echo "skip: $tool is not installed"; exit 77; }
done
[ -f "$build/CPackConfig.cmake" ] || { echo "skip: no CPack configuration in $build"; exit 77; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
source "$(dirname "$0")/checks.bash"

(cd "$tmp" && cpack --config "$build/CPackConfig.cmake" -G DEB -B "$tmp/out") >"$tmp/cpack.log" 2>&1
check "cpack builds the package" test $? -eq 0
deb=$(ls "$tmp"/out/vexlor_*.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || { cat "$tmp/cpack.log"; echo "FAIL no vexlor_*.deb"; exit 1; }
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for lib in libassimp5 libsdl2-2.0-0 libpng16-16 libstdc++6; do
  check "depends on $lib" grep -q "\b$lib\b" <<<"$depends"
done
check "no -dev package among the dependencies" sh -c "! grep -q -- '-dev' <<'EOF'
$depends
EOF"
dpkg-deb -x "$deb" "$tmp/root"
for f in usr/bin/vexlor-batch usr/share/vexlor/sample.3ds usr/share/applications/vexlor.desktop \
         usr/share/man/man1/vexlor.1.gz usr/share/man/man1/vexlor-batch.1.gz; do
  check "the package holds /$f" test -s "$tmp/root/$f"
done
out=$(cd "$tmp" && "$tmp/root/usr/bin/vexlor-batch" "$tmp/root/usr/share/vexlor/sample.3ds" stats 2>&1)
check "the packaged batch tool reads the packaged sample" grep -q "^vertices: [1-9]" <<<"$out"
exit $fail
