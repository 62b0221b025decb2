#!/usr/bin/env bash
# Installs what building, running and testing Zantrel needs from Debian's packages.
# Idempotent: installs only what is missing. Run as root (or with sudo available).
set -euo pipefail

# Every package a build file, a test or a script uses is named here, even where another one
# happens to pull it in today.
packages=(
  build-essential cmake ninja-build pkg-config clang libclang-rt-dev lld
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins libqt6printsupport6 qt6-svg-dev
  libgl1-mesa-dev libx11-dev
  libserialport-dev libavahi-client-dev libgtest-dev libbenchmark-dev
  xvfb xauth x11-utils imagemagick fonts-liberation
  socat dpkg-dev desktop-file-utils appstream systemd file xdotool poppler-utils
  python3 python3-pyvisa python3-pyvisa-py python3-yaml
  prometheus chromium chromium-driver python3-selenium
  avahi-daemon avahi-utils dbus-daemon iproute2 util-linux
  zlib1g-dev logrotate faketime libmicrohttpd-dev
  libtirpc-dev rpcsvc-proto rpcbind lxi-tools
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  $SUDO apt-get update -qq
  # The tests start Prometheus and the Avahi daemon themselves (the daemon only inside a
  # network namespace of their own): installing them must not start them as services, which
  # would multicast on the machine's real interfaces. policy-rc.d says no to every start.
  policy=/usr/sbin/policy-rc.d
  own_policy=""
  if [ ! -e "$policy" ]; then
    printf '#!/bin/sh\nexit 101\n' | $SUDO tee "$policy" >/dev/null
    $SUDO chmod 755 "$policy"
    own_policy=1
  fi
  status=0
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" ||
    status=$?
  if [ -n "$own_policy" ]; then $SUDO rm -f "$policy"; fi
  [ "$status" -eq 0 ] || exit "$status"
else
  echo "setup: all packages present"
fi
