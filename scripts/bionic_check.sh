#!/usr/bin/env bash
# Compiles every source under src/ (both programs: orvanta, and orvanta-sync with src/client and
# src/sync) for Android AArch64 at API level 24 against bionic's own headers, with the Android
# builds' compile definitions, and checks that every C-library symbol the objects use is exported
# by bionic at that level. Warnings in our files count as errors.
# The checker is found at $ORVANTA_BIONIC_CHECK, else in the shared folder beside the checkout.
# Installs the Debian packages it needs when they are missing.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh clang llvm libc++-dev

checker="${ORVANTA_BIONIC_CHECK:-}"
if [ -z "$checker" ]; then
  for candidate in ../shared/bionic-check/bionic_check.sh /work/shared/bionic-check/bionic_check.sh; do
    if [ -x "$candidate" ]; then
      checker="$candidate"
      break
    fi
  done
fi
if [ -z "$checker" ] || [ ! -x "$checker" ]; then
  echo "bionic check: SKIPPED, the checker was not found (set ORVANTA_BIONIC_CHECK to its bionic_check.sh)"
  exit 0
fi

flags=$(cmake -DPRINT_FLAGS=ON -P cmake/android_definitions.cmake 2>&1)
"$checker" --werror --api 24 --cxxflags "$flags" .
