#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing Tirvane need, when they are missing.
# Usage: tools/setup.sh [extra-package ...]
set -euo pipefail

packages=(cmake ninja-build g++ pkg-config
          qt6-base-dev libqt6opengl6-dev libgl-dev libglu1-mesa-dev
          libgtest-dev libgmock-dev libbenchmark-dev
          xvfb xauth povray "$@")

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    sudo_cmd=()
    [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
    "${sudo_cmd[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
