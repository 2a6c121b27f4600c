#!/usr/bin/env bash
# Installs the Debian packages that building and testing orvanta needs, when they are missing,
# together with any further packages named as arguments (the browser tests, the fuzzing and the
# cross builds name theirs). nodejs and npm count as present when their commands exist, since
# Node.js may come from elsewhere than Debian's packages.
set -euo pipefail

packages=(g++ cmake ninja-build libasio-dev googletest libgtest-dev libgmock-dev clang-format "$@")
missing=()
for package in "${packages[@]}"; do
  case "$package" in
    nodejs) command -v node >/dev/null && continue ;;
    npm) command -v npm >/dev/null && continue ;;
  esac
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
if ((${#missing[@]} > 0)); then
  echo "Installing: ${missing[*]}"
  sudo=()
  if [ "$(id -u)" -ne 0 ]; then sudo=(sudo); fi
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq "${missing[@]}"
fi
