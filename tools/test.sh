#!/usr/bin/env bash
# Builds Tirvane and runs every test (the window's tests under a virtual X server).
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTIRVANE_WERROR=ON -DTIRVANE_BUILD_BENCH=ON
cmake --build build
xvfb-run -a -s "-screen 0 1280x1024x24" ctest --test-dir build --output-on-failure -j "$(nproc)"
