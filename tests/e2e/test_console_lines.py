"""The door's console on its real line drivers: a pseudo-terminal (tty
driver, by device path and by inherited descriptor), a socket pair and a
loopback TCP connection with Debian's telnet client (both telnet), and
standard input and output. Each runs the console_dialogue test program and
checks what the caller sees, exit codes, and that hang-ups, time-outs and
bad input end the program as they should, never hanging it."""

import os
import resource
import select
import signal
import socket
import subprocess
import termios
import threading
import time
from pathlib import Path

import pexpect
import pytest

DIALOGUE = Path(os.environ.get("QUIL_BIN", "build/bin")) / "console_dialogue"
GREETING = b"\xff\xfb\x01\xff\xfb\x03\xff\xfd\x03"
WAIT = 10  # seconds: far beyond any time-out used here


class Caller:
    """The caller's end of a line: a descriptor read with a deadline."""

    def __init__(self, fd):
        self.fd = fd
        self.seen = b""

    def hang_up(self):
        os.close(self.fd)

    def expect(self, text, timeout=WAIT):
        deadline = time.monotonic() + timeout
        while text not in self.seen:
            left = deadline - time.monotonic()
            assert left > 0, f"waited for {text!r}, saw {self.seen!r}"
            ready, _, _ = select.select([self.fd], [], [], left)
            if ready:
                try:
                    data = os.read(self.fd, 65536)
                except OSError:
                    data = b""
                assert data, f"line closed waiting for {text!r}, saw {self.seen!r}"
                self.seen += data
        before, _, self.seen = self.seen.partition(text)
        return before

    def expect_prompt(self, text, proc):
        """Waits for a prompt and then until the door waits for the answer,
        so that a hang-up that follows meets the read, not the write."""
        self.expect(text)
        wait_for_input_wait(proc)

    def send(self, data):
        os.write(self.fd, data)


STARTED = []


def wait_for_input_wait(proc, timeout=WAIT):
    """Returns once proc sleeps in poll() with a long time-out: the console
    waiting for the caller (its output waits are short polls or none). Where
    the kernel does not show this (another architecture, no access), a
    generous pause stands in for it."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            fields = Path(f"/proc/{proc.pid}/syscall").read_text().split()
        except OSError:
            fields = []
        if os.uname().machine != "x86_64" or not fields:
            time.sleep(2)
            return
        if fields[0] == "7" and len(fields) > 3 and int(fields[3], 16) >= 1000:  # poll(fds, n, ms)
            return
        time.sleep(0.01)  # running, or in another call
    raise AssertionError("the program never waited for input")


@pytest.fixture(autouse=True)
def end_leftovers():
    """A failing test must not leave a program behind that holds the run."""
    yield
    while STARTED:
        proc = STARTED.pop()
        if proc.poll() is None:
            proc.kill()
            proc.wait()


def start(line, seconds=180, **kw):
    kw.setdefault("stdin", subprocess.DEVNULL)
    kw.setdefault("stdout", subprocess.PIPE)
    env = dict(os.environ)
    env.pop("QUILMAIL_LINE", None)
    env.update(kw.pop("env", {}))
    proc = subprocess.Popen([str(DIALOGUE), line, str(seconds)], env=env, **kw)
    STARTED.append(proc)
    return proc


def run_dialogue(caller):
    caller.expect(b"Welcome to the console test\r\n")
    caller.expect(b"Your name: ")
    caller.send(b"Bob\r")
    assert caller.expect(b"Hello, Bob!\r\n") == b"Bob\r\n"
    caller.expect(b"Press a key: ")
    caller.send(b"x")
    assert caller.expect(b"Key 120\r\n") == b""
    caller.expect(b"Number: ")
    caller.send(b"1234\r")
    assert caller.expect(b"Number 123\r\n") == b"1234\r\n"
    caller.expect(b"\x1b[0;40;1;33mBox \xc4\xc4\xc4 \x82t\x82\x1b[0;40;37m\r\n")  # never translated
    caller.expect(b"Thank you for using QuilMail v3.15\r\n")


def finish(proc):
    code = proc.wait(timeout=WAIT)
    out = proc.stdout.read() if proc.stdout and not proc.stdout.closed else b""
    return code, out


def finish_idle(proc):
    """Like finish, and checks that the wait did not spin: a door that sat
    seconds at a prompt has used next to no CPU time."""
    deadline = time.monotonic() + WAIT
    while proc.poll() is None:
        assert time.monotonic() < deadline, "the program did not end"
        try:
            pid, status, usage = os.wait4(proc.pid, os.WNOHANG)
        except ChildProcessError:
            break
        if pid:
            proc.returncode = os.waitstatus_to_exitcode(status)
            assert usage.ru_utime + usage.ru_stime < 0.2, "the wait used CPU time"
            break
        time.sleep(0.05)
    return finish(proc)


def call_on_socketpair():
    """The dialogue started on one end of a socketpair (fd:N), and the caller
    on the other."""
    door_end, caller_end = socket.socketpair()
    proc = start(f"fd:{door_end.fileno()}", pass_fds=[door_end.fileno()])
    door_end.close()
    return proc, Caller(caller_end.detach())


# ---- Dialogues ----

@pytest.mark.parametrize("by", ["path", "fd"])
def test_dialogue_on_a_pseudo_terminal(by):
    master, slave = os.openpty()
    if by == "path":
        proc = start(os.ttyname(slave))
    else:
        proc = start(f"fd:{slave}", pass_fds=[slave])
    caller = Caller(master)
    run_dialogue(caller)
    code, mirror = finish(proc)
    assert code == 0
    assert b"Hello, Bob!\r\n" in mirror  # the sysop's copy on the local screen
    os.close(master)
    os.close(slave)


def test_dialogue_on_a_socket_pair_speaks_telnet():
    proc, caller = call_on_socketpair()
    caller.expect(GREETING)
    caller.expect(b"Your name: ")
    # Option negotiations, a sub-negotiation and CR LF around the name.
    caller.send(b"\xff\xfd\x01\xff\xfd\x18\xff\xfa\x18\x00vt100\xff\xf0Bo\xff\xfb\x1fb\r\n")
    assert caller.expect(b"Hello, Bob!\r\n") == b"\xff\xfc\x18\xff\xfe\x1fBob\r\n"
    caller.expect(b"Press a key: ")
    caller.send(b"y")
    caller.expect(b"Key 121\r\n")  # the LF after the CR was not a key
    caller.send(b"\r\x00")
    caller.expect(b"Number 1\r\n")
    caller.expect(b"Thank you for using QuilMail v3.15\r\n")
    assert finish(proc)[0] == 0
    caller.hang_up()


def test_dialogue_over_tcp_with_the_telnet_client():
    server = socket.socket()
    server.bind(("127.0.0.1", 0))
    server.listen(1)
    server.settimeout(WAIT)
    port = server.getsockname()[1]
    client = pexpect.spawn("telnet", ["127.0.0.1", str(port)], timeout=WAIT)
    conn, _ = server.accept()
    server.close()
    proc = start(f"fd:{conn.fileno()}", pass_fds=[conn.fileno()])
    conn.close()
    try:
        client.expect_exact(b"Your name: ")
        client.send(b"Bob\r")
        client.expect_exact(b"Hello, Bob!\r\n")
        client.expect_exact(b"Press a key: ")
        client.send(b"x")
        client.expect_exact(b"Key 120\r\n")  # Enter arrived as one CR: no stray key
        client.expect_exact(b"Number: ")
        client.send(b"7\r")
        client.expect_exact(b"Number 7\r\n")
        client.expect_exact(b"Thank you for using QuilMail v3.15")
        assert finish(proc)[0] == 0
    finally:
        client.close(force=True)


def test_dialogue_on_standard_input_and_output():
    proc = start("stdio", stdin=subprocess.PIPE)
    caller = Caller(proc.stdout.fileno())
    caller.expect(b"Your name: ")
    proc.stdin.write(b"Bob\r")
    proc.stdin.flush()
    caller.expect(b"Hello, Bob!\r\n")
    proc.stdin.write(b"x1234\r")
    proc.stdin.flush()
    caller.expect(b"Key 120\r\n")
    caller.expect(b"Number 123\r\n")
    caller.expect(b"Thank you for using QuilMail v3.15\r\n")
    assert proc.wait(timeout=WAIT) == 0
    proc.stdin.close()


# ---- Hang-ups, time-outs and lines that cannot be opened ----

def test_hang_up_during_a_line_read_ends_with_192():
    proc, caller = call_on_socketpair()
    caller.expect(b"Your name: ")
    caller.send(b"Bo")
    caller.expect(b"Bo")
    caller.hang_up()
    assert finish(proc)[0] == 192


def test_hang_up_during_get_key_is_a_critical_error():
    master, slave = os.openpty()
    proc = start(os.ttyname(slave))
    caller = Caller(master)
    caller.expect(b"Your name: ")
    caller.send(b"Bob\r")
    caller.expect_prompt(b"Press a key: ", proc)
    os.close(master)
    code, mirror = finish(proc)
    os.close(slave)
    assert code == 1
    assert mirror.endswith(b"\r\nCritical error: 192\r\n")


def test_hang_up_in_the_middle_of_a_write_ends_with_192():
    proc = start("stdio", stdin=subprocess.PIPE)
    caller = Caller(proc.stdout.fileno())
    caller.expect(b"Your name: ")
    # The caller types far more than the door can echo while nobody reads
    # the echo, then hangs up while the door waits to send it.
    def type_flood():
        try:
            proc.stdin.write(b"f" * 400000)
        except BrokenPipeError:
            pass  # the door has ended
    writer = threading.Thread(target=type_flood, daemon=True)
    writer.start()
    time.sleep(0.5)
    proc.stdout.close()
    assert proc.wait(timeout=WAIT) == 192


def test_caller_who_types_nothing_times_out():
    door_end, caller_end = socket.socketpair()
    started = time.monotonic()
    proc = start(f"fd:{door_end.fileno()}", seconds=1, pass_fds=[door_end.fileno()])
    door_end.close()
    caller = Caller(caller_end.fileno())
    caller.expect(b"Your name: ")
    caller.send(b"Bob\r")
    caller.expect(b"Press a key: ")
    caller.expect(b"\r\n\r\n\x07 Time Out! \x07\r")
    assert finish_idle(proc)[0] == 193
    assert time.monotonic() - started >= 1  # the key prompt waited its full second


@pytest.mark.parametrize("line", ["fd:97", "fd:", "fd:abc", "/nonexistent/ttyS0", "/etc/hostname", "/dev/null"])
def test_line_that_cannot_be_opened_ends_with_exit_code_6(line):
    code, out = finish(start(line))
    assert code == 6
    assert out == (b"Error initialising the fossil.\r\n"
                   b"Check the comport in the CFG (0=COM1, 1=COM2 etc.\x07\r\n")


def test_environment_variable_overrides_the_configured_line():
    door_end, caller_end = socket.socketpair()
    proc = start("/nonexistent/ttyS0", pass_fds=[door_end.fileno()],
                 env={"QUILMAIL_LINE": f"fd:{door_end.fileno()}"})
    door_end.close()
    caller = Caller(caller_end.fileno())
    run_dialogue(caller)
    assert finish(proc)[0] == 0


# ---- Bad input ----

def test_control_and_high_bytes_from_the_caller():
    proc = start("stdio", stdin=subprocess.PIPE)
    caller = Caller(proc.stdout.fileno())
    caller.expect(b"Your name: ")
    noise = bytes(b for b in range(0, 32) if b not in (8, 13, 27))
    high = bytes(range(128, 256))
    proc.stdin.write(noise + high + b"\r")
    proc.stdin.flush()
    # Control bytes are ignored; on a line without parity the high ones are
    # the letters and signs of code page 437, except 255.
    caller.expect(b"Hello, " + high[:35] + b"!\r\n")
    caller.expect_prompt(b"Press a key: ", proc)
    proc.stdin.close()  # the caller's input ends at the key prompt: a lost carrier
    code, out = finish(proc)
    assert code == 1
    # Once local, the console writes to standard output, which is the line.
    assert out == b"\r\nCritical error: 192\r\n"


def test_a_serial_line_keeps_seven_bits():
    master, slave = os.openpty()
    proc = start(os.ttyname(slave))  # a device path: a serial line, whose bit 7 may be parity
    caller = Caller(master)
    caller.expect(b"Your name: ")
    caller.send(b"\xc2\xef\xe2\r")
    caller.expect(b"Hello, Bob!\r\n")
    caller.expect(b"Press a key: ")
    caller.send(b"\xf8")
    caller.expect(b"Key 120\r\n")
    proc.kill()
    proc.wait(timeout=WAIT)
    os.close(master)
    os.close(slave)


# What the caller types on a socket: DEL and Ctrl-H erase, an arrow key
# leaves nothing, a lone ESC is the Escape key.
CALLER_KEYS = [
    (b"Bi\x7fo\x08ob\r", b"Bob", b"Bi\b \bo\b \bob\r\n", b"x", 120),
    (b"B\x1b[Do\x1bOAb\x1b[3~\r", b"Bob", b"Bob\r\n", b"\x1b", 27),
]


@pytest.mark.parametrize("typed, name, echo, key, code", CALLER_KEYS)
def test_keys_of_the_caller_on_a_socket(typed, name, echo, key, code):
    proc, caller = call_on_socketpair()
    caller.expect(b"Your name: ")
    caller.send(typed)
    assert caller.expect(b"Hello, " + name + b"!\r\n") == echo
    caller.expect(b"Press a key: ")
    caller.send(key)
    caller.expect(b"Key %d\r\n" % code)
    caller.hang_up()
    proc.wait(timeout=WAIT)


def test_keys_of_the_local_keyboard_in_a_script():
    read_end, write_end = os.pipe()
    os.close(write_end)  # nobody on the line
    proc = start(f"fd:{read_end}", stdin=subprocess.PIPE, pass_fds=[read_end])
    os.close(read_end)
    proc.stdin.write(b"kBi\x7fo\x08ob\x1b[C\r\x1b")
    proc.stdin.close()
    code, out = finish(proc)
    assert code == 192  # the script ends at the number, a line read
    assert b"Hello, Bob!\r\nPress a key: Key 27\r\n" in out


def test_flood_of_input_is_read_without_losing_the_line_end():
    proc = start("stdio", stdin=subprocess.PIPE)
    flood = b"f" * 300000 + b"\rx\r"
    writer = threading.Thread(target=lambda: (proc.stdin.write(flood), proc.stdin.flush()), daemon=True)
    writer.start()
    caller = Caller(proc.stdout.fileno())
    caller.expect(b"Hello, " + b"f" * 35 + b"!\r\n")
    caller.expect(b"Key 120\r\n")
    caller.expect(b"Number 1\r\n")
    writer.join(timeout=WAIT)
    assert not writer.is_alive(), "the program stopped reading"
    assert finish(proc)[0] == 0
    proc.stdin.close()


def test_telnet_option_storm_does_not_reach_the_door():
    proc, caller = call_on_socketpair()
    caller.expect(b"Your name: ")
    storm = b"".join(bytes([255, cmd, opt]) for cmd in (251, 252, 253, 254) for opt in range(256))
    caller.send(storm * 3 + b"Bob\r")
    caller.expect(b"Hello, Bob!\r\n")
    caller.expect_prompt(b"Press a key: ", proc)
    caller.hang_up()
    assert finish(proc)[0] == 1  # the hang-up at the key prompt


# ---- The sysop's terminal ----

def raw_mode_seen(fd, timeout=WAIT):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if not termios.tcgetattr(fd)[3] & termios.ICANON:
            return True
        time.sleep(0.02)
    return False


def drain(fd, seen):
    while True:
        try:
            data = os.read(fd, 65536)
        except OSError:
            return
        if not data:
            return
        seen.append(data)


def no_core_dump():
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))


@pytest.mark.parametrize("ending", ["time-out", "lost carrier", "SIGTERM", "SIGHUP", "SIGINT", "SIGQUIT",
                                    "SIGSEGV", "SIGABRT"])
def test_terminal_settings_come_back_on_every_way_out(ending):
    master, slave = os.openpty()
    before = termios.tcgetattr(slave)
    door_end, caller_end = socket.socketpair()
    proc = subprocess.Popen([str(DIALOGUE), f"fd:{door_end.fileno()}", "1"], stdin=slave, stdout=slave,
                            stderr=slave, pass_fds=[door_end.fileno()], preexec_fn=no_core_dump)
    STARTED.append(proc)
    door_end.close()
    screen = []
    reader = threading.Thread(target=drain, args=(master, screen), daemon=True)
    reader.start()
    caller = Caller(caller_end.fileno())
    caller.expect(b"Your name: ")
    assert raw_mode_seen(slave)
    if ending == "lost carrier":
        caller_end.close()
        expected = 192
    elif ending.startswith("SIG"):
        sig = getattr(signal, ending)
        proc.send_signal(sig)
        expected = -sig if sig in (signal.SIGSEGV, signal.SIGABRT) else 1  # a crash stays a crash
    else:
        expected = 193
    assert proc.wait(timeout=WAIT) == expected
    assert termios.tcgetattr(slave) == before
    os.close(slave)  # the reader sees the pty's end and stops before master goes
    reader.join(timeout=WAIT)
    os.close(master)
    caller_end.close()


@pytest.mark.parametrize("ending", ["no line", "critical error"])
def test_terminal_settings_come_back_after_exit_codes_6_and_1(ending):
    master, slave = os.openpty()
    before = termios.tcgetattr(slave)
    door_end, caller_end = socket.socketpair()
    line = "fd:97" if ending == "no line" else f"fd:{door_end.fileno()}"
    proc = subprocess.Popen([str(DIALOGUE), line], stdin=slave, stdout=slave, stderr=slave,
                            pass_fds=[door_end.fileno()])
    STARTED.append(proc)
    door_end.close()
    screen = []
    reader = threading.Thread(target=drain, args=(master, screen), daemon=True)
    reader.start()
    if ending == "no line":
        expected = 6
    else:
        caller = Caller(caller_end.fileno())
        caller.expect(b"Your name: ")
        caller.send(b"Bob\r")
        caller.expect_prompt(b"Press a key: ", proc)
        assert raw_mode_seen(slave)
        caller_end.close()
        expected = 1
    assert proc.wait(timeout=WAIT) == expected
    assert termios.tcgetattr(slave) == before
    os.close(slave)
    reader.join(timeout=WAIT)
    os.close(master)
    caller_end.close()


def test_local_user_check_and_the_local_keyboard_in_utf8():
    master, slave = os.openpty()
    before = termios.tcgetattr(slave)
    read_end, write_end = os.pipe()
    os.close(write_end)  # nobody on the line: no carrier
    env = dict(os.environ, LANG="C.UTF-8", LC_ALL="", LC_CTYPE="")
    env.pop("QUILMAIL_LINE", None)
    proc = subprocess.Popen([str(DIALOGUE), f"fd:{read_end}", "5"], stdin=slave, stdout=slave,
                            stderr=slave, pass_fds=[read_end], env=env)
    STARTED.append(proc)
    os.close(read_end)
    sysop = Caller(master)
    sysop.expect(b"QuilMail Local User Check, press a key to verify...\x07\r\n")
    sysop.send(b"k")
    sysop.expect(b"Your name: ")
    sysop.send("Jos\u00e9X\x7f\r".encode())  # DEL erases, as Backspace does
    sysop.expect("Hello, Jos\u00e9!".encode())
    sysop.send(b"\x1b[Ax")  # an arrow key is no key: the x is
    sysop.expect(b"Key 120\r\n")
    sysop.expect(b"Number: ")
    sysop.send(b"\x1b[D\x1bOB7\r")  # arrows leave nothing in the answer
    sysop.expect(b"7\r\nNumber 7\r\n")
    sysop.expect("Box \u2500\u2500\u2500 \u00e9t\u00e9".encode())
    sysop.expect(b"Thank you for using QuilMail v3.15")
    assert proc.wait(timeout=WAIT) == 0
    assert termios.tcgetattr(slave) == before
    os.close(slave)
    os.close(master)


@pytest.mark.parametrize("keys, code, ending", [
    (b"kBob\rx\r", 0, b"Thank you for using QuilMail v3.15\r\n"),
    (b"kBob\r", 1, b"Press a key: \r\nCritical error: 192\r\n"),  # the script ran out
])
def test_local_console_reads_keys_from_a_script(keys, code, ending):
    read_end, write_end = os.pipe()
    os.close(write_end)  # nobody on the line
    proc = start(f"fd:{read_end}", stdin=subprocess.PIPE, pass_fds=[read_end])
    os.close(read_end)
    proc.stdin.write(keys)
    proc.stdin.close()
    result, out = finish(proc)
    assert result == code
    assert b"Hello, Bob!\r\n" in out
    assert out.endswith(ending)


def test_local_user_check_without_a_key_times_out_after_three_seconds():
    read_end, write_end = os.pipe()
    os.close(write_end)
    started = time.monotonic()
    proc = start(f"fd:{read_end}", pass_fds=[read_end])
    os.close(read_end)
    code, out = finish_idle(proc)
    assert code == 193
    assert time.monotonic() - started >= 3
    assert out == (b"QuilMail Local User Check, press a key to verify...\x07\r\n"
                   b"\r\n\r\n\x07 Time Out! \x07\r")


# ---- The door's start-up ----

QUILMAIL = DIALOGUE.parent / "quilmail"
QUILBOARD = DIALOGUE.parent / "quilboard"
QUILCOMP = DIALOGUE.parent / "quilcomp"
# The keys of a whole local search: N to the broadcast question, then N and
# ENTER for the dialogue after the search.
SEARCH_KEYS = b"NN\r"


def demo_board(tmp_path):
    """A compiled demo board, so that a search runs to its end."""
    subprocess.run([str(QUILBOARD), "init", str(tmp_path / "b"), "--demo"], check=True,
                   capture_output=True, timeout=WAIT)
    subprocess.run([str(QUILCOMP), "quil.cfg", "C"], cwd=tmp_path / "b", check=True,
                   capture_output=True, timeout=WAIT)


def door(tmp_path, args, line):
    demo_board(tmp_path)
    env = dict(os.environ, QUILMAIL_LINE=line)
    return subprocess.run([str(QUILMAIL), "quil.cfg", *args], cwd=tmp_path / "b", env=env,
                          input=SEARCH_KEYS, capture_output=True, timeout=WAIT)


def test_door_online_on_a_line_that_cannot_be_opened(tmp_path):
    r = door(tmp_path, [], "fd:97")
    assert r.returncode == 6
    assert r.stdout == (b"Error initialising the fossil.\r\n"
                        b"Check the comport in the CFG (0=COM1, 1=COM2 etc.\x07\r\n")


def test_door_local_search_opens_no_line(tmp_path):
    r = door(tmp_path, ["John", "Doe"], "fd:97")
    assert r.returncode == 0
    assert b"fossil" not in r.stdout


def test_door_whose_screen_has_gone_is_not_killed_by_sigpipe(tmp_path):
    demo_board(tmp_path)
    master, slave = os.openpty()
    os.write(master, SEARCH_KEYS)  # never read: the screen has gone before the first key
    before = termios.tcgetattr(slave)
    read_end, write_end = os.pipe()
    os.close(read_end)  # nobody reads the local screen any more
    proc = subprocess.Popen([str(QUILMAIL), "quil.cfg", "John", "Doe"], cwd=tmp_path / "b",
                            stdin=slave, stdout=write_end, stderr=subprocess.DEVNULL)
    STARTED.append(proc)
    os.close(write_end)
    # Not -SIGPIPE: the writes fail quietly, and the broadcast question's key
    # read finds the local console gone, a critical error (exit code 1).
    assert proc.wait(timeout=WAIT) == 1
    assert termios.tcgetattr(slave) == before
    os.close(slave)
    os.close(master)
