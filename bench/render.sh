#!/usr/bin/env bash
# Times the front-end rendering 1,000 and 10,000 generated entries in Debian's chromium against the
# release binary, inside a private network namespace; prints a table (bench/render.mjs). Arguments
# are entry counts. Installs what is missing as the browser tests do.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh python3 chromium nodejs npm
node tests/browser/installed.mjs || (cd tests/browser && npm ci --no-audit --no-fund --loglevel=error)
cmake --preset release >/dev/null
cmake --build --preset release --target orvanta
inner='ip link set lo up && exec node bench/render.mjs "$@"'
if [ "$(id -u)" -eq 0 ]; then
  exec unshare -n sh -c "$inner" sh build/release/orvanta "$@"
fi
exec unshare -r -n sh -c "$inner" sh build/release/orvanta "$@"
