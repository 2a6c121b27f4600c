#!/usr/bin/env bash
# Times orvanta-sync between two servers in network namespaces of their own (bench/sync_bench.py):
# a run with nothing to do over 10,000 entries on each side, 100 entries changed on each side, a
# first copy of 1,000 entries. Needs root (network namespaces). Takes about a minute.
#
#   bench/sync.sh [--turns N] [--readme]     (--readme puts the table into README.md)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh python3 util-linux iproute2
cmake --preset release >/dev/null
cmake --build --preset release --target orvanta orvanta-sync
args=()
while (($#)); do
  case "$1" in
    --readme) args+=(--readme README.md); shift ;;
    *) args+=("$1"); shift ;;
  esac
done
work=build/sync-bench
mkdir -p "$work"
exec unshare -n sh -c 'ip link set lo up; exec python3 bench/sync_bench.py "$@"' sh \
  build/release/orvanta build/release/orvanta-sync "$work" "${args[@]}"
