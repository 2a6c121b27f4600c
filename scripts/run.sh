#!/usr/bin/env bash
# Builds the release binary and runs the service in the repository root (where static/ and
# data.json live).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release --target orvanta
exec build/release/orvanta
