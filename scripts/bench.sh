#!/bin/bash
# Builds and runs the benchmarks; prints one "name: value unit" line per figure and nothing else.
# The set-up and build output goes to standard error only when they fail.
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(mktemp)
log=$(mktemp)
trap 'rm -f "$out" "$log"' EXIT
if ! { scripts/setup.sh && cmake --build build -j"$(nproc)"; } >"$log" 2>&1; then
    cat "$log" >&2
    echo "bench.sh: set-up or build failed" >&2
    exit 1
fi
for b in build/bench/bench_*; do
    [ -f "$b" ] && [ -x "$b" ] || continue
    # A bench's own complaints go to standard error; only its figures reach the output.
    QT_QPA_PLATFORM=offscreen "$b" >>"$out" 2>/dev/null || echo "$(basename "$b"): failed" >&2
done
grep -E '^[a-z0-9_]+: -?[0-9.]+ [^ ]+$' "$out" || true
