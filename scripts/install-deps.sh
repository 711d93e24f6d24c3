#!/usr/bin/env bash
# Installs what building, testing and the live demo need on a fresh Debian machine (run as root).
# Does nothing when everything is already there.
set -euo pipefail

packages=(
  build-essential cmake pkg-config clang libclang-rt-dev
  lintian
  libgtest-dev libgmock-dev libbenchmark-dev
  nlohmann-json3-dev libicu-dev
  libxcb1-dev libxcb-composite0-dev libxcb-damage0-dev libxcb-dpms0-dev libxcb-screensaver0-dev
  libtesseract-dev libleptonica-dev tesseract-ocr-eng zlib1g-dev
  libatspi2.0-dev libglib2.0-dev libjson-glib-dev libportal-dev libpipewire-0.3-dev libwayland-dev libwayland-bin wayland-protocols
  sway swaylock at-spi2-core dbus-daemon dbus-bin util-linux
  xvfb openbox chromium python3 x11-utils xdotool i3lock
  gnome-shell xwayland dbus libglib2.0-bin pipewire-bin wireplumber xdg-desktop-portal
  kwin-wayland xdg-desktop-portal-kde qtwayland5 bubblewrap xdg-dbus-proxy
  fonts-dejavu-core fonts-dejavu-extra fonts-liberation fonts-urw-base35 fonts-noto-mono fonts-noto-core
)
# Debian 13 (trixie) renamed a few: Plasma 6's portal backend takes Qt 6's Wayland plugin. Its
# kwin-wayland no longer brings KWin's plugins, screen casting among them: they are in kwin-common,
# which every Plasma 6 desktop has (plasma-workspace depends on it).
release=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
case $release in
  trixie) packages=("${packages[@]/#qtwayland5/qt6-wayland}" kwin-common) ;;
esac
# What makes and enters the Debian 13 root and the clean roots (scripts/debian-root.sh) from this
# machine; not part of what a root must hold.
packages+=(debootstrap iproute2)

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
if ((${#missing[@]} == 0)); then
  exit 0
fi

if [[ $(id -u) -ne 0 ]]; then
  echo "install-deps: missing packages: ${missing[*]} (run as root to install them)" >&2
  exit 1
fi
echo "install-deps: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
