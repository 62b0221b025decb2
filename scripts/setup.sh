#!/usr/bin/env bash
# Installs what building, running and testing Zantrel needs from Debian's packages.
# Idempotent: installs only what is missing. Run as root (or with sudo available).
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config clang libclang-rt-dev
  qt6-base-dev qt6-base-dev-tools libqt6printsupport6 qt6-svg-dev libgl1-mesa-dev libx11-dev
  libserialport-dev libgtest-dev libbenchmark-dev
  xvfb xauth x11-utils imagemagick fonts-liberation
  socat dpkg-dev desktop-file-utils appstream file xdotool poppler-utils
  python3-pyvisa python3-pyvisa-py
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
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
else
  echo "setup: all packages present"
fi
