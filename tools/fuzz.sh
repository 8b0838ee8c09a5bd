#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a while (default 60 s).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
tools/setup.sh fuzzing
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTIRVANE_WERROR=ON \
      -DTIRVANE_BUILD_APP=OFF -DTIRVANE_BUILD_TESTS=OFF -DTIRVANE_BUILD_FUZZ=ON \
      -DTIRVANE_SANITIZE=address,undefined
cmake --build build-fuzz
mkdir -p build-fuzz/corpus
for target in build-fuzz/fuzz/fuzz_*; do
    [ -x "$target" ] || continue
    name=$(basename "$target")
    mkdir -p "build-fuzz/corpus/$name"
    seeds=()
    [ -d "fuzz/seeds/$name" ] && seeds=("$PWD/fuzz/seeds/$name")
    echo "== $name for ${seconds}s"
    log="build-fuzz/$name.log"
    # Absolute paths: a target may change its working directory while it runs.
    if "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=4096 \
        -artifact_prefix="$PWD/build-fuzz/" "$PWD/build-fuzz/corpus/$name" "${seeds[@]}" > "$log" 2>&1; then
        tail -n 3 "$log"
    else
        tail -n 80 "$log"
        exit 1
    fi
done
