#!/bin/bash
# Sets up, builds and starts the tool.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --build build -j"$(nproc)" --target VarnSetting
exec build/app/VarnSetting "$@"
