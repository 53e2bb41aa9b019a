#!/bin/bash
# Sets up, builds the tool and the virtual hand (build/tests/support/virtual_hand) and starts the tool.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
targets=(VarnSetting)
# The virtual hand is a test rig: it is there unless the build was configured without tests and benchmarks.
if cmake --build build --target help | grep -w virtual_hand >/dev/null; then
    targets+=(virtual_hand)
fi
cmake --build build -j"$(nproc)" --target "${targets[@]}"
exec build/app/VarnSetting "$@"
