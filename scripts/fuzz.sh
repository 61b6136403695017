#!/usr/bin/env bash
# Builds the session fuzzer (clang's libFuzzer with AddressSanitizer and UndefinedBehaviorSanitizer)
# and runs it for SECONDS (default 60) on a copy of the seed corpus, so that the corpus in the
# repository stays as it is. Further arguments go to libFuzzer (e.g. -jobs=4 -workers=4).
# A finding is kept as build/fuzz/run/crash-* (or leak-*, timeout-*, oom-*); replay it with
#   build/fuzz/tests/fuzz/session_fuzzer FILE
# and set QUORVEL_FUZZ_TRACE=1 to see the dialogue it leads to.
# Usage: scripts/fuzz.sh [SECONDS] [libFuzzer options...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
if (($# > 0)); then shift; fi

bash scripts/setup.sh # clang and its fuzzer runtime among the rest

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j"$(nproc)"

run=build/fuzz/run
rm -rf "$run"
mkdir -p "$run"
cp -r tests/fuzz/corpus "$run/corpus"
log="$run/fuzz.log"
echo "fuzzing the session for ${seconds} s (log: $log)"
status=0
build/fuzz/tests/fuzz/session_fuzzer -max_total_time="$seconds" -rss_limit_mb=2048 \
  -max_len=4096 -timeout=20 -dict=tests/fuzz/session.dict -artifact_prefix="$run/" \
  -print_final_stats=1 "$@" "$run/corpus" >"$log" 2>&1 || status=$?

if ((status != 0)); then
  tail -n 60 "$log"
  echo "fuzzer finding (exit $status); input kept as:" $(ls "$run"/{crash,leak,timeout,oom,slow-unit}-* 2>/dev/null)
  exit "$status"
fi
grep -E '^stat::(number_of_executed_units|average_exec_per_sec|new_units_added|peak_rss_mb)' "$log"
echo "executions: $(sed -n 's/^stat::number_of_executed_units: *//p' "$log"), no finding"
