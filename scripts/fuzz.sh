#!/usr/bin/env bash
# Builds the session fuzzer (clang's libFuzzer with AddressSanitizer and UndefinedBehaviorSanitizer)
# and runs it for SECONDS (default 60) on a copy of the seed corpus, so that the corpus in the
# repository stays as it is. Further arguments go to libFuzzer (e.g. -jobs=4 -workers=4).
# A finding is kept as build/fuzz/run/crash-* (or leak-*, timeout-*, oom-*); replay it with
#   build/fuzz/tests/fuzz/session_fuzzer FILE
# and set QUORVEL_FUZZ_TRACE=1 to see the dialogue it leads to (ASAN_OPTIONS=malloc_context_size=30
# to see where the memory of a sanitizer finding came from).
# QUORVEL_FUZZ_SKIP=acknowledgement,report-shape,report-map switches those invariants off.
#
# Usage: scripts/fuzz.sh [SECONDS] [libFuzzer options...]
#        scripts/fuzz.sh --replay [FILE...]   replays each input (default: tests/fuzz/findings/*)
#                                             and says which invariant, if any, it still breaks
set -euo pipefail
cd "$(dirname "$0")/.."

build() {
  bash scripts/setup.sh # clang and its fuzzer runtime among the rest
  cmake --preset fuzz >/dev/null
  cmake --build --preset fuzz -j"$(nproc)" --target session_fuzzer
}
fuzzer=build/fuzz/tests/fuzz/session_fuzzer

if [[ ${1:-} == --replay ]]; then
  shift
  build >/dev/null
  (($# > 0)) || set -- tests/fuzz/findings/*
  broken=0
  for input in "$@"; do
    [[ -f $input && $input != *.md ]] || continue
    if out=$("$fuzzer" "$input" 2>&1); then
      echo "passes: $input"
    else
      broken=1
      what=$(grep -m1 -o 'invariant violated: .*' <<<"$out" || grep -m1 'ERROR:' <<<"$out" || true)
      echo "FAILS:  $input: ${what:0:240}"
    fi
  done
  exit "$broken"
fi

seconds=${1:-60}
if (($# > 0)); then shift; fi
build

run=build/fuzz/run
rm -rf "$run"
mkdir -p "$run"
cp -r tests/fuzz/corpus "$run/corpus"
log="$run/fuzz.log"
echo "fuzzing the session for ${seconds} s (log: $log)"
status=0
"$fuzzer" -max_total_time="$seconds" -rss_limit_mb=2048 \
  -max_len=4096 -timeout=20 -dict=tests/fuzz/session.dict -artifact_prefix="$run/" \
  -print_final_stats=1 "$@" "$run/corpus" >"$log" 2>&1 || status=$?

executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
per_second=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
if ((status != 0)); then
  tail -n 60 "$log"
  echo "executions: ${executions:-?} (${per_second:-?} a second) before the finding"
  echo "fuzzer finding (exit $status); input kept as:" $(ls "$run"/{crash,leak,timeout,oom,slow-unit}-* 2>/dev/null)
  exit "$status"
fi
grep -E '^stat::(number_of_executed_units|average_exec_per_sec|new_units_added|peak_rss_mb)' "$log"
echo "executions: $executions ($per_second a second), no finding"
