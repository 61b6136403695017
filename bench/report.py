#!/usr/bin/env python3
"""Prints the table of a benchmark run from the RESULT and INFO lines the drivers wrote, with each
figure's target and whether it was met.

usage: report.py RESULTS_FILE
"""

import sys

# key: (label, target text, test on the median or None)
ROWS = [
    ("core.reports_per_s", "full status reports into the window model, one core",
     ">= 100,000/s", lambda v: v >= 100000),
    ("core.reports_published_per_s", "  the same, window model published after each event",
     "", None),
    ("core.report_cpu_time", "  CPU time per full report", "", None),
    ("core.line_assembly_whole_lines", "line assembly, whole lines", "", None),
    ("core.line_assembly_1_byte_reads", "line assembly, 1-byte reads", "", None),
    ("core.line_assembly_1_to_12_byte_reads", "line assembly, 1-12-byte reads", "", None),
    ("core.line_assembly_1_to_64_byte_reads", "line assembly, 1-64-byte reads", "", None),
    ("e2e.read.measured", "quorvelctl read at 9600 baud", "", None),
    ("e2e.read.floor", "  floor from its transcript", "", None),
    ("e2e.read.ratio", "  measured/floor", "<= 1.05", lambda v: v <= 1.05),
    ("e2e.read.cpu", "  CPU time", "", None),
    ("e2e.apply.measured", "quorvelctl apply at 9600 baud", "", None),
    ("e2e.apply.floor", "  floor from its transcript", "", None),
    ("e2e.apply.ratio", "  measured/floor", "<= 1.05", lambda v: v <= 1.05),
    ("e2e.apply.ratio_with_tick_waits", "  measured/(floor + waits for later poll ticks)", "",
     None),
    ("e2e.apply.cpu", "  CPU time", "", None),
    ("responsiveness.readback_longest_gap", "window thread, longest gap, read-back",
     "< 16 ms", lambda v: v < 16),
    ("responsiveness.readback_p99_gap", "  99th percentile gap", "< 4 ms", lambda v: v < 4),
    ("responsiveness.readback_busiest_gap_cpu", "  most CPU time within one gap", "", None),
    ("responsiveness.write_refusal_longest_gap", "window thread, longest gap, refused write",
     "< 16 ms", lambda v: v < 16),
    ("responsiveness.write_refusal_p99_gap", "  99th percentile gap", "< 4 ms", lambda v: v < 4),
    ("responsiveness.write_refusal_busiest_gap_cpu", "  most CPU time within one gap", "", None),
    ("responsiveness.refusal_pause", "  refusal to next command (2000 ms pause + 300 ms pacing)",
     "", None),
    ("responsiveness.plots_longest_gap",
     "window thread, longest gap, plots open on 4 series at 10 reports/s", "< 16 ms",
     lambda v: v < 16),
    ("responsiveness.plots_p99_gap", "  99th percentile gap", "< 4 ms", lambda v: v < 4),
    ("responsiveness.plots_busiest_gap_cpu", "  most CPU time within one gap", "", None),
    ("responsiveness.plots_15min_longest_gap",
     "window thread, longest gap, 15 minutes of 4 series (9,000 points each) redrawn 10 times/s",
     "< 16 ms", lambda v: v < 16),
    ("responsiveness.plots_15min_p99_gap", "  99th percentile gap", "< 4 ms", lambda v: v < 4),
    ("responsiveness.plots_15min_busiest_gap_cpu", "  most CPU time within one gap", "", None),
    ("startup.quorvel.map", "quorvel, launch to window mapped", "", None),
    ("startup.bare.map", "bare Qt window, same widgets and size", "", None),
    ("startup.cutecom.map", "cutecom", "", None),
    ("startup.quorvel.map_vs_bare", "  quorvel/bare, time (medians)", "<= 1.10",
     lambda v: v <= 1.10),
    ("startup.cutecom.map_vs_bare", "  cutecom/bare, time (medians)", "", None),
    ("startup.quorvel.peak_rss", "quorvel, peak memory", "", None),
    ("startup.bare.peak_rss", "bare Qt window, peak memory", "", None),
    ("startup.cutecom.peak_rss", "cutecom, peak memory", "", None),
    ("startup.quorvel.rss_vs_bare", "  quorvel/bare, memory (medians)", "<= 1.10",
     lambda v: v <= 1.10),
    ("startup.cutecom.rss_vs_bare", "  cutecom/bare, memory (medians)", "", None),
    ("startup.quorvel.idle_cpu_per_s", "quorvel idle, port closed (Xvfb), CPU", "0",
     lambda v: v == 0),
    ("startup.quorvel.idle_wakeups_per_s", "  wake-ups", "0", lambda v: v == 0),
    ("startup.bare.idle_cpu_per_s", "bare window idle, CPU", "", None),
    ("startup.cutecom.idle_cpu_per_s", "cutecom idle, CPU", "", None),
    ("idle.open_cpu_per_s", "quorvel, port open on a 9600-baud unit, CPU", "", None),
    ("idle.open_wakeups_per_s", "  wake-ups", "", None),
    ("idle.open_window_wakeups_per_s", "  wake-ups of the window's thread (no line events)",
     "<= 5/s", lambda v: v <= 5),
    # The line is read in batches (at a line end, a pause, or 150 ms into a long line): the
    # session's thread wakes a few times a line, where it woke once a byte.
    ("idle.open_session_wakeups_per_byte", "  wake-ups of the session's thread per byte read",
     "<= 1.05", lambda v: v <= 1.05),
    ("idle.open_session_wakeups_per_line",
     "  wake-ups of the session's thread per line received", "<= 3", lambda v: v <= 3),
    ("idle.open_cpu_per_report", "  CPU per poll and status report", "<= 3 ms",
     lambda v: v <= 3),
    ("soak.open_cpu_share", "window soak, a report every 0.2 s, panels closed: CPU", "", None),
    ("soak.open_cpu_per_report", "  CPU per report, panels closed", "", None),
    ("soak.open_session_wakeups_per_line", "  wake-ups of the session's thread per line",
     "<= 3", lambda v: v <= 3),
    ("soak.plots_cpu_share", "  with Gráficos shown: CPU", "<= 2 %", lambda v: v <= 2),
    ("soak.plots_cpu_per_report", "    CPU per report", "", None),
    ("soak.traffic_cpu_share", "  with Tráfego shown: CPU", "<= 2 %", lambda v: v <= 2),
    ("soak.traffic_cpu_per_report", "    CPU per report", "", None),
    ("idle.open_between_polls_cpu_per_s", "  between polls, CPU", "~0", lambda v: v < 0.5),
    ("idle.open_between_polls_wakeups_per_stretch",
     "  between polls, wake-ups per 1 s stretch (1 is the measuring timer)", "<= 1",
     lambda v: v <= 1),
    ("ledger.ctl_start", "quorvelctl start-up and exit (--version), the floor of a command", "",
     None),
    ("ledger.sqlite.history_esn_command",
     "quorvelctl history --esn, SQLite ledger of 100,000 records", "< 50 ms", lambda v: v < 50),
    ("ledger.sqlite.history_esn_query", "  the query alone, in-process", "", None),
    ("ledger.sqlite.already_lookup", "  a station's already lookup per unit", "", None),
    ("ledger.sqlite.record_add", "  a station's record per unit", "", None),
    ("ledger.sqlite.per_unit", "  ledger cost per unit (lookup + record)", "", None),
    ("ledger.postgresql.history_esn_command",
     "quorvelctl history --esn, PostgreSQL ledger of 100,000 records", "< 50 ms",
     lambda v: v < 50),
    ("ledger.postgresql.history_esn_query", "  the query alone, in-process", "", None),
    ("ledger.postgresql.already_lookup", "  a station's already lookup per unit", "", None),
    ("ledger.postgresql.record_add", "  a station's record per unit", "", None),
    ("ledger.postgresql.per_unit", "  ledger cost per unit (lookup + record)", "", None),
    ("fleet.units1.time", "apply to 1 unit", "", None),
    ("fleet.units4.time", "apply to 4 units at once", "", None),
    ("fleet.units16.time", "apply to 16 units at once", "", None),
    ("fleet.units32.time", "apply to 32 units at once", "", None),
    ("fleet.units32.time_vs_one", "  32 units / 1 unit (medians)", "< 1.3", lambda v: v < 1.3),
    ("fleet.units1.cpu_per_unit", "quorvelctl CPU per unit, 1 unit", "", None),
    ("fleet.units4.cpu_per_unit", "  4 units", "", None),
    ("fleet.units16.cpu_per_unit", "  16 units", "", None),
    ("fleet.units32.cpu_per_unit", "  32 units", "", None),
    ("station.units16.plug_to_result", "provision, 16 units 1 s apart: plug to result line", "",
     None),
    ("station.units16.unit_seconds", "  the station's time per unit", "", None),
    ("station.units16.cpu_per_unit", "  the station's CPU per unit", "", None),
    ("station.idle_folder.cpu_ms_per_s", "provision waiting, watching a folder: CPU", "", None),
    ("station.idle_folder.wakeups_per_s", "  wake-ups a second (two looks at the names)", "",
     None),
    ("station.idle_usb.cpu_ms_per_s", "provision waiting, watching the USB adapters: CPU", "",
     None),
    ("station.idle_usb.wakeups_per_s", "  wake-ups a second", "", None),
    ("fuzz.executions", "session fuzzer (sanitized build): executions in the run", "", None),
    ("fuzz.executions_per_s", "  executions a second", ">= 5,000", lambda v: v >= 5000),
    ("fuzz.seed1_executions_per_s", "  the test command's run (seed 1), executions a second",
     ">= 5,000", lambda v: v >= 5000),
]

OPENGL_ROWS = [("startup.quorvel.opengl", "quorvel, OpenGL in the process", "no driver"),
               ("startup.bare.opengl", "bare window, OpenGL", ""),
               ("startup.cutecom.opengl", "cutecom, OpenGL", "")]


def number(v):
    if abs(v) >= 1000:
        return f"{v:,.0f}"
    if abs(v) >= 100:
        return f"{v:.0f}"
    if abs(v) >= 10:
        return f"{v:.1f}"
    return f"{v:.3g}" if v else "0"


def main():
    results, info, header = {}, {}, []
    for line in open(sys.argv[1], encoding="utf-8"):
        parts = line.rstrip("\n").split("\t")
        if parts[0] == "RESULT" and len(parts) == 7:
            results[parts[1]] = (float(parts[2]), float(parts[3]), float(parts[4]), parts[5],
                                 int(parts[6]))
        elif parts[0] == "INFO" and len(parts) == 3:
            info[parts[1]] = parts[2]
        elif parts[0] == "MACHINE":
            header.append(parts[1])
    for h in header:
        print(h)
    print()
    rows = [("figure", "median", "spread (min-max)", "runs", "target", "met")]
    for key, label, target, test in ROWS:
        if key not in results:
            continue
        med, lo, hi, unit, n = results[key]
        spread = f"{number(lo)}-{number(hi)}" if n > 1 else ""
        met = ("yes" if test(med) else "NO") if test else ""
        rows.append((label, f"{number(med)} {unit}", spread, str(n), target, met))
    widths = [max(len(r[c]) for r in rows) for c in range(6)]
    for i, r in enumerate(rows):
        print(" | ".join(r[c].ljust(widths[c]) for c in range(6)).rstrip())
        if i == 0:
            print("-+-".join("-" * w for w in widths))
    opengl = [(label, info[key], target) for key, label, target in OPENGL_ROWS if key in info]
    if opengl:
        print()
    for label, text, target in opengl:
        met = ""
        if target:
            met = " -- target: no OpenGL driver in the process; met: " + \
                ("yes" if text.startswith("no driver") else "NO")
        print(f"{label}: {text}{met}")


if __name__ == "__main__":
    sys.exit(main())
