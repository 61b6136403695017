#!/usr/bin/env python3
"""`quorvelctl apply` to 1, 4, 16 and 32 simulated units at once: total time, and the tool's CPU
time per unit. Each unit is its own quorvel-sim process on its own pseudo-terminal; with
--baud (the default 9600) every unit paces its answers at that line rate, with --baud 0 it
answers at once, which leaves the dialogue's own pauses and poll ticks and the tool itself.

usage: fleet.py BUILD_DIR [--runs N] [--sizes 1,4,16,32] [--baud 9600]
"""

import argparse
import os
import sys
import tempfile

sys.dont_write_bytecode = True  # nothing left behind in the source tree
import benchlib  # noqa: E402

PROFILE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "e2e_profile.json")


def apply_once(build, units, baud):
    ctl = os.path.join(build, "tools", "ctl", "quorvelctl")
    sims = []
    try:
        for k in range(units):
            args = ["--esn", str(100000000000000 + k)]
            if baud:
                args += ["--baud", str(baud)]
            sims.append(benchlib.Sim(build, *args))
        argv = [ctl, "--quiet", "--timeout", "120", "--poll-ms", "2000"]
        for sim in sims:
            argv += ["--port", sim.path]
        argv += ["apply", PROFILE]
        with tempfile.TemporaryFile() as out:
            ran = benchlib.Timed(argv, stdout=out, stderr=out)
            if ran.status != 0:
                out.seek(0)
                benchlib.log(out.read().decode(errors="replace"))
                raise SystemExit(f"fleet: apply to {units} units ended with {ran.status}")
        return ran.wall, ran.cpu
    finally:
        for sim in sims:
            sim.stop()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--sizes", default="1,4,16,32")
    parser.add_argument("--baud", type=int, default=9600)
    args = parser.parse_args()
    tag = "" if args.baud else ".unpaced"

    medians = {}
    for units in [int(n) for n in args.sizes.split(",")]:
        walls, cpus = [], []
        for k in range(args.runs):
            wall, cpu = apply_once(args.build, units, args.baud)
            walls.append(wall)
            cpus.append(cpu * 1000 / units)
            benchlib.log(f"fleet{tag}: {units} unit(s), run {k + 1}: {wall:.2f} s, "
                         f"{cpu * 1000 / units:.0f} ms CPU per unit")
        benchlib.result(f"fleet{tag}.units{units}.time", walls, "s")
        benchlib.result(f"fleet{tag}.units{units}.cpu_per_unit", cpus, "ms")
        medians[units] = benchlib.summary(walls)[0]
    if 1 in medians:
        for units, median in medians.items():
            if units != 1:
                benchlib.result(f"fleet{tag}.units{units}.time_vs_one", [median / medians[1]], "x")


if __name__ == "__main__":
    sys.exit(main())
