#!/usr/bin/env bash
# Set-up, build and the whole test suite, from a fresh Debian 12 machine: the suite as built for
# use, the suite again under AddressSanitizer and UndefinedBehaviorSanitizer, and a one-minute
# fuzz run of the session.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
bash scripts/setup.sh

cmake --preset default
cmake --build --preset default -j"$jobs"
ctest --preset default -j"$jobs"

cmake --preset asan
cmake --build --preset asan -j"$jobs"
ctest --preset asan -j"$jobs"

bash scripts/fuzz.sh "${QUORVEL_FUZZ_SECONDS:-60}"
bash scripts/windows.sh
