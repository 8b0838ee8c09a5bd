#!/usr/bin/env bash
# Builds Tirvane and starts it in the repository folder, which holds lsys/ and back.png.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build --target tirvane
exec ./build/src/app/tirvane
