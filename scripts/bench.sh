#!/usr/bin/env bash
# Every benchmark, from a clean clone on Debian 12: set-up (as root), a Release build of the bench
# preset, the benchmarks, a ten-minute run of the session fuzzer and three of its fixed-seed run,
# and one table of medians with their spread, targets and whether each was met. About 23 minutes
# on 2 cores; --quick runs each measurement fewer times, fuzzes for one minute and runs the
# fixed-seed run at half its length (about 7 minutes).
# The raw results stay in build/bench/results/.
set -euo pipefail
export PYTHONDONTWRITEBYTECODE=1
cd "$(dirname "$0")/.."

quick=0
case "${1:-}" in
  "") ;;
  --quick) quick=1 ;;
  *) echo "usage: bash scripts/bench.sh [--quick]" >&2; exit 2 ;;
esac

if [[ $(id -u) -eq 0 ]]; then
  bash scripts/setup.sh
fi
cmake --preset bench
cmake --build --preset bench -j"$(nproc)" --target \
  quorvel quorvelctl quorvel-sim core_bench responsiveness window_idle bare_window startup_probe \
  ledger_bench

build=build/bench
mkdir -p "$build/results"
# apply and provision record every unit in the user's ledger: the benchmarks' units go to one of
# their own.
XDG_DATA_HOME=$(mktemp -d)
export XDG_DATA_HOME
trap 'rm -rf "$XDG_DATA_HOME"' EXIT
results="$build/results/$(date +%Y%m%d-%H%M%S).tsv"
if ((quick)); then
  core_runs=3 e2e_runs=2 gap_runs=2 start_runs=6 fleet_runs=1 fuzz_seconds=60
else
  core_runs=5 e2e_runs=5 gap_runs=5 start_runs=15 fleet_runs=3 fuzz_seconds=600
fi

# How busy the machine was besides: time some task waited for a CPU (microseconds), and time the
# hypervisor kept the virtual CPUs (clock ticks, "steal").
cpu_stall() {
  awk '/^some/ { sub("total=", "", $5); print $5 }' /proc/pressure/cpu 2>/dev/null || echo 0
}
cpu_ticks() { awk '/^cpu / { print $2 + $3 + $4 + $5 + $6 + $7 + $8 + $9, $9 }' /proc/stat; }
started=$(date +%s)
stall_before=$(cpu_stall)
read -r ticks_before steal_before < <(cpu_ticks)
{
  printf 'MACHINE\t%s, %s cores, %s MiB; %s; Qt %s; started %s, load average %s\n' \
    "$(lscpu | sed -n 's/^Model name: *//p' | head -1)" "$(nproc)" \
    "$(awk '/MemTotal/ { print int($2 / 1024) }' /proc/meminfo)" \
    "$(. /etc/os-release && echo "$PRETTY_NAME")" \
    "$(dpkg-query -W -f='${Version}' qt6-base-dev 2>/dev/null || echo '?')" \
    "$(date '+%Y-%m-%d %H:%M')" "$(cut -d' ' -f1-3 /proc/loadavg)"
} >"$results"

failed=0
run() {
  echo "== $*" >&2
  set +e
  "$@" | tee -a "$results" | { grep -v '^RESULT\|^INFO' || true; }
  local rc=${PIPESTATUS[0]}
  set -e
  if ((rc)); then
    echo "benchmark failed (exit status $rc): $*" >&2
    failed=1
  fi
}

run python3 bench/corebench.py "$build" --runs "$core_runs"
run python3 bench/e2e.py "$build" --runs "$e2e_runs"
run "$build/bench/responsiveness" --runs "$gap_runs"
run python3 bench/startup.py "$build" --runs "$start_runs"
run python3 bench/fleet.py "$build" --runs "$fleet_runs"
run python3 bench/station.py "$build" --runs "$fleet_runs"
run python3 bench/ledger.py "$build" --runs "$((core_runs * 6))"

# The session fuzzer (its own sanitized build): executions in all and a second. A finding ends
# the run early and fails the benchmarks; the executions up to it are still reported.
fuzz() {
  local status=0
  bash scripts/fuzz.sh --explore "$fuzz_seconds" >"$build/results/fuzz.out" 2>&1 || status=$?
  local log=build/fuzz/run/fuzz.log
  local executions per_second
  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  per_second=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  printf 'RESULT\tfuzz.executions\t%s\t%s\t%s\texecutions\t1\n' \
    "${executions:-0}" "${executions:-0}" "${executions:-0}"
  printf 'RESULT\tfuzz.executions_per_s\t%s\t%s\t%s\t/s\t1\n' \
    "${per_second:-0}" "${per_second:-0}" "${per_second:-0}"
  echo "session fuzzer, $fuzz_seconds s: ${executions:-?} executions, ${per_second:-?} a second"
  if ((status != 0)); then
    tail -n 3 "$build/results/fuzz.out"
  fi
  return "$status"
}
run fuzz

# The same fuzzer from the fixed seed the test command uses, several times: the random run above
# goes wherever its seed leads, this one compares one build with another. Each run starts from the
# seed corpus, as the test command does.
fuzz_fixed() {
  local runs=$1 times=$2 rates=() i per_second
  for ((i = 0; i < times; ++i)); do
    QUORVEL_FUZZ_RUNS=$runs QUORVEL_FUZZ_SEED=1 bash scripts/fuzz.sh \
      >"$build/results/fuzz-seed1-$i.out" 2>&1 || return 1
    per_second=$(sed -n 's/^stat::average_exec_per_sec: *//p' build/fuzz/run/fuzz.log | tail -1)
    rates+=("${per_second:-0}")
  done
  python3 - "$runs" "${rates[@]}" <<'PY'
import statistics, sys
runs, rates = sys.argv[1], [float(r) for r in sys.argv[2:]]
print(f"RESULT\tfuzz.seed1_executions_per_s\t{statistics.median(rates):g}\t{min(rates):g}"
      f"\t{max(rates):g}\t/s\t{len(rates)}")
print(f"session fuzzer, seed 1, {runs} inputs: {', '.join(f'{r:g}' for r in rates)} a second")
PY
}
if ((quick)); then
  run fuzz_fixed 60000 3
else
  run fuzz_fixed 120000 3
fi

elapsed=$(($(date +%s) - started))
stall=$((($(cpu_stall) - stall_before) / 10000 / (elapsed > 0 ? elapsed : 1)))
read -r ticks_after steal_after < <(cpu_ticks)
ticks=$((ticks_after > ticks_before ? ticks_after - ticks_before : 1))
steal=$((100 * (steal_after - steal_before) / ticks))
printf 'MACHINE\tfinished after %d s, load average %s; a task waited for a CPU %d%% of the time; ' \
  "$elapsed" "$(cut -d' ' -f1-3 /proc/loadavg)" "$stall" >>"$results"
printf 'the hypervisor took %d%% of the CPU time\n' "$steal" >>"$results"

echo
python3 bench/report.py "$results"
echo
echo "raw results: $results"
exit "$failed"
