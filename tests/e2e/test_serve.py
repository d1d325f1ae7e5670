"""quilboard serve at logon, tried as an outsider would: passwords kept as
salted hashes and asked for on the telnet connection, names that could
drive a terminal or forge a line refused, a board without passwords kept
on loopback, a burst of idle connections that delays no caller, and a
silent caller dropped when the logon time is up."""

import os
import re
import socket
import stat
import subprocess
import threading
import time
from pathlib import Path

import pexpect

from conftest import QUILBOARD, Serve, quilboard
from test_board import last_caller
from test_nodes import Caller, door32, quilcomp

PASSWORD = "open sesame 42"
# What serve sends before it asks for a password: IAC WILL ECHO, so that
# the client shows nothing of what is typed.
WILL_ECHO = b"\xff\xfb\x01"
REFUSED_NAME = b"\r\nThat name cannot be taken: at most 35 letters, digits, blanks and marks.\r\nYour name: "
NO_NAME = b"\r\nNo name, no call.\r\n"
TOO_MANY = b"\r\nToo many calls are logging on from your address, please call again later.\r\n"
# A hang guard only: every answer asserted here comes at once.
GUARD = 20


def board_with_password(tmp_path, name="Mary Jones"):
    root = tmp_path / "b"
    quilboard("init", root)
    assert quilcomp(root, "C").returncode == 0
    r = subprocess.run([QUILBOARD, "user", str(root), name, "--password"], input=(PASSWORD + "\n").encode(),
                       capture_output=True, timeout=GUARD)
    assert (r.returncode, r.stderr) == (0, b"")
    assert r.stdout == b"Added user %s\nPassword set for %s in %s\n" % (
        name.encode(), name.encode(), str(root / "quilboard.pwd").encode())
    return root


def first_lines(serve, count):
    """serve's first count lines after the one it starts with."""
    deadline = time.monotonic() + GUARD
    while len(serve.lines) < count:
        assert time.monotonic() < deadline, serve.lines
        time.sleep(0.05)
    return serve.lines[:count]


def password_lines(root):
    return (root / "quilboard.pwd").read_bytes()


def refuse_three_passwords(call):
    """Three wrong answers at the password prompt (which call has reached)."""
    assert call.send("sesame\r\n", "Password: ") == b"\r\nWrong password.\r\nPassword: "
    assert call.send(PASSWORD.upper() + "\r\n", "Password: ") == b"\r\nWrong password.\r\nPassword: "
    call.sock.sendall(b"x" * 129 + b"\r\n")
    assert call.rest() == b"\r\nWrong password.\r\n\r\nThree wrong passwords, the call ends.\r\n"


def test_the_password_file_holds_a_salted_hash_readable_by_its_owner_alone(tmp_path):
    root = board_with_password(tmp_path)
    text = password_lines(root)
    assert re.fullmatch(rb"Mary Jones\t\$argon2id\$v=19\$m=65536,t=2,p=1\$[A-Za-z0-9+/]{22}\$[A-Za-z0-9+/]{43}\n",
                        text), text
    assert PASSWORD.encode() not in text
    assert stat.S_IMODE(os.stat(root / "quilboard.pwd").st_mode) == 0o600
    assert b"Mary Jones is a user already" in quilboard("user", root, "Mary Jones")

    # A second user is added, a new password replaces the old hash.
    subprocess.run([QUILBOARD, "user", str(root), "John Smith", "--password"], input=b"other\r\n", check=True,
                   capture_output=True, timeout=GUARD)
    lines = password_lines(root).split(b"\n")
    assert [line.split(b"\t")[0] for line in lines] == [b"Mary Jones", b"John Smith", b""]
    assert lines[0] + b"\n" == text and b"other" not in lines[1]

    # Nothing is written without a password fit to keep, nor for a name no
    # caller could type.
    for name, given, code, complaint in (
            ("Mary Jones", b"", 1, b"quilboard: no password on standard input\n"),
            ("Mary Jones", b"\n", 1, b"quilboard: the password is empty\n"),
            ("Mary Jones", b"y" * 129 + b"\n", 1, b"quilboard: the password is longer than 128 characters\n"),
            ("Evil\x1b[2J", b"pw\n", 2, b"quilboard user: NAME takes 1 to 35 printable characters")):
        r = subprocess.run([QUILBOARD, "user", str(root), name, "--password"], input=given, capture_output=True,
                           timeout=GUARD)
        assert (r.returncode, r.stdout) == (code, b"")
        assert r.stderr.startswith(complaint), r.stderr
    assert password_lines(root).split(b"\n")[0] + b"\n" == text


def test_a_password_typed_on_a_terminal_is_not_echoed(tmp_path):
    root = tmp_path / "b"
    quilboard("init", root)
    child = pexpect.spawn(QUILBOARD, ["user", str(root), "Mary Jones", "--password"], timeout=GUARD)
    child.expect_exact("Password: ")
    child.sendline(PASSWORD)
    child.expect(pexpect.EOF)
    child.close()
    assert child.exitstatus == 0
    assert PASSWORD.encode() not in child.before
    assert child.before.endswith(b"Password set for Mary Jones in %s\r\n" % str(root / "quilboard.pwd").encode())
    assert password_lines(root).startswith(b"Mary Jones\t$argon2id$")


def test_serve_logs_a_user_on_only_with_the_password(tmp_path):
    root = board_with_password(tmp_path)
    # With passwords the board may take calls on every address.
    serve = Serve(root, "--address", "0.0.0.0", "--nodes", "2", "--priv", "WORTHY", "--no-ansi")
    try:
        assert serve.address == "0.0.0.0"
        # Another spelling of the name is asked for the same password.
        intruder = Caller(serve.port)
        intruder.until("Your name: ")
        assert intruder.send("mary jones\r\n", "Password: ") == WILL_ECHO + b"Password: "
        refuse_three_passwords(intruder)
        serve.logons_ended(1)
        assert not (root / "node1").exists()

        # The right password from the intruder's address waits for that
        # address's turn, then opens the logon.
        mary = Caller(serve.port)
        assert mary.until("Your name: ") == b"\r\nQuilBoard\r\nYour name: "
        assert mary.send("Mary Jones\r\n", "Password: ") == WILL_ECHO + b"Password: "
        assert mary.send(PASSWORD + "\r\n", "(y/N) ? ").startswith(b"\r\n\xff\xfb\x01\xff\xfb\x03\xff\xfd\x03")
        assert door32(root, 1)[5:7] == [b"Mary Jones", b"Mary Jones"]
        # A user without a password logs on as before.
        john = Caller(serve.port)
        john.until("Your name: ")
        john.send("John Smith\r\n", "(y/N) ? ")
        assert door32(root, 2)[5:7] == [b"John Smith", b"John Smith"]
        mary.sock.close()
        john.sock.close()
        serve.ended(2)
        # Without a password left, the board off loopback takes no call.
        (root / "quilboard.pwd").unlink()
        late = Caller(serve.port)
        assert late.rest() == b"\r\nThe board cannot take calls now, please call again later.\r\n"
        serve.logons_ended(2)
    finally:
        err = serve.stop()
    assert err == b"quilboard: no user of the board has a password any more, so a call on 0.0.0.0 is refused\n"
    assert [line for line in serve.lines if "logged on" in line or "password" in line] == [
        "Call from 127.0.0.1: three wrong passwords for mary jones, the call ends",
        "Node 1: Mary Jones is logged on (privilege 96, no ANSI)",
        "Node 2: John Smith is logged on (privilege 96, no ANSI)"]
    assert b"Online search: mary jones" not in (root / "opus" / "QUILMAIL.LOG").read_bytes()


def test_a_telnet_client_shows_the_name_typed_but_not_the_password(tmp_path):
    root = board_with_password(tmp_path)
    serve = Serve(root, "--nodes", "2")
    try:
        call = pexpect.spawn("telnet", ["127.0.0.1", str(serve.port)], dimensions=(25, 80), timeout=GUARD)
        call.expect_exact("Your name: ")
        call.send("Mary Jones\r")
        call.expect_exact("Password: ")
        assert call.before == b"Mary Jones\r\n"  # the client's own echo of the name
        call.send(PASSWORD + "\r")
        call.expect_exact("(y/N) ? ")
        assert PASSWORD.encode() not in call.before
        assert b"QuilMail v3.15" in call.before
        assert door32(root, 1)[5] == b"Mary Jones"
        call.close(force=True)
        serve.ended(1)
    finally:
        serve.stop()


def test_a_fixed_name_with_a_password_is_logged_on_only_with_it(tmp_path):
    root = board_with_password(tmp_path)
    before = (root / "opus" / "LASTUSER.BBS").read_bytes()
    serve = Serve(root, "Mary Jones")
    try:
        # No name is asked: the password comes first.
        intruder = Caller(serve.port)
        assert intruder.until("Password: ") == WILL_ECHO + b"Password: "
        refuse_three_passwords(intruder)
        serve.logons_ended(1)
        assert (root / "opus" / "LASTUSER.BBS").read_bytes() == before
        assert not (root / "node1").exists()

        mary = Caller(serve.port)
        mary.until("Password: ")
        mary.send(PASSWORD + "\r\n", "(y/N) ? ")
        assert (root / "opus" / "LASTUSER.BBS").read_bytes() == last_caller("Mary Jones", 80, 0x20)
        mary.sock.close()
        serve.ended(1)
    finally:
        serve.stop()
    assert serve.lines[:3] == ["Call from 127.0.0.1: three wrong passwords for Mary Jones, the call ends",
                               "Call from 127.0.0.1: the logon ended without a call",
                               "Mary Jones is logged on (privilege 80, ANSI)"]


def test_a_board_without_passwords_takes_calls_on_loopback_only(tmp_path):
    root = tmp_path / "b"
    quilboard("init", root)
    for address in ("0.0.0.0", "::", "192.0.2.7"):
        r = subprocess.run([QUILBOARD, "serve", str(root), "--address", address, "--port", "0"],
                           stdin=subprocess.DEVNULL, capture_output=True, timeout=GUARD)
        assert (r.returncode, r.stdout) == (2, b"")
        assert r.stderr == (b"quilboard: no user of the board has a password, so it takes calls on a loopback "
                            b"address only, not on %s (give users passwords with quilboard user DIR NAME "
                            b"--password)\n" % address.encode())
    r = subprocess.run([QUILBOARD, "serve", str(root), "--address", "localhost"], stdin=subprocess.DEVNULL,
                       capture_output=True, timeout=GUARD)
    assert r.returncode == 2
    assert r.stderr.startswith(b"quilboard serve: bad address localhost (a numeric IPv4 or IPv6 address)\n")
    for address in ("127.0.0.1", "::1"):
        serve = Serve(root, "--address", address)
        try:
            assert serve.address == address
            assert first_lines(serve, 1) == ["No user has a password: calls are taken from this machine only"]
        finally:
            serve.stop()


def test_a_name_that_could_drive_a_terminal_or_forge_a_line_is_refused(tmp_path):
    root = tmp_path / "b"
    quilboard("init", root)
    assert quilcomp(root, "C").returncode == 0
    serve = Serve(root, "--nodes", "2", "--no-ansi")
    try:
        hostile = [b"Evil\x1b]0;TITLE\x07Guy", b"Evil\x1b]52;c;ZWNobyBvd25lZA==\x07", b"Ask\x1b[6n",
                   b"Bell\x07 Guy", b"x" * 36, b"\x1bP$qm\x1b\\"]
        for first in (0, 3):
            call = Caller(serve.port)
            call.until("Your name: ")
            for name in hostile[first:first + 2]:
                call.sock.sendall(name + b"\r\n")
                assert call.until(REFUSED_NAME) == REFUSED_NAME
            # The third refusal ends the call.
            call.sock.sendall(hostile[first + 2] + b"\r\n")
            assert call.rest() == REFUSED_NAME[:-len("Your name: ")] + NO_NAME
        serve.logons_ended(2)
        assert not (root / "node1").exists()

        # CR LF ends the name: what follows cannot forge a line of serve's.
        call = Caller(serve.port)
        call.until("Your name: ")
        call.send("Bob Brown\r\nNode 1: Sam Sysop is logged on\r\n", "(y/N) ? ")
        assert door32(root, 1)[5:7] == [b"Bob Brown", b"Bob Brown"]
        call.sock.close()
        serve.ended(1)
    finally:
        err = serve.stop()
    assert err == b""
    assert [line for line in serve.lines if "logged on" in line] == [
        "Node 1: Bob Brown is logged on (privilege 80, no ANSI)"]


def test_idle_connections_hold_no_node_and_keep_no_caller_of_another_address_out(tmp_path):
    root = tmp_path / "b"
    quilboard("init", root)
    assert quilcomp(root, "C").returncode == 0
    serve = Serve(root, "--nodes", "1")
    idle = []
    try:
        # Three idle callers of one address sit at the name prompt: the
        # logons that one address may have at once. 100 more of it, made
        # again as they close, are told so at once and closed.
        held = [Caller(serve.port) for _ in range(3)]
        for sock in held:
            assert sock.until("Your name: ") == b"\r\nQuilBoard\r\nYour name: "
        for _ in range(100):
            sock = socket.create_connection(("127.0.0.1", serve.port), timeout=GUARD)
            got = b""
            while chunk := sock.recv(4096):
                got += chunk
            sock.close()
            assert got == TOO_MANY
        # None of them holds the one node: a caller of another address
        # gets the prompt and the door.
        caller = Caller(serve.port, source="127.0.0.2")
        assert caller.until("Your name: ") == b"\r\nQuilBoard\r\nYour name: "
        caller.send("Real Caller\r\n", "(y/N) ? ")
        assert door32(root, 1)[5] == b"Real Caller"
        # An idle one that logs on now finds the node taken.
        held[0].sock.sendall(b"Late Caller\r\n")
        assert held[0].rest() == b"\r\nAll 1 nodes are busy, please call again later.\r\n"
        caller.sock.close()
        assert serve.ended(1) == ["Node 1: The door ended with exit code 1"]
    finally:
        for c in held:
            c.sock.close()
        err = serve.stop()
    assert err == b""


def test_a_caller_who_types_nothing_is_dropped_when_the_logon_time_is_up(tmp_path):
    root = tmp_path / "b"
    quilboard("init", root)
    serve = Serve(root, "--logon-timeout", "1")
    try:
        silent = Caller(serve.port)
        silent.sock.settimeout(GUARD)
        assert silent.rest() == b"\r\nQuilBoard\r\nYour name: \r\nTime is up, the call ends.\r\n"
        # A name begun and never ended is dropped too.
        serve.logons_ended(1)
        slow = Caller(serve.port)
        slow.sock.settimeout(GUARD)
        slow.until("Your name: ")
        slow.sock.sendall(b"Mary")
        assert slow.rest() == b"\r\nTime is up, the call ends.\r\n"
        serve.logons_ended(2)
    finally:
        serve.stop()
    r = subprocess.run([QUILBOARD, "serve", str(root), "--logon-timeout", "0"], stdin=subprocess.DEVNULL,
                       capture_output=True, timeout=GUARD)
    assert r.returncode == 2
    assert r.stderr.startswith(b"quilboard serve: bad logon time-out 0 (1 to 3600 seconds)\n")


def test_a_damaged_password_file_is_reported_and_nothing_served_or_written(tmp_path):
    root = board_with_password(tmp_path)
    pwd = root / "quilboard.pwd"
    good = pwd.read_bytes()
    damaged = ((good + b"John Smith secret\n", b", line 2, is damaged (a name, a TAB and an Argon2id hash)"),
               (b"x" * (1024 * 1024 + 1), b" is too large for a password file"))
    for text, complaint in damaged:
        pwd.write_bytes(text)
        for args, given in ((["serve", str(root), "--port", "0"], b""),
                            (["user", str(root), "John Smith", "--password"], b"pw\n")):
            r = subprocess.run([QUILBOARD, *args], input=given, capture_output=True, timeout=GUARD)
            assert (r.returncode, r.stdout) == (1, b"")
            assert r.stderr == b"quilboard: " + str(pwd).encode() + complaint + b"\n"
        assert pwd.read_bytes() == text


# ---- Guessing ----

def guess(port, source, stop, answers):
    """A guesser on one connection from source: wrong passwords for Mary
    Jones, each sent as soon as the prompt comes, until stop is set; each
    answer counted in answers."""
    try:
        c = Caller(port, source=source)
        c.send("Mary Jones\r\n", "Password: ")
        while not stop.is_set():
            c.sock.sendall(b"guess\r\n")
            got = c.until("Password: ")
            answers.append(got)
    except (AssertionError, OSError):
        pass  # the call ended (three wrong answers) or stop came while it waited


def test_a_guesser_gets_few_tries_and_a_caller_of_another_address_logs_on_meanwhile(tmp_path):
    root = board_with_password(tmp_path)
    serve = Serve(root, "--nodes", "2")
    stop = threading.Event()
    answers = []
    try:
        # Three connections of one address (its most), guessing at once, and
        # new ones as their calls end.
        def guesser():
            while not stop.is_set():
                guess(serve.port, "127.0.0.1", stop, answers)
        threads = [threading.Thread(target=guesser) for _ in range(3)]
        for t in threads:
            t.start()
        time.sleep(1)
        # Meanwhile Mary calls from another address and logs on at once.
        mary = Caller(serve.port, source="127.0.0.2")
        mary.send("Mary Jones\r\n", "Password: ")
        mary.send(PASSWORD + "\r\n", "(y/N) ? ")
        assert door32(root, 1)[5] == b"Mary Jones"
        time.sleep(5)
        stop.set()
        counted = len([a for a in answers if b"Wrong password." in a])
        # From its first wrong password the address waits 1, 2, 4, 8 ...
        # seconds for the next check: at most 4 in these 6 seconds, where
        # three connections without the waits would have had hundreds.
        assert 1 <= counted <= 4, answers
        mary.sock.close()
        for t in threads:
            t.join(timeout=GUARD)
    finally:
        stop.set()
        serve.stop()


def large_children(group):
    """How many processes of the process group hold more than 32 MiB."""
    count = 0
    for entry in Path("/proc").iterdir():
        try:
            if not entry.name.isdigit() or os.getpgid(int(entry.name)) != group:
                continue
            status = (entry / "status").read_text()
        except (OSError, ProcessLookupError):
            continue
        rss = re.search(r"VmRSS:\s+(\d+) kB", status)
        if rss and int(rss.group(1)) > 32 * 1024:
            count += 1
    return count


def test_password_checks_of_many_addresses_run_two_at_a_time(tmp_path):
    root = board_with_password(tmp_path)
    serve = Serve(root, "--nodes", "2")
    stop = threading.Event()
    answers = []
    try:
        # Twelve addresses guess at once, each with its own first check due.
        threads = [threading.Thread(target=guess, args=(serve.port, "127.0.1.%d" % i, stop, answers))
                   for i in range(1, 13)]
        for t in threads:
            t.start()
        most = 0
        deadline = time.monotonic() + 4
        while time.monotonic() < deadline:
            most = max(most, large_children(serve.proc.pid))
        stop.set()
        for t in threads:
            t.join(timeout=GUARD)
        # Each Argon2id check takes 64 MiB; never more than two ran at once,
        # and every address had its checks all the same.
        assert 1 <= most <= 2
        assert len(answers) >= 12
    finally:
        stop.set()
        serve.stop()


def test_a_utf8_client_logs_on_with_its_name_in_code_page_437_and_frees_its_node_at_once(tmp_path):
    root = tmp_path / "b"
    quilboard("init", root)
    assert quilcomp(root, "C").returncode == 0
    serve = Serve(root, "--nodes", "1", env=dict(os.environ, CALLER_CHARSET="UTF8"))
    try:
        first = Caller(serve.port)
        first.until("Your name: ")
        first.sock.sendall("J\u00fcrgen Mayer\r\n".encode("utf-8"))
        first.until("(y/N) ? ")
        assert door32(root, 1)[5:7] == [b"J\x81rgen Mayer", b"J\x81rgen Mayer"]
        # The one node is free as soon as the door has ended: the next
        # caller, straight after, gets it.
        first.send("N", "Press <ENTER> to continue. . .")
        first.sock.sendall(b"\r")
        first.rest()
        second = Caller(serve.port)
        second.send("Ann Able\r\n", "(y/N) ? ")
        assert door32(root, 1)[5] == b"Ann Able"
        second.sock.close()
        serve.ended(2)
    finally:
        serve.stop()
    assert "Node 1: J\u00fcrgen Mayer is logged on (privilege 80, ANSI)" in serve.lines


def test_the_configurations_caller_charset_counts_on_a_file_with_cr_lf_line_ends(tmp_path):
    root = tmp_path / "b"
    quilboard("init", root)
    config = root / "quil.cfg"
    lines = config.read_bytes().replace(b"\r\n", b"\n").split(b"\n")
    config.write_bytes(b"\r\n".join([line for line in lines if line] + [b"CALLER_CHARSET utf-8", b""]))
    assert quilcomp(root, "C").returncode == 0
    env = dict(os.environ)
    env.pop("CALLER_CHARSET", None)
    serve = Serve(root, "--nodes", "1", env=env)
    try:
        caller = Caller(serve.port)
        caller.until("Your name: ")
        caller.sock.sendall("J\u00fcrgen Mayer\r\n".encode("utf-8"))
        caller.until("(y/N) ? ")
        assert door32(root, 1)[5:7] == [b"J\x81rgen Mayer", b"J\x81rgen Mayer"]
        caller.sock.close()
        serve.ended(1)
    finally:
        serve.stop()
