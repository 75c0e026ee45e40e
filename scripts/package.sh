#!/usr/bin/env bash
# Builds the Debian packages of Quorvel from the install rules (CPack) in
# build-package/, lists what they hold and runs lintian over them:
# quorvel (the desktop indexer) and quorvel-cgi (the web search alone).
# Usage: scripts/package.sh   -> build-package/package/quorvel{,-cgi}_VERSION_ARCH.deb
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$top/build-package

"$top/scripts/install-deps.sh" package
# Debian's own compiler and linker flags for packages (build type None: those
# flags alone, as debhelper builds), hardening included; CGIQuorvel links
# SQLite and the C++ runtime as shared libraries, as Debian's policy asks.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
"$top/scripts/build.sh" "$build" -DQUORVEL_TESTS=OFF -DCMAKE_BUILD_TYPE=None \
  -DQUORVEL_CGI_STATIC_LIBS=OFF \
  -DCMAKE_INSTALL_PREFIX=/usr \
  -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
  -DCMAKE_C_FLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)"
rm -rf "$build/package"
(cd "$build" && cpack -G DEB >/dev/null)
for deb in "$build"/package/*.deb; do
  echo "== $deb"
  dpkg-deb --field "$deb"
  echo "== files"
  dpkg-deb --contents "$deb" | awk '$NF !~ /\/$/ {print $1, $NF}'
  echo "== lintian"
  # lintian's exit status says whether it found errors; its report is the point here.
  lintian --tag-display-limit 0 "$deb" 2>&1 | grep -v "running with root privileges" || true
  echo
done
echo "Install with:  sudo apt install $build/package/quorvel-cgi_*.deb (the web search)"
echo "          and  sudo apt install $build/package/quorvel_*.deb (the desktop indexer)"
