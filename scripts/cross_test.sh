#!/usr/bin/env bash
# Builds and runs every test in the two portability builds: the static AArch64 build (Debian's
# cross g++; the tests, the black-box ones included, run under qemu-user: orvanta-sync's too,
# against two AArch64 servers under qemu in network namespaces of their own) and the clang +
# libc++ build (the C++ library of the Android NDK). Installs the Debian packages they need when they
# are missing. With CI=true (or --werror) warnings are errors.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh g++-aarch64-linux-gnu qemu-user-static clang libc++-dev libc++abi-dev

prefix=""
if [ "${CI:-}" = "true" ] || [ "${1:-}" = "--werror" ]; then prefix="ci-"; fi

jobs=$(nproc)
for preset in "${prefix}aarch64-static" "${prefix}clang-libcxx"; do
  echo "=== ${preset}"
  start=$SECONDS
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  built=$SECONDS
  # As in scripts/test.sh: the black-box tests hold a resource lock and run one at a time.
  ctest --preset "$preset" -j "$jobs"
  echo "=== ${preset}: built in $((built - start)) s, tested in $((SECONDS - built)) s"
done
