"""The caller's line flooded over a socket pair (telnet): noise, NUL bytes
and a sub-negotiation without end at a prompt and in the editor, megabytes
of text typed into the editor, and a caller who stops reading. The door
times out as it does for silence, in bounded memory, and saves nothing."""

import os
import socket
import subprocess
import threading
import time
from pathlib import Path

import pytest

import test_call
from conftest import snapshot
from test_console_lines import Caller
from test_faults import editor_board  # noqa: F401  (a fixture)

WAIT = 20


FLOODS = {
    "noise": b"x" * 65536,                        # keys that no prompt takes
    "NUL bytes": b"\0" * 65536,
    "a sub-negotiation without end": b"z" * 65536,  # after IAC SB TTYPE
}


def instrumented(program):
    """The sanitizer build, whose memory says nothing of the program's own."""
    return b"__asan_init" in Path(program).read_bytes()


def peak_memory_kb(pid):
    try:
        for line in Path("/proc/%d/status" % pid).read_text().splitlines():
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    except OSError:
        pass
    return 0


class TelnetEditor:
    """quilmail E on one end of a socket pair (telnet), the caller on the
    other, with a time-out of two seconds."""

    def __init__(self, root, send_buffer=None):
        with open(root / "quil.cfg", "a") as f:
            f.write("QUILMAIL_TIMEOUT 2\n")
        door_end, self.sock = socket.socketpair()
        if send_buffer:
            door_end.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, send_buffer)
            self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, send_buffer)
        self.proc = subprocess.Popen([test_call.QUILMAIL, "quil.cfg", "E"], cwd=root, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, pass_fds=[door_end.fileno()],
                                     env=dict(os.environ, QUILMAIL_LINE="fd:%d" % door_end.fileno()))
        door_end.close()
        self.caller = Caller(self.sock.fileno())

    def to_the_text(self):
        c = self.caller
        c.expect(b"(Y/n) ? ")
        c.send(b"y")
        c.expect(b"Enter subject of message : ")
        c.send(b"Hello\r")
        c.expect(b"(Y/n) ? ")
        c.send(b"n")
        c.expect(b"Is this ok (Y/n) ? ")
        c.send(b"\r")
        c.expect(b"> ")

    def flood(self, first, chunk, total=None, reading=True):
        """Sends first, then chunk after chunk (total bytes at most) until
        the door ends, reading what it sends when reading; returns the exit
        code, the bytes sent, and the door's peak memory in KB."""
        stop = threading.Event()
        if reading:
            def read():
                while not stop.is_set():
                    try:
                        if not self.sock.recv(65536):
                            return
                    except OSError:
                        return
            threading.Thread(target=read, daemon=True).start()
        self.sock.settimeout(0.2)
        deadline = time.monotonic() + WAIT
        sent, peak, data = 0, 0, first
        try:
            while self.proc.poll() is None and time.monotonic() < deadline:
                peak = max(peak, peak_memory_kb(self.proc.pid))
                if total is not None and sent >= total:
                    time.sleep(0.05)
                    continue
                try:
                    sent += self.sock.send(data)
                    data = chunk
                except socket.timeout:
                    pass
                except OSError:
                    break
            return self.proc.wait(timeout=WAIT), sent, peak
        finally:
            stop.set()
            if self.proc.poll() is None:
                self.proc.kill()
                self.proc.wait()
            self.sock.close()


@pytest.mark.parametrize("where", ["prompt", "editor"])
@pytest.mark.parametrize("flood", FLOODS)
def test_a_flood_that_holds_no_key_times_out_as_silence_in_bounded_memory(editor_board, where, flood):
    door = TelnetEditor(editor_board)
    if where == "prompt":
        door.caller.expect(b"(Y/n) ? ")
    else:
        door.to_the_text()
    first = b"\xff\xfa\x18" if flood.startswith("a sub") else b""
    code, sent, peak = door.flood(first, FLOODS[flood])
    assert code == 193           # two seconds after the prompt, while the flood went on
    assert sent > 65536
    if not instrumented(test_call.QUILMAIL):
        assert 0 < peak < 8192   # KB: the door holds at most 4 KB of input, whatever comes
    assert snapshot(editor_board / "mail" / "sysop") == {"1.msg": snapshot(editor_board / "mail" / "sysop")["1.msg"]}


def test_megabytes_of_text_in_the_editor_fill_it_and_then_time_out(editor_board):
    door = TelnetEditor(editor_board)
    door.to_the_text()
    code, sent, peak = door.flood(b"", (b"w" * 60 + b"\r") * 1024, total=4 << 20)
    assert code == 193
    assert sent >= 4 << 20
    if not instrumented(test_call.QUILMAIL):
        assert 0 < peak < 8192
    assert sorted(snapshot(editor_board / "mail" / "sysop")) == ["1.msg"]


def test_a_caller_who_stops_reading_ends_the_call_within_one_time_out_with_195(editor_board):
    door = TelnetEditor(editor_board, send_buffer=4096)
    door.caller.expect(b"(Y/n) ? ")
    door.caller.send(b"y")
    door.caller.expect(b"Enter subject of message : ")
    # The caller types on and reads nothing: the echo of the line read
    # fills the line, and the first echo that the line takes nothing of for
    # two seconds ends the call, instead of every echo that follows waiting
    # its own two seconds. (A write statement that was taken but does not
    # drain waits the five minutes of the drain, as ever.)
    code, sent, _ = door.flood(b"", b"v" * 64, reading=False)
    assert code == 195
    assert sorted(snapshot(editor_board / "mail" / "sysop")) == ["1.msg"]


