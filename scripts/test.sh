#!/usr/bin/env bash
# Builds and runs every test: the release build, then the debug build with AddressSanitizer and
# UndefinedBehaviorSanitizer. With CI=true (or --werror) warnings are errors and the sources must
# be formatted.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

prefix=""
if [ "${CI:-}" = "true" ] || [ "${1:-}" = "--werror" ]; then
  prefix="ci-"
  echo "Checking formatting"
  find src tests fuzz bench -name node_modules -prune -o \( -name '*.h' -o -name '*.cpp' -o -name '*.cc' \) -print | xargs clang-format --dry-run --Werror
fi

jobs=$(nproc)
for preset in "${prefix}release" "${prefix}debug"; do
  echo "=== ${preset}"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  # The black-box tests share the service's fixed port and hold a resource lock, so CTest runs
  # them one at a time while the unit tests run in parallel.
  ctest --preset "$preset" -j "$jobs"
done
