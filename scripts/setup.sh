#!/bin/bash
# Installs what is missing on Debian 12 and configures build/.
set -euo pipefail
cd "$(dirname "$0")/.."

# Everything the build, the tests, the benchmarks, the fuzz targets and CI call, named here even when
# another package would pull it in: pkgconf gives pkg-config (CMake's pkg_check_modules, the fuzz
# build), libclang-rt-14-dev the libFuzzer runtime that clang only recommends.
PACKAGES=(git build-essential cmake pkgconf qt6-base-dev qt6-base-dev-tools qt6-serialport-dev qt6-serialbus-dev
          qt6-qpa-plugins qt6-tools-dev qt6-tools-dev-tools qt6-l10n-tools
          python3-qdarkstyle libmodbus-dev xvfb xauth mbpoll clang libclang-rt-14-dev)
missing=()
for p in "${PACKAGES[@]}"; do
    dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    SUDO=""
    [ "$(id -u)" -ne 0 ] && SUDO="sudo"
    $SUDO apt-get update
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y "${missing[@]}"
fi

BUILD_DIR="${BUILD_DIR:-build}"
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" ${CMAKE_EXTRA_ARGS:-} >/dev/null
