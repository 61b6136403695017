#!/usr/bin/env python3
"""The provisioning ledger, SQLite and PostgreSQL: `quorvelctl history --esn` on a ledger of
100,000 records (20,000 units, five records each) as a technician runs it (the whole command,
start-up included, and the query alone in-process), and what a ledger costs a station per unit:
the "already" lookup before a unit is written and the record after it. PostgreSQL is a throwaway
server in the build folder, on a Unix socket only (as the unprivileged user nobody when run as
root); without its programs that part is left out, said so.

usage: ledger.py BUILD_DIR [--runs N] [--records N]
"""

import argparse
import glob
import os
import pwd
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.parse

sys.dont_write_bytecode = True  # nothing left behind in the source tree
import benchlib  # noqa: E402


def ctl_path(build):
    return os.path.join(build, "tools", "ctl", "quorvelctl")


def pg_bin():
    initdb = shutil.which("initdb")
    if initdb:
        return os.path.dirname(os.path.realpath(initdb))
    found = sorted(glob.glob("/usr/lib/postgresql/*/bin/initdb"),
                   key=lambda p: int(p.split("/")[4]), reverse=True)
    return os.path.dirname(found[0]) if found else None


class PgServer:
    def __init__(self, folder):
        self.bin = pg_bin()
        self.root = tempfile.mkdtemp(prefix="pg-", dir=folder)
        self.user = None
        if os.geteuid() == 0:
            nobody = pwd.getpwnam("nobody")
            os.chown(self.root, nobody.pw_uid, nobody.pw_gid)
            self.user = "nobody"
        self.run("initdb", "-D", self.data, "-U", "quorvel", "--auth=trust", "-E", "UTF8",
                 "--no-sync", "--no-instructions")
        self.run("pg_ctl", "-D", self.data, "-w", "-l", os.path.join(self.root, "server.log"),
                 "-o", f"-c listen_addresses= -k {self.root}", "start")

    @property
    def data(self):
        return os.path.join(self.root, "data")

    @property
    def url(self):
        return f"postgresql://quorvel@{urllib.parse.quote(self.root, safe='')}/postgres"

    def run(self, program, *args):
        argv = [os.path.join(self.bin, program), *args]
        if self.user:
            argv = ["runuser", "-u", self.user, "--", *argv]
        subprocess.run(argv, cwd=self.root, check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)

    def stop(self):
        self.run("pg_ctl", "-D", self.data, "-w", "-m", "fast", "stop")
        shutil.rmtree(self.root, ignore_errors=True)


def measure(build, url, name, runs, records):
    bench = os.path.join(build, "bench", "ledger_bench")
    subprocess.run([bench, url, name, "--records", str(records), "--runs", str(runs)], check=True)
    # The command as a technician types it, start-up included; the unit's ESN differs each time.
    times = []
    for run in range(runs):
        esn = str(861000000000000 + (run * 7919) % (records // 5))
        started = time.monotonic()
        done = subprocess.run([ctl_path(build), "history", "--ledger", url, "--esn", esn,
                               "--format", "json"], capture_output=True, text=True)
        times.append((time.monotonic() - started) * 1000)
        if done.returncode != 0 or done.stdout.count("\n") < 5:
            raise SystemExit(f"history --esn {esn}: status {done.returncode}: {done.stderr}")
    benchlib.result(f"ledger.{name}.history_esn_command", times, "ms")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--runs", type=int, default=30)
    parser.add_argument("--records", type=int, default=100000)
    args = parser.parse_args()
    build = os.path.abspath(args.build)

    # The floor of any quorvelctl command: start-up and exit.
    times = []
    for _ in range(args.runs):
        started = time.monotonic()
        subprocess.run([ctl_path(build), "--version"], check=True, stdout=subprocess.DEVNULL)
        times.append((time.monotonic() - started) * 1000)
    benchlib.result("ledger.ctl_start", times, "ms")

    with tempfile.TemporaryDirectory(dir=build) as folder:
        os.chmod(folder, 0o755)  # the PostgreSQL server's user passes through
        benchlib.log(f"ledger: SQLite, {args.records} records")
        measure(build, "sqlite:" + os.path.join(folder, "ledger.sqlite"), "sqlite", args.runs,
                args.records)
        if pg_bin() is None:
            benchlib.log("ledger: no PostgreSQL programs (initdb): PostgreSQL left out")
            return
        benchlib.log(f"ledger: PostgreSQL, {args.records} records")
        server = PgServer(folder)
        try:
            measure(build, server.url, "postgresql", args.runs, args.records)
        finally:
            server.stop()


if __name__ == "__main__":
    main()
