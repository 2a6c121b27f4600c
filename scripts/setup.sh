#!/usr/bin/env bash
# Installs the Debian packages that building and testing orvanta needs (for the browser tests,
# chromium, and Node.js with npm unless the commands exist), when they are missing, together with
# any further packages named as arguments (the fuzzing and cross builds name theirs).
set -euo pipefail

packages=(g++ cmake ninja-build libasio-dev googletest libgtest-dev libgmock-dev clang-format chromium "$@")
# The browser tests need node and npm, which may come from elsewhere than Debian's packages.
command -v node >/dev/null || packages+=(nodejs)
command -v npm >/dev/null || packages+=(npm)
missing=()
for package in "${packages[@]}"; do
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
