#!/usr/bin/env python3
"""Calls through quilboard serve --nodes 16 on a board whose mail index holds
about one million entries: each call logs on (the name typed at logon), the
door searches the caller's 50 messages, the caller declines to read them and
the door says goodbye. For 1, 4 and 16 callers at once it reports calls per
second and the median and 99th percentile of the time from the connection to
the mail-found question (logon, DOOR32.SYS, door start, index lock, search).

    bench/nodes_bench.py BOARD BIN [CALLS_PER_CALLER [USERS]]

BOARD is a board of boardgen_bench compiled by quilcomp (see
nodes_bench.sh); BIN the folder of quilboard and quilmail."""

import re
import socket
import statistics
import struct
import subprocess
import sys
import threading
import time
import zlib
from pathlib import Path

WAIT = 120


def name_key(name):
    upper = bytes(c - 32 if 0x61 <= c <= 0x7A else c for c in name.encode("latin-1"))
    return ~zlib.crc32(upper) & 0xFFFFFFFF


def users_with(board, count, wanted, users=20000):
    """wanted names USER n whose entries in QUILMAIL.DAT are nearest count
    (exactly count on a board large enough), the lowest numbers first."""
    data = (board / "MAIL" / "QUILMAIL.DAT").read_bytes()
    entries = {}
    for at in range(15, len(data), 15):
        key = struct.unpack_from("<I", data, at + 4)[0]
        entries[key] = entries.get(key, 0) + 1
    names = ["USER %d" % u for u in range(1, users + 1)]
    assert len(names) >= wanted, "only %d users" % len(names)
    names.sort(key=lambda n: abs(entries.get(name_key(n), 0) - count))
    return names[:wanted], len(data) // 15 - 1


def expect(sock, got, text):
    deadline = time.monotonic() + WAIT
    while text not in got:
        assert time.monotonic() < deadline, got[-200:]
        chunk = sock.recv(65536)
        assert chunk, got[-200:]
        got += chunk
    return got[got.index(text) + len(text):]


def one_call(port, name, source):
    """One call from the loopback address source: each caller has its own,
    as the board lets only a few calls of one address log on at once."""
    start = time.monotonic()
    with socket.create_connection(("127.0.0.1", port), timeout=WAIT, source_address=(source, 0)) as s:
        rest = expect(s, b"", b"Your name: ")
        s.sendall(name.encode() + b"\r\n")  # the board asks no broadcast question (BROADCAST NO)
        rest = expect(s, rest, b"(Y/n) ?")
        found = time.monotonic() - start
        s.sendall(b"N")
        expect(s, rest, b"Thank you for using QuilMail v3.15")
        while s.recv(65536):
            pass
    return found


def run(port, names, calls):
    times, errors = [], []
    lock = threading.Lock()

    def caller(name, source):
        try:
            for _ in range(calls):
                t = one_call(port, name, source)
                with lock:
                    times.append(t)
        except Exception as e:  # noqa: BLE001 - reported after the run
            errors.append(repr(e))
    threads = [threading.Thread(target=caller, args=(n, "127.0.0.%d" % (2 + i))) for i, n in enumerate(names)]
    start = time.monotonic()
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    wall = time.monotonic() - start
    if errors:
        raise SystemExit("calls failed: %s" % errors[0])
    times.sort()
    return len(times) / wall, statistics.median(times), times[min(len(times) - 1, int(len(times) * 0.99))]


def main():
    board, binary = Path(sys.argv[1]), Path(sys.argv[2])
    calls = int(sys.argv[3]) if len(sys.argv) > 3 else 20
    users = int(sys.argv[4]) if len(sys.argv) > 4 else 20000
    names, entries = users_with(board, 50, 16, users)
    serve = subprocess.Popen([str(binary / "quilboard"), "serve", str(board), "--nodes", "16", "--port", "0",
                              "--priv", "255"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    try:
        port = int(re.search(rb"port (\d+)", serve.stdout.readline()).group(1))
        threading.Thread(target=lambda: serve.stdout.read(), daemon=True).start()
        print("index entries: %d; calls per caller: %d" % (entries, calls))
        print("callers  calls/s  median to found list  p99 to found list")
        for at_once in (1, 4, 16):
            rate, median, p99 = run(port, names[:at_once], calls)
            print("%7d  %7.1f  %17.1f ms  %14.1f ms" % (at_once, rate, median * 1000, p99 * 1000))
    finally:
        serve.terminate()
        serve.wait()


if __name__ == "__main__":
    main()
