#!/usr/bin/env python3
"""`quorvelctl provision` as a depot uses it: 16 units plugged in one after another (each a
quorvel-sim process at 9600 baud whose line appears under the watched folder), the time from a
unit's plug to its result line, the time the station spent on each unit, and the station's CPU
per unit; then the station waiting with nothing plugged in: CPU and wake-ups a second, watching
a folder and watching the system's USB adapters.

usage: station.py BUILD_DIR [--runs N] [--units 16] [--gap 1.0] [--idle 10]
"""

import argparse
import json
import os
import select
import signal
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # nothing left behind in the source tree
import benchlib  # noqa: E402

PROFILE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "e2e_profile.json")


def ctl_path(build):
    return os.path.join(build, "tools", "ctl", "quorvelctl")


def cpu_seconds(pid):
    """Time on a CPU of every thread, to the nanosecond (the clock ticks of /proc/PID/stat are too
    coarse for a process that does almost nothing)."""
    total = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/schedstat") as f:
                total += int(f.read().split()[0])
        except FileNotFoundError:
            pass  # a thread that ended meanwhile
    return total / 1e9


def switches(pid):
    """Voluntary and involuntary context switches of every thread: each is a wake-up."""
    total = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/status") as f:
                for line in f:
                    if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                        total += int(line.split()[1])
        except FileNotFoundError:
            pass  # a thread that ended meanwhile
    return total


def batch(build, units, gap):
    with tempfile.TemporaryDirectory() as folder:
        report = os.path.join(folder, "report.jsonl")
        argv = [ctl_path(build), "provision", PROFILE, "--ports", os.path.join(folder, "tty*"),
                "--units", str(units), "--timeout", "120", "--poll-ms", "2000",
                "--report", report,
                # A ledger of the batch's own: the same ESNs come back in every batch.
                "--ledger", "sqlite:" + os.path.join(folder, "ledger.sqlite")]
        station = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                   text=True)
        sims, plugged, done = [], {}, {}
        started = time.monotonic()
        try:
            for k in range(units):
                port = os.path.join(folder, f"tty{k:02d}")
                due = started + k * gap
                while time.monotonic() < due:
                    ready, _, _ = select.select([station.stdout], [], [], due - time.monotonic())
                    if ready:
                        line = station.stdout.readline()
                        done[line.split()[1]] = time.monotonic()
                sims.append(benchlib.Sim(build, "--esn", str(100000000000000 + k), "--baud",
                                         "9600", "--link", port))
                plugged[port] = time.monotonic()
            for line in station.stdout:
                done[line.split()[1]] = time.monotonic()
            _, status, usage = os.wait4(station.pid, 0)
            station.returncode = os.waitstatus_to_exitcode(status)
        finally:
            if station.poll() is None:
                station.kill()
                station.wait()
            for sim in sims:
                sim.stop()
        if station.returncode != 0:
            raise SystemExit(f"station: ended with {station.returncode}")
        with open(report) as f:
            records = [json.loads(line) for line in f]
        if len(records) != units or any(r["result"] != "ok" for r in records):
            raise SystemExit(f"station: {len(records)} records, not {units} ok")
        plug_to_done = [done[p] - plugged[p] for p in plugged]
        unit_seconds = [r["seconds"] for r in records]
        cpu = usage.ru_utime + usage.ru_stime
        return plug_to_done, unit_seconds, cpu * 1000 / units, time.monotonic() - started


def idle(build, seconds, watch_folder):
    with tempfile.TemporaryDirectory() as folder:
        argv = [ctl_path(build), "provision", PROFILE, "--ledger",
                "sqlite:" + os.path.join(folder, "ledger.sqlite")]
        if watch_folder:
            argv += ["--ports", os.path.join(folder, "tty*")]
        station = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            time.sleep(1.0)  # past start-up
            cpu0, sw0, t0 = cpu_seconds(station.pid), switches(station.pid), time.monotonic()
            time.sleep(seconds)
            cpu1, sw1, t1 = cpu_seconds(station.pid), switches(station.pid), time.monotonic()
            station.send_signal(signal.SIGINT)
            if station.wait(timeout=10) != 0:
                raise SystemExit(f"station: idle run ended with {station.returncode}")
        finally:
            if station.poll() is None:
                station.kill()
                station.wait()
        return (cpu1 - cpu0) * 1000 / (t1 - t0), (sw1 - sw0) / (t1 - t0)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--units", type=int, default=16)
    parser.add_argument("--gap", type=float, default=1.0, help="seconds between two plugs")
    parser.add_argument("--idle", type=float, default=10.0, help="seconds measured idle")
    args = parser.parse_args()

    plug_to_done, unit_seconds, cpu_per_unit, totals = [], [], [], []
    for k in range(args.runs):
        p2d, secs, cpu, total = batch(args.build, args.units, args.gap)
        plug_to_done += p2d
        unit_seconds += secs
        cpu_per_unit.append(cpu)
        totals.append(total)
        benchlib.log(f"station: {args.units} units {args.gap} s apart, run {k + 1}: "
                     f"{total:.1f} s in all, plug to result {min(p2d):.2f}-{max(p2d):.2f} s, "
                     f"{cpu:.0f} ms CPU per unit")
    key = f"station.units{args.units}"
    benchlib.result(f"{key}.plug_to_result", plug_to_done, "s")
    benchlib.result(f"{key}.unit_seconds", unit_seconds, "s")
    benchlib.result(f"{key}.cpu_per_unit", cpu_per_unit, "ms")
    benchlib.result(f"{key}.total", totals, "s")

    for watch_folder, name in ((True, "folder"), (False, "usb")):
        cpus, wakes = [], []
        for _ in range(args.runs):
            cpu, wake = idle(args.build, args.idle, watch_folder)
            cpus.append(cpu)
            wakes.append(wake)
        benchlib.log(f"station idle, watching the {name}: {cpus} ms CPU/s, {wakes} wake-ups/s")
        benchlib.result(f"station.idle_{name}.cpu_ms_per_s", cpus, "ms/s")
        benchlib.result(f"station.idle_{name}.wakeups_per_s", wakes, "/s")


if __name__ == "__main__":
    sys.exit(main())
