#!/usr/bin/env bash
# Builds the Debian package of Quorvel from the install rules (CPack) in
# build-package/, lists what it holds and runs lintian over it.
# Usage: scripts/package.sh   -> build-package/package/quorvel_VERSION_ARCH.deb
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$top/build-package

"$top/scripts/install-deps.sh" package
"$top/scripts/build.sh" "$build" -DQUORVEL_TESTS=OFF -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_INSTALL_PREFIX=/usr
rm -rf "$build/package"
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/package/*.deb)

echo "== $deb"
dpkg-deb --info "$deb" | sed -n '/Package:/,$p'
echo "== files"
dpkg-deb --contents "$deb" | awk '$NF !~ /\/$/ {print $1, $NF}'
echo "== lintian"
# lintian's exit status says whether it found errors; its report is the point here.
lintian --tag-display-limit 0 "$deb" 2>&1 | grep -v "running with root privileges" || true
echo
echo "Install with:  sudo apt install $deb"
