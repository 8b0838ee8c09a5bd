#!/usr/bin/env bash
# Installs the Debian packages (bookworm) that building, running and testing Tirvane need, when they
# are missing. Nothing is taken for granted: every package the build, the program or a test calls is
# named here, also those a usual machine happens to have.
#
# Usage: tools/setup.sh [fuzzing] [extra-package ...]   installs what is missing; "fuzzing" adds clang
#                                                      and its fuzzing runtime (tools/fuzz.sh)
#        tools/setup.sh --list [fuzzing] [extra ...]    prints the packages, one a line
#        tools/setup.sh --check [fuzzing] [extra ...]   fails naming every package or file missing
set -euo pipefail

mode=install
case "${1:-}" in
--list | --check)
    mode=${1#--}
    shift
    ;;
esac

# Building: compiler, CMake and Ninja, Qt 6 with OpenGL, GL and GLU headers.
build=(g++ cmake ninja-build pkg-config qt6-base-dev libqt6opengl6-dev libgl-dev libglu1-mesa-dev)
# Running the window: Qt's X11 platform plugin, Mesa's OpenGL (its software renderer will do), fonts,
# and the desktop's opener for "Pov-Edit".
runtime=(qt6-qpa-plugins libgl1-mesa-dri libglx-mesa0 fontconfig fonts-dejavu-core xdg-utils)
# The raytracer and its standard include files (colors.inc and the others the scenes include).
raytracer=(povray povray-includes)
# Tests and benchmarks: GoogleTest, Google Benchmark, a virtual X server and its authority tool, the X
# input tool that drives the program from outside in the end-to-end test and reads window titles, and
# the X library through which the window tests click the close box as a window manager passes it on;
# for the save tests, the tools that make and mount small ext2, ext4, xfs, btrfs and exFAT disks (the
# last through FUSE), shut one down as a power cut would, and compare files.
tests=(libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth xdotool libxcb1-dev e2fsprogs mount diffutils
    xfsprogs btrfs-progs exfatprogs exfat-fuse)

# The fuzzers: clang with libFuzzer and the sanitizer runtimes.
fuzzing=(clang libclang-rt-14-dev)

with_fuzzing=0
extras=()
for arg in "$@"; do
    if [ "$arg" = fuzzing ]; then with_fuzzing=1; else extras+=("$arg"); fi
done

packages=("${build[@]}" "${runtime[@]}" "${raytracer[@]}" "${tests[@]}" "${extras[@]}")
[ "$with_fuzzing" -eq 0 ] || packages+=("${fuzzing[@]}")

installed() {
    dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'
}

if [ "$mode" = list ]; then
    printf '%s\n' "${packages[@]}"
    exit 0
fi

missing=()
for p in "${packages[@]}"; do
    installed "$p" || missing+=("$p")
done

# The files the build, the program and the tests call, each with the package that brings it: a package
# list that lost one of them fails the check by name, whatever else the machine holds.
files=(
    "/usr/bin/g++ g++"
    "/usr/bin/cmake cmake"
    "/usr/bin/ninja ninja-build"
    "/usr/lib/x86_64-linux-gnu/cmake/Qt6Widgets/Qt6WidgetsConfig.cmake qt6-base-dev"
    "/usr/lib/x86_64-linux-gnu/cmake/Qt6OpenGLWidgets/Qt6OpenGLWidgetsConfig.cmake libqt6opengl6-dev"
    "/usr/include/GL/glu.h libglu1-mesa-dev"
    "/usr/lib/x86_64-linux-gnu/qt6/plugins/platforms/libqxcb.so libqt6gui6"
    "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so libgl1-mesa-dri"
    "/usr/bin/fc-list fontconfig"
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf fonts-dejavu-core"
    "/usr/bin/xdg-open xdg-utils"
    "/usr/bin/povray povray"
    "/usr/share/povray-3.7/include/colors.inc povray-includes"
    "/usr/include/gtest/gtest.h libgtest-dev"
    "/usr/include/gmock/gmock.h libgmock-dev"
    "/usr/include/benchmark/benchmark.h libbenchmark-dev"
    "/usr/bin/xvfb-run xvfb"
    "/usr/bin/Xvfb xvfb"
    "/usr/bin/xauth xauth"
    "/usr/bin/xdotool xdotool"
    "/usr/include/xcb/xcb.h libxcb1-dev"
    "/sbin/mkfs.ext2 e2fsprogs"
    "/sbin/mkfs.ext4 e2fsprogs"
    "/bin/mount mount"
    "/sbin/losetup mount"
    "/sbin/mkfs.xfs xfsprogs"
    "/usr/sbin/xfs_io xfsprogs"
    "/sbin/mkfs.btrfs btrfs-progs"
    "/usr/sbin/mkfs.exfat exfatprogs"
    "/sbin/mount.exfat-fuse exfat-fuse"
    "/usr/bin/cmp diffutils"
)
[ "$with_fuzzing" -eq 0 ] || files+=(
    "/usr/bin/clang++ clang"
    "/usr/lib/llvm-14/lib/clang/14.0.6/lib/linux/libclang_rt.fuzzer-x86_64.a libclang-rt-14-dev"
)

if [ "$mode" = check ]; then
    failed=0
    for p in "${missing[@]}"; do
        echo "missing package: $p" >&2
        failed=1
    done
    for entry in "${files[@]}"; do
        file=${entry% *}
        if [ ! -e "$file" ]; then
            echo "missing file: $file (package ${entry##* })" >&2
            failed=1
        fi
    done
    [ "$failed" -eq 0 ] || exit 1
    echo "all ${#packages[@]} packages and ${#files[@]} files present"
    exit 0
fi

if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    sudo_cmd=()
    [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
    "${sudo_cmd[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
