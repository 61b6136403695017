#!/usr/bin/env python3
"""Quorvel for Windows on a line, under Wine: quorvel-sim (the Linux build) plays a unit on a
pseudo-terminal, linked into the line tests' Wine prefix as a COM port, and quorvelctl.exe or
quorvel.exe talks to it as to a unit on a serial adapter. ptymodem.so is preloaded into Wine so
that the pseudo-terminal answers Wine's serial event wait as a port with modem lines does.

    line_test.py CASE

CTest gives: QUORVEL_WINE_RUN (build/windows/wine-run.sh), QUORVEL_LINE_PREFIX (the Wine prefix
of this test run), QUORVEL_SIM, QUORVEL_PTYMODEM, QUORVEL_CTL_EXE, QUORVEL_WINDOW_EXE, QUORVEL_WINDOWS_TESTS_EXE,
QUORVEL_LINE_WORK (a folder for this case's files), QUORVEL_COM (this case's COM number, which
no other case of the run uses) and, for the PostgreSQL ledger, QUORVEL_LIBPQ_DIR (the folder of a
libpq.dll built for Windows)."""

import glob
import json
import os
import pwd
import select
import shutil
import socket
import signal
import subprocess
import sys
import tempfile
import threading
import time
import tty
from pathlib import Path

ENV = os.environ
WINE_RUN = ENV.get("QUORVEL_WINE_RUN", "")
PREFIX = Path(ENV.get("QUORVEL_LINE_PREFIX", "/nonexistent"))
SIM = ENV.get("QUORVEL_SIM", "")
PTYMODEM = ENV.get("QUORVEL_PTYMODEM", "")
HANGOPEN = ENV.get("QUORVEL_HANGOPEN", "")
CTL_EXE = ENV.get("QUORVEL_CTL_EXE", "")
WINDOW_EXE = ENV.get("QUORVEL_WINDOW_EXE", "")
WINDOWS_TESTS_EXE = ENV.get("QUORVEL_WINDOWS_TESTS_EXE", "")
WORK = Path(ENV.get("QUORVEL_LINE_WORK", "/tmp/quorvel-line"))
COM = ENV.get("QUORVEL_COM", "")
LIBPQ_DIR = ENV.get("QUORVEL_LIBPQ_DIR", "")

# Starting a program under Wine takes seconds on a busy machine: the limits are generous, and
# every wait is for a condition, polled.
CTL_TIMEOUT = "60"
POLL_MS = "500"

KV4820_PROFILE = {
    "model": "KV4820",
    "report_map": "FFFFFF",
    "small": ["BCK_VOLT", "PWR_VOLT", "", "", "", "", "", "", "", ""],
    "medium": ["GPS_ODOM", "OBD_PID_#1", "OBD_PID_#2", "", "", "", "", ""],
    "large": ["OBD_PID_#6", "", "", "", "", "", "", ""],
    "pids": ["0C", "0D", "05", "2F", "5C", "A6", "", "", "", ""],
}
KR41B_PROFILE = {
    "model": "KR41B",
    "report_map": "FFFFFF",
    "small": ["BCK_VOLT", "PWR_VOLT", "TEMP_1", "", "", "", "", "", "", ""],
    "medium": ["GPS_ODOM", "TRIP_DIST", "", "", "", "", "", ""],
    "large": ["DRIVER_ID", "", "", "", "", "", "", ""],
}


class Failure(Exception):
    pass


def check(condition, what, *details):
    if not condition:
        raise Failure(what + "".join("\n--- " + str(d) for d in details))


def wine_env(preload=True):
    env = dict(ENV)
    env["QUORVEL_WINEPREFIX"] = str(PREFIX)
    if preload:
        env["LD_PRELOAD"] = PTYMODEM
    return env


def wait_for(condition, seconds, what):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if condition():
            return
        time.sleep(0.1)
    raise Failure(f"waited {seconds} s for {what}")


SERIALCOMM = r"HKLM\HARDWARE\DEVICEMAP\SERIALCOMM"


def reg(*args):
    subprocess.run([WINE_RUN, "reg", *args], env=wine_env(False), check=True, timeout=120,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


class Unit:
    """A simulated unit whose line is COM<com> in the prefix (this case's own by default), listed
    among the system's serial ports (as Windows lists an adapter's) when listed is set."""

    def __init__(self, *options, com=None, listed=False):
        self.number = com or COM
        self.listed = listed
        self.link = WORK / f"line{self.number}"
        # Into files, never an unread pipe, which would stop a program once full.
        self.sim_out = open(WORK / "sim.out", "w")
        self.process = subprocess.Popen([SIM, "--link", str(self.link), *options],
                                        stdout=self.sim_out, stderr=subprocess.STDOUT)
        wait_for(self.link.exists, 30, "quorvel-sim's line")
        com = PREFIX / "dosdevices" / f"com{self.number}"
        if com.is_symlink() or com.exists():
            com.unlink()
        # Through the simulator's link, which follows the line when the cable comes back.
        com.symlink_to(self.link)
        self.com = com
        if listed:
            reg("add", SERIALCOMM, "/v", f"QuorvelSim{self.number}", "/t", "REG_SZ",
                "/d", f"COM{self.number}", "/f")

    def stop(self):
        self.process.send_signal(signal.SIGTERM)
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()
        if self.com.is_symlink():
            self.com.unlink()
        if self.listed:
            reg("delete", SERIALCOMM, "/v", f"QuorvelSim{self.number}", "/f")


class Run:
    def __init__(self, args, completed, seconds):
        self.args = args
        self.status = completed.returncode
        # The console's line ends as Windows writes them.
        self.out = completed.stdout.replace("\r\n", "\n")
        self.err = completed.stderr.replace("\r\n", "\n")
        self.seconds = seconds

    def __str__(self):
        return (f"quorvelctl {' '.join(self.args)}: status {self.status} in {self.seconds:.1f} s\n"
                f"stdout:\n{self.out}stderr:\n{self.err}")


def run_program(command, env, limit):
    """Runs a program under Wine with its output in files rather than pipes: a Wine server the
    program starts inherits what the program was given and may outlive it, and a pipe it holds
    would keep the run waiting for an end of file that never comes. A run that outlasts limit is
    ended, its output so far shown."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        process = subprocess.Popen(command, env=env, stdout=out, stderr=err,
                                   start_new_session=True)
        try:
            status = process.wait(timeout=limit)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait()
            status = None

        def text(f):
            f.seek(0)
            return f.read().decode("utf-8", errors="replace")

        completed = subprocess.CompletedProcess(command, status, text(out), text(err))
        if status is None:
            raise Failure(f"{' '.join(map(str, command))}: still running after {limit} s\n"
                                 f"stdout:\n{completed.stdout}stderr:\n{completed.stderr}")
        return completed


def ctl(*args, limit=240, preload=True, port=True):
    full = (["--port", COM] if port else []) + ["--poll-ms", POLL_MS, *args]
    if "--timeout" not in args:
        full = ["--timeout", CTL_TIMEOUT, *full]
    started = time.monotonic()
    completed = run_program([WINE_RUN, CTL_EXE, *full], wine_env(preload), limit)
    run = Run(full, completed, time.monotonic() - started)
    print(run)
    return run


def case_watchdog():
    """A call into the port that never returns (opening the device hangs, hangopen.so): each
    command still ends within its --timeout and 2 s, status 4, saying what it waited for."""
    unit = Unit("--model", "KV4820")
    try:
        env = wine_env()
        env["LD_PRELOAD"] = f"{PTYMODEM} {HANGOPEN}"
        env["QUORVEL_HANG_OPEN"] = os.path.realpath(unit.link)
        for command, awaited in (("identify", "(identificação)"),
                                 ("read", "(identificação e releitura)")):
            args = ["--port", COM, "--timeout", "5", command]
            started = time.monotonic()
            completed = run_program([WINE_RUN, CTL_EXE, *args], env, 120)
            r = Run(args, completed, time.monotonic() - started)
            print(r)
            # Wine's own start counts too: the limit is from the program's start, measured here
            # from before Wine's.
            check(r.status == 4 and f"sem resposta em 5 s {awaited}" in r.err and r.seconds < 5 + 2 + 3,
                  "a stuck port call ends with status 4 in time", r)
    finally:
        unit.stop()


def write_profile(name, profile):
    path = WORK / name
    path.write_text(json.dumps(profile))
    return path


def windows_path(path):
    # Wine's Z: drive is the Unix root.
    return "Z:" + str(path).replace("/", "\\")


class FarEnd:
    """The far end of the Windows port's own tests (winport_test.cpp): a pseudo-terminal of this
    script's, linked as this case's COM port, that takes one command a line: "echo:<hex>" sends
    those bytes back a byte a millisecond, as a unit at 9600 baud does; "lone" sends one byte and
    no line end; "pull" hangs the line up, as a pulled adapter, and plugs a new one in."""

    def __init__(self):
        self.com = PREFIX / "dosdevices" / f"com{COM}"
        self.stopping = threading.Event()
        self.plug()
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()

    def plug(self):
        self.master, self.slave = os.openpty()
        tty.setraw(self.slave)
        if self.com.is_symlink() or self.com.exists():
            self.com.unlink()
        self.com.symlink_to(os.ttyname(self.slave))

    def unplug(self):
        os.close(self.master)
        os.close(self.slave)

    def serve(self):
        pending = b""
        while not self.stopping.is_set():
            ready, _, _ = select.select([self.master], [], [], 0.1)
            if not ready:
                continue
            try:
                pending += os.read(self.master, 4096)
            except OSError:
                time.sleep(0.05)
                continue
            while b"\n" in pending:
                line, pending = pending.split(b"\n", 1)
                if line.startswith(b"echo:"):
                    for byte in bytes.fromhex(line[5:].decode()):
                        os.write(self.master, bytes([byte]))
                        time.sleep(0.001)
                elif line == b"lone":
                    os.write(self.master, b"X")
                elif line == b"pull":
                    self.unplug()
                    self.plug()
                    pending = b""
                    break

    def stop(self):
        self.stopping.set()
        self.thread.join(5)
        self.unplug()
        if self.com.is_symlink():
            self.com.unlink()


def case_winport():
    """The Windows port's own tests on a line, this script the far end."""
    far = FarEnd()
    try:
        env = wine_env()
        env["QUORVEL_PORT_COM"] = COM
        args = ["--gtest_filter=WinPortLine.*"]
        started = time.monotonic()
        completed = run_program([WINE_RUN, WINDOWS_TESTS_EXE, *args], env, 300)
        r = Run(args, completed, time.monotonic() - started)
        print(r)
        check(r.status == 0 and "[  PASSED  ] 3 tests" in r.out and "SKIPPED" not in r.out,
              "the port's tests on a line", r)
    finally:
        far.stop()


# --- the cases -----------------------------------------------------------------------------------

def case_prefix():
    """A new prefix for this run's line tests, its server started."""
    shutil.rmtree(PREFIX, ignore_errors=True)
    subprocess.run([WINE_RUN, "cmd", "/c", "exit"], env=wine_env(False), check=True, timeout=300)


def case_prefix_end():
    env = wine_env(False)
    env["WINEPREFIX"] = str(PREFIX)
    subprocess.run(["wineserver", "-k"], env=env, timeout=60)


def case_identify(unit_options=("--model", "KR41B", "--esn", "8675309", "--version", "4.2"),
                  expected="KR41B\n8675309\n4.2\n"):
    unit = Unit(*unit_options)
    try:
        r = ctl("identify")
        check(r.status == 0 and r.out == expected, "identify", r)
    finally:
        unit.stop()


def case_read(model, profile):
    unit = Unit("--model", model)
    try:
        r = ctl("read")
        check(r.status == 0, "read's status", r)
        check(json.loads(r.out) == profile, "the profile read", r)
    finally:
        unit.stop()


def case_apply(model):
    unit = Unit("--model", model)
    try:
        profile = write_profile("p.json", {"report_map": "FFFFBF"})
        r = ctl("apply", windows_path(profile))
        check(r.status == 0 and "configurado e verificado" in r.out, "apply", r)
        back = ctl("read")
        check(back.status == 0 and json.loads(back.out)["report_map"] == "FFFFBF",
              "the map read back after apply", back)
    finally:
        unit.stop()


def case_refused():
    unit = Unit("--model", "KV4820", "--refuse", "1141")
    try:
        profile = write_profile("p.json", {"report_map": "FFFFFF", "small": ["BCK_VOLT"],
                                           "medium": ["HDOP", "VDOP"]})
        r = ctl("--timeout", "30", "apply", windows_path(profile))
        check(r.status == 1 and "recusou" in r.err, "a refused write is status 1", r)
    finally:
        unit.stop()


def case_monitor_csv():
    unit = Unit("--model", "KV4820")
    try:
        r = ctl("--count", "3", "monitor")
        check(r.status == 0, "monitor's status", r)
        lines = r.out.splitlines()
        check(len(lines) == 4, "a header and three rows", r)
        check(lines[0].startswith("received_at,REPORT_MAP,MODEL,"), "the header", r)
        for row in lines[1:]:
            check(",FFFFFF,KV4820,1.03," in row, "a row of the unit", r)
    finally:
        unit.stop()


def case_monitor_json():
    unit = Unit("--model", "KV4820")
    try:
        r = ctl("--count", "2", "--format", "json", "monitor")
        check(r.status == 0, "monitor's status", r)
        lines = r.out.splitlines()
        check(len(lines) == 2, "two objects", r)
        for line in lines:
            o = json.loads(line)
            check(o["MODEL"] == "KV4820" and o["BCK_VOLT"] == 4.12, "an object of the unit", r)
            check(o["units"]["OBD_0C_rpm"] == "RPM", "the units of the values", r)
    finally:
        unit.stop()


def case_unplug():
    # The cable comes out during identification and goes back a moment later: the same unit.
    unit = Unit("--model", "KV4820", "--unplug-after", "3")
    try:
        r = ctl("read")
        check(r.status == 0, "read carries on when the line comes back", r)
        check("linha perdida na porta" in r.err, "the lost line is said", r)
        check(json.loads(r.out) == KV4820_PROFILE, "the profile read", r)
        check(unit.process.poll() is None, "the simulator still runs", r)
    finally:
        unit.stop()


def case_window(unplug):
    """quorvel.exe, offscreen, opens the line at start with the traffic log on; the log shows the
    unit identified and read back (and with unplug, the line lost and the unit identified again)."""
    options = ["--model", "KV4820", "--esn", "135792468013579"]
    if unplug:
        options += ["--unplug-after", "6"]
    unit = Unit(*options)
    # Its own folder, so that its log (beside the program) is this case's alone.
    app = WORK / "app"
    app.mkdir()
    shutil.copy(WINDOW_EXE, app)
    env = wine_env()
    env["QT_QPA_PLATFORM"] = "offscreen"
    said = open(WORK / "window.out", "w")
    window = subprocess.Popen([WINE_RUN, str(app / "quorvel.exe"), "--abrir", "--log", COM],
                              env=env, stdout=said, stderr=subprocess.STDOUT)

    def log():
        files = sorted((app / "Logs").glob("quorvel_*.txt"))
        return files[0].read_text(encoding="cp1252", errors="replace") if files else ""

    def identified_and_read_back(after=""):
        text = log()
        at = text.find(after)
        if at < 0:
            return False
        text = text[at:]
        # The identification's answer with the model, and the read-back's last (the PIDs set).
        return "< $PST;Ver;KV4820_" in text and "< RES;135792468013579;06;13;" in text

    try:
        try:
            if unplug:
                wait_for(lambda: "! Linha perdida na porta" in log(), 120, "the lost line")
                wait_for(lambda: identified_and_read_back("! Linha perdida na porta"), 120,
                         "identification and read-back on the line that came back")
            else:
                wait_for(identified_and_read_back, 120, "identification and read-back")
            check(window.poll() is None, "the window still runs", log())
            check("135792468013579" in log(), "the unit's ESN in the log", log())
        except Failure as e:
            raise Failure(f"{e}\n--- traffic log:\n{log()}")
    finally:
        window.kill()
        window.wait(30)
        said.close()
        output = (WORK / "window.out").read_text(errors="replace")
        if output:
            print("quorvel.exe said:\n" + output[-4000:])
        unit.stop()
    print(log())


def forget_machine_ports():
    # Wine's device manager lists the machine's own ports while the prefix starts, maybe after the
    # prefix's case took them out: taken out again, so that only the units are listed.
    subprocess.run([WINE_RUN, "reg", "delete", SERIALCOMM, "/va", "/f"], env=wine_env(False),
                   timeout=120, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def case_ports():
    """The COM ports Wine lists are the ones quorvelctl offers (the window's list is the same
    session's), by number, in order; the machine's own were taken out of the prefix's list."""
    forget_machine_ports()
    first, second = int(COM), int(COM) + 1
    units = [Unit("--esn", "111", com=str(second), listed=True),
             Unit("--esn", "222", com=str(first), listed=True)]
    try:
        r = ctl("ports", port=False)
        check(r.status == 0 and r.out.split() == [str(first), str(second)], "both units' ports", r)
    finally:
        for unit in units:
            unit.stop()


def case_provision():
    """provision --ports 'COM*' finds the two units behind the COM ports Wine lists and writes both."""
    forget_machine_ports()
    first, second = int(COM), int(COM) + 1
    units = [Unit("--esn", "333333333333333", com=str(first), listed=True),
             Unit("--esn", "444444444444444", com=str(second), listed=True)]
    try:
        profile = write_profile("p.json", {"report_map": "FFFFBF"})
        report = WORK / "provision.jsonl"
        r = ctl("provision", windows_path(profile), "--ports", "COM*", "--units", "2",
                "--report", windows_path(report), port=False)
        check(r.status == 0, "provision's status", r)
        records = [json.loads(line) for line in report.read_text().splitlines()]
        check(len(records) == 2 and all(rec["result"] == "ok" for rec in records),
              "two units provisioned", r, records)
        check(sorted(rec["esn"] for rec in records) == ["333333333333333", "444444444444444"] and
              sorted(rec["port"].upper() for rec in records) == [f"COM{first}", f"COM{second}"],
              "each unit behind its port", records)
        for unit in units:
            back = run_program([WINE_RUN, CTL_EXE, "--port", unit.number, "--timeout",
                                CTL_TIMEOUT, "read"], wine_env(), 240)
            check(back.returncode == 0 and json.loads(back.stdout)["report_map"] == "FFFFBF",
                  f"COM{unit.number} holds the profile", back.stdout, back.stderr)
    finally:
        for unit in units:
            unit.stop()


def json_lines(text):
    return [json.loads(line) for line in text.splitlines() if line.startswith("{")]


def case_ledger():
    """The ledger in its default place, a SQLite file under %LOCALAPPDATA%: provision records the
    unit, a second run finds it there and writes nothing, history answers from it. A ledger that
    cannot be written: the unit is still written, its record said on stderr and kept in the spool,
    status 7; history sends the spool first once the ledger can be written."""
    esn = "555555555555555"
    unit = Unit("--esn", esn, listed=True)
    try:
        profile = write_profile("p.json", {"report_map": "FFFFBF"})
        report = WORK / "lote.jsonl"
        station = ("provision", windows_path(profile), "--ports", f"COM{COM}", "--units", "1",
                   "--report", windows_path(report))
        for run in range(2):
            r = ctl(*station, port=False)
            check(r.status == 0, f"provision run {run + 1}'s status", r)
        results = [rec["result"] for rec in json_lines(report.read_text())]
        check(results == ["ok", "already"], "written once, then already by the ledger", results)
        user = pwd.getpwuid(os.getuid()).pw_name
        default = PREFIX / "drive_c/users" / user / "AppData/Local/quorvel/ledger.sqlite"
        check(default.is_file(), f"the ledger at {default}")
        h = ctl("history", "--esn", esn, "--format", "json", port=False)
        records = json_lines(h.out)
        check(h.status == 0 and [rec["result"] for rec in records] == ["already", "ok"] and
              records[1]["port"].upper() == f"COM{COM}" and records[1]["step"] == "verificação",
              "history of the unit, newest first", h)

        # A file where the ledger's folder should be.
        blocked = WORK / "bloqueado"
        blocked.write_text("")
        url = "sqlite:" + windows_path(blocked / "ledger.sqlite")
        kept = ctl(*station, "--again", "--ledger", url, port=False)
        said = json_lines(kept.err)
        check(kept.status == 7 and "1 registro não gravado no histórico" in kept.err and
              len(said) == 1 and said[0]["esn"] == esn and said[0]["result"] == "ok",
              "a ledger that cannot be written: the record said and kept", kept)
        blocked.unlink()
        blocked.mkdir()
        h = ctl("history", "--ledger", url, "--format", "json", port=False)
        check(h.status == 0 and [rec["record_id"] for rec in json_lines(h.out)] ==
              [said[0]["record_id"]], "the kept record in the ledger once it can be written", h)
    finally:
        unit.stop()


class PostgresServer:
    """A throwaway PostgreSQL server on 127.0.0.1 (Wine's programs reach no Unix socket), its
    cluster in a temporary folder, run as nobody when the tests run as root (the server refuses
    root)."""

    def __init__(self):
        initdbs = sorted(glob.glob("/usr/lib/postgresql/*/bin/initdb"))
        check(initdbs, "no initdb: the postgresql package is missing")
        self.bin = Path(initdbs[-1]).parent
        self.root = Path(tempfile.mkdtemp(prefix="quorvel-pg-"))
        self.as_user = []
        if os.geteuid() == 0:
            nobody = pwd.getpwnam("nobody")
            os.chown(self.root, nobody.pw_uid, nobody.pw_gid)
            self.as_user = ["runuser", "-u", "nobody", "--"]
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            self.port = s.getsockname()[1]
        self.data = self.root / "data"
        self.run("initdb", "-D", self.data, "-U", "quorvel", "--auth=trust", "-E", "UTF8",
                 "--no-sync", "--no-instructions")
        self.run("pg_ctl", "-D", self.data, "-l", self.root / "server.log", "-w", "start", "-o",
                 f"-c listen_addresses=127.0.0.1 -p {self.port} -k {self.root}")

    def run(self, program, *args):
        command = [*self.as_user, str(self.bin / program), *map(str, args)]
        done = subprocess.run(command, capture_output=True, text=True, timeout=120)
        check(done.returncode == 0, f"{program} failed", done.stdout, done.stderr)

    def url(self):
        return f"postgresql://quorvel@127.0.0.1:{self.port}/postgres"

    def stop(self):
        try:
            self.run("pg_ctl", "-D", self.data, "-m", "fast", "-w", "stop")
        finally:
            shutil.rmtree(self.root, ignore_errors=True)


def case_ledger_postgres():
    """The PostgreSQL driver with the server's client library beside it (libpq.dll on Wine's
    path, as README.txt tells a depot to put it beside the programs): a station's record goes to
    the server over TCP and history reads it back."""
    check(LIBPQ_DIR and (Path(LIBPQ_DIR) / "libpq.dll").is_file(), "no libpq.dll built for Windows")
    server = PostgresServer()
    esn = "666666666666666"
    unit = Unit("--esn", esn)
    try:
        ENV["QUORVEL_WINEPATH_EXTRA"] = LIBPQ_DIR
        profile = write_profile("p.json", {"report_map": "FFFFBF"})
        r = ctl("apply", windows_path(profile), "--ledger", server.url())
        check(r.status == 0 and "configurado e verificado" in r.out, "apply onto the server", r)
        h = ctl("history", "--ledger", server.url(), "--format", "json", port=False)
        records = json_lines(h.out)
        # The port as the system names it, though typed as a number.
        check(h.status == 0 and [(rec["esn"], rec["result"], rec["port"]) for rec in records] ==
              [(esn, "ok", f"COM{COM}")], "the record on the server", h)
    finally:
        unit.stop()
        server.stop()


CASES = {
    "prefix": case_prefix,
    "prefix-end": case_prefix_end,
    "identify": case_identify,
    "identify-kv4820": lambda: case_identify(("--model", "KV4820", "--esn", "123456789012345"),
                                             "KV4820\n123456789012345\n1.03\n"),
    "read-kv4820": lambda: case_read("KV4820", KV4820_PROFILE),
    "read-kr41b": lambda: case_read("KR41B", KR41B_PROFILE),
    "apply-kv4820": lambda: case_apply("KV4820"),
    "apply-kr41b": lambda: case_apply("KR41B"),
    "refused": case_refused,
    "monitor-csv": case_monitor_csv,
    "monitor-json": case_monitor_json,
    "unplug": case_unplug,
    "watchdog": case_watchdog,
    "ports": case_ports,
    "provision": case_provision,
    "ledger": case_ledger,
    "ledger-postgres": case_ledger_postgres,
    "window": lambda: case_window(False),
    "window-unplug": lambda: case_window(True),
    "winport": case_winport,
}


def main():
    if len(sys.argv) != 2 or sys.argv[1] not in CASES:
        print("usage: line_test.py " + "|".join(CASES), file=sys.stderr)
        return 2
    name = sys.argv[1]
    if not name.startswith("prefix"):
        shutil.rmtree(WORK, ignore_errors=True)
        WORK.mkdir(parents=True)
    try:
        CASES[name]()
    except Failure as e:
        print(f"FAILED: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
