#!/bin/bash
# Builds and runs the benchmarks; prints one "name: value unit" line per figure, last.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --build build -j"$(nproc)"
out=$(mktemp)
for b in build/bench/bench_*; do
    [ -f "$b" ] && [ -x "$b" ] || continue
    QT_QPA_PLATFORM=offscreen "$b" >>"$out" 2>&1 || echo "$(basename "$b"): failed" >>"$out"
done
grep -E '^[a-z0-9_]+: ' "$out" || true
rm -f "$out"
