#!/usr/bin/env bash
# Where orvanta's time goes in one benchmark scenario, for finding what to make faster:
#
#   bench/profile.sh perf SCENARIO        CPU samples while wrk drives the scenario (linux-perf)
#   bench/profile.sh callgrind SCENARIO   instruction counts of a fixed number of requests
#                                         (valgrind): the same figures on a busy machine
#
# SCENARIO is empty, list100, list10000 or post. Prepares like bench/run.sh (packages, release
# build, private network namespace) and prints the functions that cost most.
set -euo pipefail
cd "$(dirname "$0")/.."
ORVANTA_BENCH_PACKAGES="linux-perf valgrind" ORVANTA_BENCH_DRIVER=bench/profile.py \
  exec bench/run.sh "$@"
