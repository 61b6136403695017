#!/usr/bin/env bash
# The demo, from a fresh Debian 12 machine: installs what is needed, builds the window and the
# simulated tracker, starts a simulated "KV4820" on a pseudo-terminal and the window on its line.
# Press "Abrir": the unit is identified, its configuration read back, and its reports shown.
# QUORVEL_BUILD_DIR builds somewhere other than the default preset's folder; JOBS limits the build.
set -euo pipefail
cd "$(dirname "$0")/.."

if [[ $EUID -eq 0 ]]; then
  bash scripts/setup.sh
elif command -v sudo >/dev/null; then
  sudo bash scripts/setup.sh
else
  echo "demo: not root and no sudo; assuming the packages of scripts/setup.sh are installed" >&2
fi

build=${QUORVEL_BUILD_DIR:-}
if [[ -z $build ]]; then
  cmake --preset default
  build=build/default
else
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$build" -j"${JOBS:-$(nproc)}" --target quorvel quorvel-sim

link=${QUORVEL_DEMO_LINK:-/tmp/quorvel-demo}
[[ -L $link ]] && rm -f "$link" # left by an earlier run
"$build/tools/sim/quorvel-sim" --model KV4820 --link "$link" --report-every 5 &
sim=$!
trap 'kill "$sim" 2>/dev/null; wait "$sim" 2>/dev/null || true' EXIT

# The simulator makes the link once its line is open.
for _ in $(seq 50); do
  [[ -L $link ]] && break
  kill -0 "$sim" 2>/dev/null || { echo "demo: quorvel-sim did not start" >&2; exit 1; }
  sleep 0.1
done

"$build/src/qt/window/quorvel" "$link"
