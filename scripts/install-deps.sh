#!/usr/bin/env bash
# Installs with apt-get only the Debian packages that are missing, so a second
# run costs a second. Usage: scripts/install-deps.sh build|test|package|serve
set -euo pipefail

build_packages=(build-essential cmake ninja-build pkg-config libsqlite3-dev libicu-dev
                qt6-base-dev libgl-dev libgtest-dev libgmock-dev libbenchmark-dev
                xvfb xauth sqlite3 libpq-dev)
test_packages=(clang libclang-rt-14-dev lighttpd chromium chromium-driver
               python3 python3-selenium procps psmisc time desktop-file-utils groff-base
               dpkg-dev passwd apache2-bin openbox
               postgresql-15 pgbouncer)
# scripts/package.sh: the package is made by CPack, checked by lintian.
package_packages=(dpkg-dev lintian)
# scripts/serve.sh: the example's search form through a web server.
serve_packages=(lighttpd)

wanted=("${build_packages[@]}")
case "${1:-build}" in
  test) wanted+=("${test_packages[@]}") ;;
  package) wanted+=("${package_packages[@]}") ;;
  serve) wanted=("${serve_packages[@]}") ;;
esac

missing=()
for package in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "Installing: ${missing[*]}"
sudo_cmd=()
if [[ $(id -u) -ne 0 ]]; then
  command -v sudo >/dev/null || { echo "Need root or sudo to install: ${missing[*]}" >&2; exit 1; }
  sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
