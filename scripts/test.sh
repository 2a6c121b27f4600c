#!/usr/bin/env bash
# Builds and runs every test: the release build, then the debug build with AddressSanitizer and
# UndefinedBehaviorSanitizer, then the front-end's browser tests against the release binary. With
# CI=true (or --werror) warnings are errors and the sources must be formatted.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh chromium nodejs npm

prefix=""
if [ "${CI:-}" = "true" ] || [ "${1:-}" = "--werror" ]; then
  prefix="ci-"
  echo "Checking formatting"
  find src tests fuzz bench -name node_modules -prune -o \( -name '*.h' -o -name '*.cpp' -o -name '*.cc' \) -print | xargs clang-format --dry-run --Werror
fi

# Each build is one workflow preset: configure, build, test. The black-box tests share the
# service's fixed port and hold a resource lock, so CTest runs them one at a time while the unit
# tests run in parallel.
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
export CTEST_PARALLEL_LEVEL="${CTEST_PARALLEL_LEVEL:-$(nproc)}"
for preset in "${prefix}release" "${prefix}debug"; do
  echo "=== ${preset}"
  cmake --workflow --preset "$preset"
done

# The front-end's checks and browser tests, against the release binary built above.
echo "=== browser"
scripts/browser_test.sh "build/${prefix}release/orvanta"
