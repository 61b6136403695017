#!/usr/bin/env python3
"""Start-up under Xvfb: time from launch to the window mapped (the X MapNotify event), peak memory
and CPU while idle, for quorvel and, in the same run and in turn, for a bare Qt Widgets window with
the same widgets at the same window size (the toolkit's own floor, bare_window) and for a generic
serial terminal from Debian (cutecom). Also which OpenGL libraries each one loads. Every program starts with a fresh,
empty HOME.

Idle CPU with the port open is measured by window_idle (the quorvel window on Qt's offscreen
platform, on a quorvel-sim unit at 9600 baud), since opening the port takes a click.

usage: startup.py BUILD_DIR [--runs N] [--idle-runs N] [--idle S] [--open-idle S] [--bare-own-size]

Start-up time on a shared machine is noisy: many short launches (--runs) give the time and the
memory, a few (--idle-runs) of them also stay for the idle measurement.

The bare window opens at the size the quorvel window had in the same round: a window's backing
store, and the painting of it, grow with its area, which is the look of the window and not what it
is built from. --bare-own-size lets the bare window take its own, smaller, size instead.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # nothing left behind in the source tree
import benchlib  # noqa: E402

# The parts of an OpenGL implementation, as opposed to the dispatch libraries that Qt's GUI
# library links whether or not anything draws with OpenGL.
GL_DRIVER_MARKS = ("_mesa", "_dri.so", "libgallium", "libglapi", "glx-integration",
                   "egl-integration", "libvulkan")


def free_display():
    for n in range(90, 200):
        if not os.path.exists(f"/tmp/.X11-unix/X{n}") and not os.path.exists(f"/tmp/.X{n}-lock"):
            return n
    raise SystemExit("startup: no free X display number")


class Xvfb:
    def __init__(self):
        self.display = f":{free_display()}"
        self.proc = subprocess.Popen(["Xvfb", self.display, "-screen", "0", "1920x1080x24",
                                      "-nolisten", "tcp"], stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        socket = f"/tmp/.X11-unix/X{self.display[1:]}"
        for _ in range(100):
            if os.path.exists(socket):
                return
            time.sleep(0.05)
        self.stop()
        raise SystemExit("startup: Xvfb did not start")

    def stop(self):
        self.proc.terminate()
        self.proc.wait()


def probe(build, display, argv, settle, idle):
    home = tempfile.mkdtemp(prefix="quorvel-bench-home-")
    try:
        env = {k: v for k, v in os.environ.items()
               if k not in ("QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "XDG_CONFIG_HOME",
                            "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR")}
        runtime = os.path.join(home, "runtime")
        os.mkdir(runtime, 0o700)
        env.update(DISPLAY=display, HOME=home, XDG_RUNTIME_DIR=runtime)
        out = subprocess.run([os.path.join(build, "bench", "startup_probe"), "--settle",
                              str(settle), "--idle", str(idle), "--", *argv], env=env,
                             capture_output=True, text=True, timeout=120)
        if out.returncode != 0:
            benchlib.log(out.stderr)
            raise SystemExit(f"startup: probing {argv[0]} failed")
        fields = dict(part.split("=", 1) for part in out.stdout.split())
        return fields
    finally:
        shutil.rmtree(home, ignore_errors=True)


def open_port_idle(build, seconds, soak=False):
    # The soak: a unit reporting on its own every 0.2 s (as much as 9600 baud carries), the
    # window measured with its panels closed, then with each shown; its figures are "soak.*".
    sim = benchlib.Sim(build, "--baud", "9600", *(["--report-every", "0.2"] if soak else []))
    try:
        out = subprocess.run([os.path.join(build, "bench", "window_idle"), "--port", sim.path,
                              "--seconds", str(seconds), *(["--panels"] if soak else [])],
                             capture_output=True, text=True, timeout=seconds * 4 + 90)
    finally:
        sim.stop()
    if out.returncode != 0:
        benchlib.log(out.stderr)
        raise SystemExit("startup: window_idle failed")
    for line in out.stdout.splitlines():
        if line.startswith("RESULT\t"):
            if soak:
                line = line.replace("RESULT\tidle.", "RESULT\tsoak.", 1)
            print(line, flush=True)
        else:
            benchlib.log(("window soak: " if soak else "window_idle: ") + line)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build")
    parser.add_argument("--runs", type=int, default=15)
    parser.add_argument("--idle-runs", type=int, default=2)
    parser.add_argument("--idle", type=float, default=5.0)
    parser.add_argument("--open-idle", type=int, default=10)
    parser.add_argument("--bare-own-size", action="store_true")
    args = parser.parse_args()

    census = subprocess.run([os.path.join(args.build, "bench", "responsiveness"), "--census"],
                            capture_output=True, text=True, check=True).stdout.strip()
    benchlib.log(f"startup: the quorvel window is built from {census}")
    programs = {
        "quorvel": [os.path.join(args.build, "src", "qt", "window", "quorvel")],
        "bare": [os.path.join(args.build, "bench", "bare_window"), "--kinds", census],
    }
    cutecom = shutil.which("cutecom")
    if cutecom:
        programs["cutecom"] = [cutecom]
    else:
        benchlib.log("startup: cutecom is not installed; it is left out")

    x = Xvfb()
    samples = {name: [] for name in programs}
    idles = {name: [] for name in programs}
    try:
        for k in range(max(args.runs, args.idle_runs)):
            # In turn, so that a slow moment of the machine falls on all of them alike.
            size = None
            for name, argv in programs.items():
                staying = k < args.idle_runs
                if name == "bare" and size and not args.bare_own_size:
                    argv = [*argv, "--size", size]
                fields = probe(args.build, x.display, argv, settle=1.0 if staying else 0.3,
                               idle=args.idle if staying else 0.2)
                samples[name].append(fields)
                if name == "quorvel":
                    size = fields.get("size")
                if staying:
                    idles[name].append(fields)
                benchlib.log(f"startup run {k + 1}: {name}: mapped in {fields['map_ms']} ms, "
                             f"{fields.get('size', '?')}, "
                             f"peak {int(fields['peak_rss_kb']) / 1024:.1f} MiB" +
                             (f", idle {fields['idle_cpu_ms']} ms CPU and "
                              f"{fields['idle_wakeups']} wake-ups in {fields['idle_s']} s"
                              if staying else ""))
    finally:
        x.stop()

    medians = {}
    for name, runs in samples.items():
        maps = [float(f["map_ms"]) for f in runs]
        rss = [int(f["peak_rss_kb"]) / 1024 for f in runs]
        benchlib.result(f"startup.{name}.map", maps, "ms")
        benchlib.result(f"startup.{name}.peak_rss", rss, "MiB")
        if idles[name]:
            benchlib.result(f"startup.{name}.idle_cpu_per_s",
                            [float(f["idle_cpu_ms"]) / float(f["idle_s"]) for f in idles[name]],
                            "ms/s")
            benchlib.result(f"startup.{name}.idle_wakeups_per_s",
                            [int(f["idle_wakeups"]) / float(f["idle_s"]) for f in idles[name]],
                            "1/s")
        gl = sorted({lib for f in runs for lib in f["gl"].split(",") if lib != "none"})
        drivers = [lib for lib in gl if any(mark in lib for mark in GL_DRIVER_MARKS)]
        print(f"INFO\tstartup.{name}.opengl\t"
              f"{'driver loaded: ' + ' '.join(drivers) if drivers else 'no driver loaded'}"
              f" (mapped: {' '.join(gl) if gl else 'none'})", flush=True)
        medians[name] = (benchlib.summary(maps)[0], benchlib.summary(rss)[0])
    if "bare" in medians:
        for name in medians:
            if name != "bare":
                benchlib.result(f"startup.{name}.map_vs_bare",
                                [medians[name][0] / medians["bare"][0]], "x")
                benchlib.result(f"startup.{name}.rss_vs_bare",
                                [medians[name][1] / medians["bare"][1]], "x")

    open_port_idle(args.build, args.open_idle)
    open_port_idle(args.build, args.open_idle, soak=True)


if __name__ == "__main__":
    sys.exit(main())
