#!/usr/bin/env bash
# Set-up, build and the whole test suite, from a fresh Debian 12 machine: the suite as built for
# use, the suite again under AddressSanitizer and UndefinedBehaviorSanitizer, and the session
# fuzzer: the seed corpus and the kept findings replayed, then a fixed number of inputs from a
# fixed seed, so that the command gives the same answer every time (scripts/fuzz.sh --explore
# looks further, from a random seed).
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

bash scripts/fuzz.sh
bash scripts/windows.sh
