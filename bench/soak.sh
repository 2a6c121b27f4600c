#!/usr/bin/env bash
# The soak in one command: orvanta (release build) under about ten minutes of mixed API and
# static load on 1,000 keep-alive connections, 5,000 idle connections and 200 slow clients, with
# its RSS and descriptors sampled every second. Not part of CI.
#
#   bench/soak.sh [--duration SECONDS] [--entries N]
#
# Prepares like bench/run.sh (packages, release build, private network namespace) and writes
# bench/results/soak.md and bench/results/soak.png. Exits 1 when a figure misses its target.
set -euo pipefail
cd "$(dirname "$0")/.."
ORVANTA_BENCH_DRIVER=bench/soak.py exec bench/run.sh "$@"
