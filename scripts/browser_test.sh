#!/usr/bin/env bash
# The front-end's checks: a syntax check of every JavaScript file, the tests of the modules without
# DOM under plain Node (tests/node), then the end-to-end tests in tests/browser, which drive
# Debian's chromium (playwright-core, installed here with npm ci) against the orvanta binary named
# by the first argument. Screenshots go to build/browser/screenshots.
# It installs chromium, and Node.js with npm when the commands are missing, through scripts/setup.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
binary=$(realpath "${1:?usage: scripts/browser_test.sh ORVANTA_BINARY}")

scripts/setup.sh chromium nodejs npm

echo "Checking the syntax of every JavaScript file"
# As modules, whatever the file name says; node --check alone takes a .js file for CommonJS.
git ls-files --cached --others --exclude-standard '*.js' '*.mjs' | while read -r file; do
  node --input-type=module --check <"$file" 2>&1 | sed "s|^\[stdin\]|$file|" || exit 1
done

echo "Testing the modules without DOM"
# JSON.rawJSON (exact numbers, api.js) is behind a flag before Node 21.
node_flags=()
if ! node -e 'process.exit(typeof JSON.rawJSON === "function" ? 0 : 1)'; then
  node_flags=(--harmony-json-parse-with-source)
fi
node "${node_flags[@]}" --test tests/node/*.test.mjs

# npm ci only when node_modules does not hold what the lock file pins, so that a run without
# network (a private namespace) can use what an earlier run installed; the cache may serve too.
if ! node tests/browser/installed.mjs; then
  (cd tests/browser && npm ci --prefer-offline --no-audit --no-fund --loglevel=error)
fi
export ORVANTA_BINARY="$binary"
export ORVANTA_SCREENSHOTS="$PWD/build/browser/screenshots"
# One test file at a time: every test starts a server on the fixed port.
node --test --test-concurrency=1 tests/browser/*.test.mjs
