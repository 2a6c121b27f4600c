#!/usr/bin/env bash
# The benchmark in one command: orvanta (release build) against json-server and nginx, one table
# of ratios measured in one run, written to bench/results/latest.md with a plot beside it.
#
# Installs what is missing (Debian packages with sudo when not root, json-server from the npm
# registry into bench/node_modules), builds the release binary in build/bench, then runs the
# driver inside a private network namespace of its own, so that its servers on 3030 and the
# other ports never meet anyone else's on this machine. Options go to bench/bench.py
# (--duration, --warmup, --server-cpus, --no-pin).
set -euo pipefail
cd "$(dirname "$0")/.."

# bench/profile.sh comes through here too, with its own driver and tools.
driver=${ORVANTA_BENCH_DRIVER:-bench/bench.py}
if [ "${ORVANTA_BENCH_INSIDE:-}" = 1 ]; then
  exec python3 "$driver" "$@"
fi

sudo=()
if [ "$(id -u)" -ne 0 ]; then sudo=(sudo); fi

scripts/setup.sh
packages=(nginx wrk gnuplot-nox nodejs npm python3 util-linux iproute2 strace linux-perf ${ORVANTA_BENCH_PACKAGES:-})
missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    # Node.js from another source may provide node and npm without Debian's packages.
    case "$package" in
      nodejs) command -v node >/dev/null && continue ;;
      npm) command -v npm >/dev/null && continue ;;
    esac
    missing+=("$package")
  fi
done
if ((${#missing[@]} > 0)); then
  echo "Installing: ${missing[*]}"
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends \
    "${missing[@]}"
fi

if [ ! -x bench/node_modules/.bin/json-server ]; then
  echo "Installing json-server into bench/node_modules"
  (cd bench && npm ci --no-audit --no-fund --loglevel=error)
fi

cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVANTA_TESTS=OFF \
  -DORVANTA_BENCH=ON >/dev/null
cmake --build build/bench --target orvanta pool_hop_bench orvanta_counted

export ORVANTA_BENCH_INSIDE=1 ORVANTA_BENCH_DRIVER="$driver"
inner='ip link set lo up && exec "$0" "$@"'
if [ "$(id -u)" -eq 0 ] && unshare -n true 2>/dev/null; then
  exec unshare -n sh -c "$inner" "$0" "$@"
elif unshare -r -n true 2>/dev/null; then
  # Without root: a user namespace maps the caller to root inside, which may create the network
  # namespace.
  exec unshare -r -n sh -c "$inner" "$0" "$@"
else
  echo "bench: no private network namespace could be made; running on this machine's loopback" >&2
  exec "$0" "$@"
fi
