#!/usr/bin/env bash
# Builds the tests of the engine, the text library and the platform layers with AddressSanitizer and
# UndefinedBehaviorSanitizer, and the engine's concurrency tests with ThreadSanitizer, and runs them.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTIRVANE_BUILD_APP=OFF \
      -DTIRVANE_SANITIZE=address,undefined
cmake --build build-asan
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build-asan --output-on-failure -j "$(nproc)"

cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTIRVANE_BUILD_APP=OFF \
      -DTIRVANE_SANITIZE=thread
cmake --build build-tsan --target engine_tests
# ThreadSanitizer needs a memory layout without the kernel's high address randomisation.
TSAN_OPTIONS=halt_on_error=1 setarch "$(uname -m)" -R \
    ./build-tsan/tests/engine/engine_tests --gtest_filter='*Concurren*:*Thread*'
