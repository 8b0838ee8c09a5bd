#!/usr/bin/env bash
# Builds every test with AddressSanitizer and UndefinedBehaviorSanitizer (the window's under a virtual X
# server), and the engine's concurrency tests and the Make pipeline's thread bookkeeping with
# ThreadSanitizer, and runs them.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTIRVANE_WERROR=ON -DTIRVANE_SANITIZE=address,undefined,float-cast-overflow
cmake --build build-asan
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
    ctest --test-dir build-asan --output-on-failure -j "$(nproc)" -E '^tst_'
# The window's tests load the system's GL driver and Qt plugins, which are unloaded before the leak
# check runs, so their leaks cannot even be attributed; the window's tests are checked for memory
# errors (use after free, double release, overflows) without the leak check.
ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 \
    xvfb-run -a -s "-screen 0 1280x1024x24" ctest --test-dir build-asan --output-on-failure -R '^tst_'

cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTIRVANE_BUILD_APP=OFF -DTIRVANE_WERROR=ON \
      -DTIRVANE_SANITIZE=thread
cmake --build build-tsan --target engine_tests makethreads_tests
# ThreadSanitizer needs a memory layout without the kernel's high address randomisation. Besides the
# concurrency tests, the strings that several threads write out at once and the work file stopped by a
# cancel from another thread.
TSAN_OPTIONS=halt_on_error=1 setarch "$(uname -m)" -R \
    ./build-tsan/tests/engine/engine_tests \
    --gtest_filter='*Concurren*:*Thread*:LStringTest.FlatStrings*:LStringTest.CancelledFileWrite*:GenerationTest.WrittenStrings*'
TSAN_OPTIONS=halt_on_error=1 setarch "$(uname -m)" -R ./build-tsan/tests/app/makethreads_tests
