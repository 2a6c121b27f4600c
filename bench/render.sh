#!/usr/bin/env bash
# Times the front-end in Debian's chromium against the release binary with 10,000 generated
# entries, on a desktop and on a phone with the CPU slowed 4×, inside a private network namespace
# (so that its server on port 3030 meets no one else's); prints a table (bench/render.mjs).
#
#   bench/render.sh [--before GIT_REF] [--count N] [--loads N] [--profiles desktop,phone]
#
# --before GIT_REF also measures static/ as it was at GIT_REF, for a before/after table.
# Installs what is missing as the browser tests do.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh python3 chromium nodejs npm
node tests/browser/installed.mjs || (cd tests/browser && npm ci --no-audit --no-fund --loglevel=error)
cmake --preset release >/dev/null
cmake --build --preset release --target orvanta

args=()
while (($#)); do
  case "$1" in
    --before)
      before=$(mktemp -d)
      trap 'rm -rf "$before"' EXIT
      git archive "$2" static | tar -x -C "$before"
      args+=(--before "$before/static")
      shift 2
      ;;
    *)
      args+=("$1")
      shift
      ;;
  esac
done

inner='ip link set lo up && node bench/render.mjs "$@"'
if [ "$(id -u)" -eq 0 ]; then
  unshare -n sh -c "$inner" sh build/release/orvanta "${args[@]}"
else
  unshare -r -n sh -c "$inner" sh build/release/orvanta "${args[@]}"
fi
