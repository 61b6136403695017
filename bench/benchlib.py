"""Shared pieces of the benchmark drivers: the simulated unit, a line relay that records the
traffic, summaries and the RESULT lines that the table script reads."""

import os
import select
import signal
import statistics
import subprocess
import sys
import threading
import time
import tty

CHAR_BITS = 10  # start bit, 8 data bits, stop bit


def log(message):
    print(message, file=sys.stderr, flush=True)


def summary(values):
    ordered = sorted(values)
    return statistics.median(ordered), ordered[0], ordered[-1]


def result(key, values, unit):
    """Prints one RESULT line: key, median, min, max, unit, number of runs."""
    med, lo, hi = summary(values)
    print(f"RESULT\t{key}\t{med:.3f}\t{lo:.3f}\t{hi:.3f}\t{unit}\t{len(values)}", flush=True)


class Sim:
    """A quorvel-sim process; its device path is the first line it prints."""

    def __init__(self, build, *args):
        exe = os.path.join(build, "tools", "sim", "quorvel-sim")
        self.proc = subprocess.Popen([exe, *args], stdout=subprocess.PIPE, text=True)
        self.path = self.proc.stdout.readline().strip()
        if not self.path:
            self.stop()
            raise RuntimeError("quorvel-sim printed no device path")

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


class _Pacer:
    """One direction of the line: each byte arrives one character time after the one before it,
    or after it was handed in, whichever is later. A late wake-up sends what is due at once, so
    the line keeps its rate on average instead of drifting slower."""

    def __init__(self, char_time):
        self.char_time = char_time
        self.queue = []  # [due time, byte]
        self.line_free = 0.0

    def put(self, now, data):
        for b in data:
            self.line_free = max(now, self.line_free) + self.char_time
            self.queue.append((self.line_free, b))

    def next_due(self):
        return self.queue[0][0] if self.queue else None

    def take_due(self, now):
        n = 0
        while n < len(self.queue) and self.queue[n][0] <= now:
            n += 1
        due = bytes(b for _, b in self.queue[:n])
        del self.queue[:n]
        return due


class Relay:
    """The serial line between the tool and quorvel-sim, at its real speed in both directions
    (10 bits a character). It records every byte with the time it was on the line: a byte from the
    tool when the tool wrote it, a byte from the unit when it reached the tool."""

    def __init__(self, device, baud):
        self.master, self.slave = os.openpty()
        tty.setraw(self.slave)
        self.path = os.ttyname(self.slave)
        self.unit = os.open(device, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
        tty.setraw(self.unit)
        os.set_blocking(self.master, False)
        self.to_unit = _Pacer(CHAR_BITS / baud)
        self.to_tool = _Pacer(CHAR_BITS / baud)
        self.events = []  # (time, "tx"/"rx", bytes): tx from the tool, rx from the unit
        self._stop = False
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()

    def _run(self):
        while not self._stop:
            now = time.monotonic()
            timeout = 0.05
            for pacer in (self.to_unit, self.to_tool):
                due = pacer.next_due()
                if due is not None:
                    timeout = max(0.0, min(timeout, due - now))
            ready, _, _ = select.select([self.master, self.unit], [], [], timeout)
            now = time.monotonic()
            if self.master in ready:
                data = self._read(self.master)
                if data:
                    self.events.append((now, "tx", data))
                    self.to_unit.put(now, data)
            if self.unit in ready:
                data = self._read(self.unit)
                if data:
                    self.to_tool.put(now, data)
            now = time.monotonic()
            due = self.to_unit.take_due(now)
            if due:
                os.write(self.unit, due)
            due = self.to_tool.take_due(now)
            if due:
                self.events.append((now, "rx", due))
                try:
                    os.write(self.master, due)
                except OSError:
                    pass  # the tool has gone; keep recording

    @staticmethod
    def _read(fd):
        try:
            return os.read(fd, 4096)
        except OSError:
            return b""

    def stop(self):
        self._stop = True
        self._thread.join()
        for fd in (self.master, self.slave, self.unit):
            os.close(fd)


def lines_of(events, direction):
    """The lines of one direction with the time of their first and last byte."""
    out = []
    current, first = b"", None
    for t, d, data in events:
        if d != direction:
            continue
        for b in data:
            if b in (10, 13):
                if current:
                    out.append((first, t, current.decode("latin-1")))
                current, first = b"", None
            else:
                if first is None:
                    first = t
                current += bytes([b])
    return out


class Timed:
    """A program run to its end: start and end (monotonic clock), CPU seconds, exit status."""

    def __init__(self, argv, **kwargs):
        self.start = time.monotonic()
        proc = subprocess.Popen(argv, **kwargs)
        _, status, usage = os.wait4(proc.pid, 0)
        self.end = time.monotonic()
        proc.returncode = os.waitstatus_to_exitcode(status)
        self.status = proc.returncode
        self.cpu = usage.ru_utime + usage.ru_stime

    @property
    def wall(self):
        return self.end - self.start
