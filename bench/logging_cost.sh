#!/usr/bin/env bash
# What the console log and the request tracing cost (bench/logging_cost.py): CPU time per request
# with and without the tracing layer, and throughput with every request logged to a file.
# Prepares like bench/run.sh (packages, release build, private network namespace);
# --readme puts the table into README.md.
set -euo pipefail
cd "$(dirname "$0")/.."
ORVANTA_BENCH_PACKAGES=valgrind ORVANTA_BENCH_DRIVER=bench/logging_cost.py exec bench/run.sh "$@"
