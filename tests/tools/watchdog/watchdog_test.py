#!/usr/bin/env python3
"""quorvelctl's limit holds when a call into the port never returns: with hangopen.so preloaded,
opening the port blocks for ever, and each command still ends within its --timeout and 2 s, with
status 4 and what it was waiting for on stderr.

    watchdog_test.py QUORVELCTL HANGOPEN_SO"""

import os
import subprocess
import sys
import tempfile
import time
from pathlib import Path

TIMEOUT = 2.0
SLACK = 2.0

CASES = [
    (["identify"], "(identificação)"),
    (["read"], "(identificação e releitura)"),
    (["apply", "{profile}"], "(identificação, releitura, escrita e verificação)"),
    (["reboot"], "(confirmação do reboot)"),
    # monitor's limit is for each report; the first may take two, after identification.
    (["--count", "1", "monitor"], "(relatório de status)"),
]


def main():
    ctl, hangopen = sys.argv[1], sys.argv[2]
    failures = 0
    with tempfile.TemporaryDirectory() as folder:
        # A pseudo-terminal: a serial line as far as the tool's checks go, until it is opened.
        master, slave = os.openpty()
        port = os.ttyname(slave)
        profile = Path(folder) / "p.json"
        profile.write_text('{"report_map": "FFFFBF"}')
        # apply opens the ledger in the user's data folder: this run's own.
        env = dict(os.environ, LD_PRELOAD=hangopen, QUORVEL_HANG_OPEN=port, XDG_DATA_HOME=folder)
        # Under AddressSanitizer the preloaded library comes before its runtime: allowed here.
        env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0"
        for args, awaited in CASES:
            args = [a.replace("{profile}", str(profile)) for a in args]
            limit = TIMEOUT * (2 if "monitor" in args else 1)
            started = time.monotonic()
            try:
                r = subprocess.run([ctl, "--port", port, "--timeout", str(TIMEOUT), *args],
                                   env=env, capture_output=True, text=True, timeout=60)
            except subprocess.TimeoutExpired:
                print(f"FAILED {args}: still running after 60 s")
                failures += 1
                continue
            took = time.monotonic() - started
            said = f"sem resposta em {TIMEOUT:g} s {awaited}"
            ok = r.returncode == 4 and said in r.stderr and took < limit + SLACK
            print(f"{'ok' if ok else 'FAILED'} {args}: status {r.returncode} in {took:.1f} s "
                  f"(limit {limit:g} s)\nstderr: {r.stderr}")
            failures += not ok
        os.close(master)
        os.close(slave)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
