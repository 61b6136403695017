#!/usr/bin/env python3
"""Runs core_bench (Google Benchmark) with repetitions and prints its figures as RESULT lines:
status reports handled per second on one core (CPU time), and line assembly in bytes per second.

usage: corebench.py BUILD_DIR [--runs N] [--min-time S]
"""

import argparse
import json
import os
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # nothing left behind in the source tree
import benchlib  # noqa: E402

FIGURES = {
    "BM_StatusReport": ("core.reports_per_s", "items_per_second", 1, "1/s"),
    "BM_StatusReportPublished": ("core.reports_published_per_s", "items_per_second", 1, "1/s"),
    "BM_LineAssembly/0": ("core.line_assembly_whole_lines", "bytes_per_second", 1e-6, "MB/s"),
    "BM_LineAssembly/1": ("core.line_assembly_1_byte_reads", "bytes_per_second", 1e-6, "MB/s"),
    "BM_LineAssembly/12": ("core.line_assembly_1_to_12_byte_reads", "bytes_per_second", 1e-6,
                           "MB/s"),
    "BM_LineAssembly/64": ("core.line_assembly_1_to_64_byte_reads", "bytes_per_second", 1e-6,
                           "MB/s"),
}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--min-time", default="0.5")
    args = parser.parse_args()
    exe = os.path.join(args.build, "bench", "core_bench")
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        subprocess.run([exe, f"--benchmark_repetitions={args.runs}",
                        f"--benchmark_min_time={args.min_time}",
                        f"--benchmark_out={out.name}", "--benchmark_out_format=json"],
                       check=True, stdout=sys.stderr)
        data = json.load(open(out.name))
    runs = {}
    for b in data["benchmarks"]:
        if b.get("run_type") == "iteration":
            runs.setdefault(b["run_name"], []).append(b)
    for name, (key, field, scale, unit) in FIGURES.items():
        if name in runs:
            benchlib.result(key, [r[field] * scale for r in runs[name]], unit)
    # Time per report, for the comparison with the line: about ten full reports a second.
    if "BM_StatusReport" in runs:
        benchlib.result("core.report_cpu_time", [r["cpu_time"] / 1000 for r in
                                                 runs["BM_StatusReport"]], "us")


if __name__ == "__main__":
    sys.exit(main())
