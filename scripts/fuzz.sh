#!/bin/bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer) and
# runs each for the given number of seconds, starting from its corpus in fuzz/corpus/<target>.
# Usage: scripts/fuzz.sh [seconds per target, default 60] [build folder, default build-fuzz]
# With FUZZ_UPDATE_CORPUS=1 the inputs found are minimised back into fuzz/corpus/<target>.
# FUZZ_TARGETS="a b" runs only the named targets (default: all).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
build=${2:-build-fuzz}
targets=(fuzz_serialapi fuzz_canpack fuzz_sequence_data fuzz_update_file fuzz_version_file fuzz_modbus_frames)
if [ -n "${FUZZ_TARGETS:-}" ]; then
    read -r -a targets <<<"$FUZZ_TARGETS"
fi

mkdir -p "$build"
sanitizers="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
clang -std=c11 -g -O1 -fsanitize=fuzzer-no-link $sanitizers -Iprotocol/VarnSerialAPI \
    -c protocol/VarnSerialAPI/VarnSerialAPI.c -o "$build/VarnSerialAPI.o"
declare -A app_sources=([fuzz_update_file]=app/update_file.cpp [fuzz_version_file]=app/firmware_source.cpp)
for target in "${targets[@]}"; do
    case "$target" in
    fuzz_serialapi)
        clang++ -std=c++17 -g -O1 -fsanitize=fuzzer $sanitizers -Iprotocol/VarnSerialAPI \
            "fuzz/$target.cpp" "$build/VarnSerialAPI.o" -o "$build/$target" ;;
    fuzz_canpack)
        # The CAN register frame works on QByteArray: Qt Core only.
        # shellcheck disable=SC2046
        clang++ -std=c++17 -g -O1 -fPIC -fsanitize=fuzzer $sanitizers -Itransport \
            "fuzz/$target.cpp" transport/can_packet.cpp $(pkg-config --cflags --libs Qt6Core) -o "$build/$target" ;;
    fuzz_sequence_data)
        # The sequence file reader: Qt Core only.
        # shellcheck disable=SC2046
        clang++ -std=c++17 -g -O1 -fPIC -fsanitize=fuzzer $sanitizers -Iapp \
            "fuzz/$target.cpp" app/sequence_data.cpp $(pkg-config --cflags --libs Qt6Core) -o "$build/$target" ;;
    fuzz_update_file | fuzz_version_file)
        # The update file and the version file: pure Qt Core pieces of the application.
        # shellcheck disable=SC2046
        clang++ -std=c++17 -g -O1 -fPIC -fsanitize=fuzzer $sanitizers -Iapp "fuzz/$target.cpp" \
            "${app_sources[$target]}" $(pkg-config --cflags --libs Qt6Core) -o "$build/$target" ;;
    fuzz_modbus_frames)
        # The Modbus-RTU response splitter: no Qt.
        clang++ -std=c++17 -g -O1 -fsanitize=fuzzer $sanitizers -Itransport \
            "fuzz/$target.cpp" transport/modbus_rtu_frame.cpp -o "$build/$target" ;;
    esac
done

status=0
for target in "${targets[@]}"; do
    seeds="fuzz/corpus/$target"
    work="$build/corpus/$target"
    mkdir -p "$seeds" "$work"
    log="$build/$target.log"
    # A sequence file needs room for a few steps.
    maxlen=256
    [ "$target" = fuzz_sequence_data ] && maxlen=4096
    clean=1
    if ! "$build/$target" -max_total_time="$seconds" -max_len="$maxlen" -print_final_stats=1 \
            -artifact_prefix="$build/$target-" "$work" "$seeds" >"$log" 2>&1; then
        clean=0
        status=1
        tail -n 40 "$log"
    fi
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    echo "$target: ${runs:-0} executions in ${seconds} s, $([ $clean -eq 1 ] && echo clean || echo FAILED)"
    if [ "${FUZZ_UPDATE_CORPUS:-0}" = 1 ] && [ $clean -eq 1 ]; then
        minimised="$build/corpus/$target.min"
        rm -rf "$minimised" && mkdir -p "$minimised"
        "$build/$target" -merge=1 -max_len="$maxlen" "$minimised" "$seeds" "$work" >>"$log" 2>&1
        rm -rf "$seeds" && mv "$minimised" "$seeds"
        echo "$target: corpus $(ls "$seeds" | wc -l) inputs"
    fi
done
exit $status
