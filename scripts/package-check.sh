#!/usr/bin/env bash
# The Release package of one Debian release, checked as a user gets it:
#
#   scripts/package-check.sh 12|13
#
# Debian 12 is this machine: its package is made from build-release, and the end-to-end harness
# of build/ shows the page. Debian 13's is made in its root (scripts/debian-root.sh debian13) from
# build-debian13, a Release build with the tests, whose harness shows the page there. The builds
# must be there already (scripts/test.sh makes them).
# 1. cpack makes the package and its debug-symbols package on the release itself, and that
#    release's lintian finds no error or warning in either;
# 2. apt installs the package in a scratch layer over a minimal root of the same release
#    (debootstrap's minbase: scripts/debian-root.sh debian12-clean, debian13-clean), bringing in
#    nothing but what the package declares;
# 3. from there, `linewarden` without arguments writes its usage line on standard error alone and
#    exits 1, and a scan of Kixie in chromium on the release's own X server (the harness's Xvfb,
#    whose abstract socket the root shares) prints the initial status line
#    (tests/desktop/package_scan_test.cpp).
set -euo pipefail
cd "$(dirname "$0")/.."

if [[ ${1:-} == --installed ]]; then
  # Steps 2 and 3, run by debian-root.sh --outside with the scratch root in LINEWARDEN_ROOT.
  release=$2 package=$3 harness=$4
  root=$LINEWARDEN_ROOT
  in_clean() { chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 "$@"; }
  cp "$package" "$root/tmp/"
  before=$(in_clean dpkg-query -W -f='${Package}\n' | wc -l)
  in_clean /bin/sh -c "export DEBIAN_FRONTEND=noninteractive; apt-get update -qq &&
    apt-get install -y -qq --no-install-recommends /tmp/$(basename "$package") >/dev/null"
  echo "apt brought in $(($(in_clean dpkg-query -W -f='${Package}\n' | wc -l) - before)) packages, the package's own included"

  status=0
  out=$(in_clean /usr/bin/linewarden 2>"$root/tmp/usage.err") || status=$?
  err=$(<"$root/tmp/usage.err")
  if [[ $status != 1 || -n $out || $err != "Usage: linewarden --dialer=<zoom|kixie|ringcentral>" ]]; then
    echo "the installed linewarden answered status $status, stdout [$out], stderr [$err]" >&2
    exit 1
  fi
  echo "usage row: exit 1, the usage line on standard error"

  scan=(env LINEWARDEN_PACKAGE_ROOT="$root" "$PWD/$harness/tests/desktop/package_scan_test")
  if [[ $release == 12 ]]; then
    "${scan[@]}"
  else
    bash scripts/debian-root.sh --bind "$root" debian13 "${scan[@]}"
  fi
  exit
fi

release=${1:?usage: package-check.sh 12|13}
case $release in
  12) build=build-release harness=build on_release=() ;;
  13) build=build-debian13 harness=build-debian13 on_release=(bash scripts/debian-root.sh debian13) ;;
  *) echo "package-check: no Debian $release here (12, 13)" >&2; exit 2 ;;
esac

"${on_release[@]}" /bin/sh -c "cd $PWD/$build && rm -f linewarden_*.deb linewarden-dbgsym_*.ddeb &&
  cpack -G DEB >/dev/null && lintian --fail-on error,warning linewarden_*.deb linewarden-dbgsym_*.ddeb"
package=$(ls "$build"/linewarden_*"~deb${release}"_*.deb)
echo "package for Debian $release: $package, lintian clean"
echo "Depends: $(dpkg-deb -f "$package" Depends)"
bash scripts/debian-root.sh --scratch --network --outside "debian${release}-clean" \
  bash "$PWD/scripts/package-check.sh" --installed "$release" "$PWD/$package" "$harness"
