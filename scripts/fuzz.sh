#!/usr/bin/env bash
# Builds the session fuzzer (clang's libFuzzer with AddressSanitizer and UndefinedBehaviorSanitizer)
# and runs it.
#
# Without arguments, the run the test command makes, which gives the same answer every time: every
# input of the seed corpus (tests/fuzz/corpus) and of the kept findings (tests/fuzz/findings) is
# replayed, then the fuzzer runs a fixed number of inputs from a fixed seed (QUORVEL_FUZZ_RUNS,
# default 120000, about a minute here; QUORVEL_FUZZ_SEED, default 1). A replayed input that breaks
# an invariant, or a finding of the fixed run, fails it.
#
# --explore SECONDS looks further: a random seed for SECONDS (default 600), so that each run tries
# inputs no run tried before. Further arguments go to libFuzzer (e.g. -jobs=4 -workers=4).
#
# Both fuzz a copy of the seed corpus, so that the corpus in the repository stays as it is. A
# finding is kept as build/fuzz/run/crash-* (or leak-*, timeout-*, oom-*); replay it with
#   build/fuzz/tests/fuzz/session_fuzzer FILE
# and set QUORVEL_FUZZ_TRACE=1 to see the dialogue it leads to (ASAN_OPTIONS=malloc_context_size=30
# to see where the memory of a sanitizer finding came from).
# QUORVEL_FUZZ_SKIP=acknowledgement,report-shape,report-map switches those invariants off.
#
# Usage: scripts/fuzz.sh                               replay, then the fixed run
#        scripts/fuzz.sh --explore [SECONDS] [libFuzzer options...]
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

# Replays each input on its own and says whether it passes; status 1 if any fails.
replay() {
  local broken=0 input out what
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
  return "$broken"
}

# Fuzzes a copy of the corpus with the given libFuzzer options; prints the executions.
fuzz() {
  local run=build/fuzz/run
  rm -rf "$run"
  mkdir -p "$run"
  cp -r tests/fuzz/corpus "$run/corpus"
  local log="$run/fuzz.log" status=0
  "$fuzzer" -rss_limit_mb=2048 -max_len=4096 -timeout=20 -dict=tests/fuzz/session.dict \
    -artifact_prefix="$run/" -print_final_stats=1 "$@" "$run/corpus" >"$log" 2>&1 || status=$?
  local executions per_second
  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  per_second=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  if ((status != 0)); then
    tail -n 60 "$log"
    echo "executions: ${executions:-?} (${per_second:-?} a second) before the finding"
    echo "fuzzer finding (exit $status); input kept as:" $(ls "$run"/{crash,leak,timeout,oom,slow-unit}-* 2>/dev/null)
    return "$status"
  fi
  grep -E '^stat::(number_of_executed_units|average_exec_per_sec|new_units_added|peak_rss_mb)' "$log"
  echo "executions: $executions ($per_second a second), no finding"
}

case ${1:-} in
--replay)
  shift
  build >/dev/null
  (($# > 0)) || set -- tests/fuzz/findings/*
  replay "$@"
  ;;
--explore)
  shift
  seconds=600
  if [[ ${1:-} =~ ^[0-9]+$ ]]; then
    seconds=$1
    shift
  fi
  build
  echo "fuzzing the session for ${seconds} s from a random seed (log: build/fuzz/run/fuzz.log)"
  fuzz -max_total_time="$seconds" "$@"
  ;;
"")
  build
  runs=${QUORVEL_FUZZ_RUNS:-120000}
  seed=${QUORVEL_FUZZ_SEED:-1}
  echo "replaying the seed corpus and the kept findings"
  replayed=0
  replay tests/fuzz/corpus/* tests/fuzz/findings/* || replayed=$?
  echo "fuzzing the session: $runs inputs from seed $seed (log: build/fuzz/run/fuzz.log)"
  fuzzed=0
  fuzz -seed="$seed" -runs="$runs" || fuzzed=$?
  if ((replayed != 0)); then
    echo "a replayed input breaks the session (FAILS above)"
    exit 1
  fi
  exit "$fuzzed"
  ;;
*)
  echo "usage: scripts/fuzz.sh [--explore [SECONDS] [libFuzzer options...] | --replay [FILE...]]" >&2
  exit 2
  ;;
esac
