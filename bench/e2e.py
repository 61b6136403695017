#!/usr/bin/env python3
"""How close `quorvelctl read` and `quorvelctl apply` come to the floor that the line and the
dialogue set, against quorvel-sim on a line at 9600 baud with the standard 2000 ms poll. The line
is a relay (benchlib.Relay) that carries both directions at exactly 9600 baud and records each
byte's time for the floor; the simulator's own pacing covers only what the unit sends (the tool's
commands would cross the pseudo-terminal at once) and records nothing.

The floor is computed from the recorded traffic of each run:
  - the poll period before the first command (nothing is sent before the first tick),
  - the pauses the dialogue must make: 100 ms in every tick while a read-back is pending (every
    readiness query of the identification), 300 ms before every command of a write (and before
    the status poll that starts it), 2000 ms after every refusal during a write,
  - every character on the wire, both directions, at 10 bits each.
The ratio measured/floor is printed for each command. Waits for a later poll tick are shown
apart and are not part of the floor: a write starts, and the identification after it begins, at
once, so none is mandated; a second ratio counts whatever waits remain.

usage: e2e.py BUILD_DIR [--runs N] [--only read|apply]
"""

import argparse
import os
import sys
import tempfile

sys.dont_write_bytecode = True  # nothing left behind in the source tree
import benchlib  # noqa: E402

BAUD = 9600
POLL_MS = 2000
TICK_READBACK_PAUSE = 0.100
WRITE_PACING = 0.300
REFUSAL_PAUSE = 2.000
STATUS_POLL = "AT^CMD;;03;01"
READY = "AT^$PSTRdy"
CORRECTIONS = ("AT^PRG;;10;80#000001", "AT^PRG;;10;80#FFFFFF")

PROFILE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "e2e_profile.json")


def is_write_command(text):
    return text.startswith("AT^PRG;;") and text not in CORRECTIONS


def floor_of(events, start, end):
    """Returns (floor seconds, later tick waits seconds, details) for one recorded run of the
    program that ran from start to end."""
    sent = benchlib.lines_of(events, "tx")
    received = benchlib.lines_of(events, "rx")
    tx_bytes = sum(len(d) for _, direction, d in events if direction == "tx")
    rx_bytes = sum(len(d) for _, direction, d in events if direction == "rx")
    wire = (tx_bytes + rx_bytes) * benchlib.CHAR_BITS / BAUD

    # The status poll just before the write's first command starts the write, and is paced.
    first_write = next((i for i, (_, _, text) in enumerate(sent) if is_write_command(text)), None)
    starting_poll = first_write - 1 if first_write and sent[first_write - 1][2] == STATUS_POLL \
        else None

    def refused_before(i):
        # The writer's answer to a refusal: the line it answers is the last one received.
        earlier = [text for _, e, text in received if e < sent[i][0]]
        return first_write is not None and i > first_write and bool(earlier) and \
            "ERR" in earlier[-1]

    def pause_of(i):
        text = sent[i][2]
        if is_write_command(text) or i == starting_poll:
            return WRITE_PACING + (REFUSAL_PAUSE if refused_before(i) else 0.0)
        return TICK_READBACK_PAUSE if text == READY else 0.0

    def tick_sent(i, idle):
        # A readiness query or status poll that no received line called for came from the poll
        # tick: the status poll answers only the identification's last answer, and a readiness
        # query answering a line (a restarted handshake) follows it at once.
        text = sent[i][2]
        earlier = [line for _, e, line in received if e < sent[i][0]]
        if text == STATUS_POLL:
            return not (earlier and earlier[-1].startswith("RRE;") and ";53;20" in earlier[-1])
        return text == READY and idle > 0.020

    pauses = sum(pause_of(i) for i in range(len(sent)))
    refusals = sum(1 for i in range(len(sent)) if is_write_command(sent[i][2]) and
                   refused_before(i))
    writes = sum(1 for _, _, text in sent if is_write_command(text))
    ticks = 0
    tick_waits = 0.0
    turnaround = 0.0  # from a line's last character to the command that answers it
    for i, (t, _, text) in enumerate(sent):
        if i == 0:
            continue
        last_activity = max([e for _, e, _ in received if e < t] + [s for s, _, _ in sent[:i]])
        idle = max(0.0, t - pause_of(i) - last_activity)
        if tick_sent(i, idle):
            ticks += 1
            tick_waits += idle
        else:
            turnaround += idle
    floor = POLL_MS / 1000 + pauses + wire
    first_pause = TICK_READBACK_PAUSE if sent and sent[0][2] == READY else 0.0
    details = dict(tx=tx_bytes, rx=rx_bytes, wire=wire, pauses=pauses, writes=writes,
                   refusals=refusals, ticks=ticks, tick_waits=tick_waits, commands=len(sent),
                   lines=len(received), turnaround=turnaround,
                   # beyond the poll period: start-up, opening the port, the tick's own lateness
                   first=(sent[0][0] - start - POLL_MS / 1000 - first_pause) if sent else 0.0,
                   # from the last character received to the end of the program
                   tail=(end - received[-1][1]) if received else 0.0)
    return floor, tick_waits, details


def run(build, command, runs):
    ctl = os.path.join(build, "tools", "ctl", "quorvelctl")
    measured, floors, ratios, tick_ratios, cpus = [], [], [], [], []
    for k in range(runs):
        sim = benchlib.Sim(build)
        relay = benchlib.Relay(sim.path, BAUD)
        try:
            argv = [ctl, "--port", relay.path, "--quiet", "--timeout", "60",
                    "--poll-ms", str(POLL_MS)]
            argv += ["read"] if command == "read" else ["apply", PROFILE]
            with tempfile.TemporaryFile() as out:
                ran = benchlib.Timed(argv, stdout=out, stderr=out)
                if ran.status != 0:
                    out.seek(0)
                    benchlib.log(out.read().decode(errors="replace"))
                    raise SystemExit(f"e2e: quorvelctl {command} ended with {ran.status}")
        finally:
            relay.stop()
            sim.stop()
        wall, cpu = ran.wall, ran.cpu
        floor, waits, d = floor_of(relay.events, ran.start, ran.end)
        measured.append(wall)
        floors.append(floor)
        ratios.append(wall / floor)
        tick_ratios.append(wall / (floor + waits))
        cpus.append(cpu)
        benchlib.log(f"{command} run {k + 1}: {wall:.3f} s measured, floor {floor:.3f} s "
                     f"(poll {POLL_MS / 1000:.1f} s + pauses {d['pauses']:.1f} s + wire "
                     f"{d['wire']:.3f} s for {d['tx']} + {d['rx']} characters; {d['commands']} "
                     f"commands, {d['writes']} paced, {d['refusals']} refusals), ratio "
                     f"{wall / floor:.3f}; later poll ticks waited for: {d['ticks']}, "
                     f"{waits:.3f} s; ratio with them {wall / (floor + waits):.3f}; "
                     f"CPU {cpu * 1000:.0f} ms; beyond the floor: {d['first'] * 1000:.0f} ms "
                     f"before the first command, {d['turnaround'] * 1000:.0f} ms answering "
                     f"lines, {d['tail'] * 1000:.0f} ms after the last one")
    benchlib.result(f"e2e.{command}.measured", measured, "s")
    benchlib.result(f"e2e.{command}.floor", floors, "s")
    benchlib.result(f"e2e.{command}.ratio", ratios, "x")
    benchlib.result(f"e2e.{command}.ratio_with_tick_waits", tick_ratios, "x")
    benchlib.result(f"e2e.{command}.cpu", [c * 1000 for c in cpus], "ms")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--only", choices=("read", "apply"))
    args = parser.parse_args()
    for command in ("read", "apply"):
        if args.only in (None, command):
            run(args.build, command, args.runs)


if __name__ == "__main__":
    sys.exit(main())
