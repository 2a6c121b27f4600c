#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer) in
# build/fuzz and runs each one from its seed corpus in fuzz/corpus/<target>, sharing a bounded
# time between them: the first argument, in seconds (default 60). Fails when a target crashes or
# breaks one of its checks; the input that did it is left in build/fuzz/artifacts.
set -euo pipefail
cd "$(dirname "$0")/.."
total_seconds="${1:-60}"
# clang, and the libFuzzer runtime that matches it (Debian ships it apart from the compiler).
scripts/setup.sh clang libclang-rt-dev

targets=(request_parser chunked range http_date path_mapping json_reader entry uuid
         timestamp log_filter)
build=build/fuzz
cmake -S . -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DORVANTA_FUZZ=ON -DORVANTA_TESTS=OFF -DORVANTA_WERROR=ON >/dev/null
cmake --build "$build" -j "$(nproc)" --target "${targets[@]/%/_fuzzer}"

seconds_each=$((total_seconds / ${#targets[@]}))
if ((seconds_each < 1)); then seconds_each=1; fi
mkdir -p "$build/artifacts"
for target in "${targets[@]}"; do
  echo "=== fuzzing ${target} for ${seconds_each} s"
  # New inputs go to the build directory's corpus; the seeds in the repository are only read.
  mkdir -p "$build/corpus/$target"
  "$build/fuzz/${target}_fuzzer" -max_total_time="$seconds_each" -timeout=10 \
    -dict="fuzz/${target}.dict" -artifact_prefix="$build/artifacts/${target}-" \
    -print_final_stats=1 "$build/corpus/$target" "fuzz/corpus/$target"
done
