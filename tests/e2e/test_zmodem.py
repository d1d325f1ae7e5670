"""The door's ZMODEM relay (tests/zmodem_relay, which runs the door's own
sendByZmodem and receiveByZmodem on a line) against lrzsz's real rz and sz
at the caller's end: over a pseudo-terminal, where the door's line is the
slave and the caller's program sits on the master, and over a real socket
through the telnet client in binary mode. Each transfer is told whole, cut,
refused or timed out, and only a whole one leaves the whole file."""

import os
import pty
import shutil
import socket
import subprocess
import tty

import pytest

from conftest import BIN, WAIT

RELAY = str(BIN / "zmodem_relay")


def random_file(path, size, seed=7):
    data = bytes((i * 131 + seed * 17 + (i >> 8) * 7) & 0xFF for i in range(size))
    # Every byte value, and runs of the ones that telnet and ZMODEM treat
    # specially, so that no escaping can be skipped unseen.
    data += bytes(range(256)) * 4 + b"\xff\xff\r\n\r\x00\x18\x18\x11\x13" * 50
    path.write_bytes(data)
    return data


class PtyCall:
    """The relay on the slave of a fresh pseudo-terminal (line "stdio"), the
    caller's program on its master; both raw."""

    def __init__(self, relay_args, caller_args, caller_cwd):
        self.master, slave = pty.openpty()
        tty.setraw(slave)
        tty.setraw(self.master)
        self.relay = subprocess.Popen([RELAY, "stdio", *map(str, relay_args)], stdin=slave, stdout=slave,
                                      stderr=subprocess.PIPE)
        self.caller = None
        if caller_args:
            self.caller = subprocess.Popen(caller_args, stdin=self.master, stdout=self.master,
                                           stderr=subprocess.PIPE, cwd=caller_cwd)
        os.close(slave)

    def end(self):
        """How the relay said the transfer ended, and its exit code."""
        try:
            code = self.relay.wait(timeout=WAIT)
            said = self.relay.stderr.read().decode().strip()
        finally:
            if self.caller is not None:
                if self.caller.poll() is None:
                    self.caller.kill()
                self.caller.wait(timeout=WAIT)
            if self.master is not None:
                os.close(self.master)
        return said, code


def test_a_packet_sent_by_the_door_arrives_whole_at_the_callers_rz(tmp_path):
    (tmp_path / "out").mkdir()
    (tmp_path / "in").mkdir()
    data = random_file(tmp_path / "out" / "QUIETBBS.QWK", 300_000)
    call = PtyCall(["send", tmp_path / "out" / "QUIETBBS.QWK", 20], ["rz", "-q", "-b"], tmp_path / "in")
    assert call.end() == ("whole", 0)
    assert (tmp_path / "in" / "QUIETBBS.QWK").read_bytes() == data


def test_a_reply_packet_sent_by_the_callers_sz_arrives_whole_in_the_doors_folder(tmp_path):
    (tmp_path / "caller").mkdir()
    (tmp_path / "door").mkdir()
    data = random_file(tmp_path / "caller" / "QUIETBBS.REP", 50_000, seed=3)
    call = PtyCall(["receive", tmp_path / "door", 1_000_000, 20], ["sz", "-q", "QUIETBBS.REP"],
                   tmp_path / "caller")
    assert call.end() == ("whole", 0)
    assert sorted(os.listdir(tmp_path / "door")) == ["QUIETBBS.REP"]
    assert (tmp_path / "door" / "QUIETBBS.REP").read_bytes() == data


def test_a_caller_whose_rz_skips_the_file_refuses_it(tmp_path):
    (tmp_path / "out").mkdir()
    (tmp_path / "in").mkdir()
    random_file(tmp_path / "out" / "QUIETBBS.QWK", 20_000)
    (tmp_path / "in" / "QUIETBBS.QWK").write_bytes(b"an older packet")
    call = PtyCall(["send", tmp_path / "out" / "QUIETBBS.QWK", 20], ["rz", "-q", "-b", "-p"], tmp_path / "in")
    assert call.end() == ("refused", 1)
    assert (tmp_path / "in" / "QUIETBBS.QWK").read_bytes() == b"an older packet"


def test_a_caller_who_hangs_up_midway_cuts_the_transfer(tmp_path):
    (tmp_path / "out").mkdir()
    (tmp_path / "in").mkdir()
    random_file(tmp_path / "out" / "QUIETBBS.QWK", 3_000_000)
    call = PtyCall(["send", tmp_path / "out" / "QUIETBBS.QWK", 20], ["rz", "-q", "-b"], tmp_path / "in")
    # Once part of the file has arrived, the caller's end goes away.
    partial = tmp_path / "in" / "QUIETBBS.QWK"
    for _ in range(WAIT * 100):
        if partial.exists() and partial.stat().st_size > 0:
            break
        subprocess.run(["sleep", "0.01"])
    call.caller.kill()
    call.caller.wait(timeout=WAIT)
    os.close(call.master)
    call.master = None
    assert call.end() == ("cut", 1)


def test_no_caller_program_at_all_times_out(tmp_path):
    (tmp_path / "out").mkdir()
    random_file(tmp_path / "out" / "QUIETBBS.QWK", 1000)
    call = PtyCall(["send", tmp_path / "out" / "QUIETBBS.QWK", 2], None, None)
    assert call.end() == ("timed out", 1)


def test_a_reply_larger_than_the_limit_is_refused_and_so_are_path_names(tmp_path):
    (tmp_path / "caller").mkdir()
    (tmp_path / "door").mkdir()
    random_file(tmp_path / "caller" / "QUIETBBS.REP", 400_000)
    call = PtyCall(["receive", tmp_path / "door", 100_000, 20], ["sz", "-q", "QUIETBBS.REP"], tmp_path / "caller")
    assert call.end() == ("refused", 1)

    # sz sends the name with its folders; the door's rz writes nothing
    # outside its folder and makes no folder in it.
    shutil.rmtree(tmp_path / "door")
    (tmp_path / "door").mkdir()
    (tmp_path / "caller" / "sub").mkdir()
    random_file(tmp_path / "caller" / "sub" / "QUIETBBS.REP", 5000)
    before = sorted(str(p) for p in tmp_path.rglob("*"))
    call = PtyCall(["receive", tmp_path / "door", 100_000, 20], ["sz", "-q", "-f", "../caller/sub/QUIETBBS.REP"],
                   tmp_path / "caller")
    call.end()
    after = sorted(str(p) for p in tmp_path.rglob("*") if p.parent != tmp_path / "door")
    assert after == before
    assert all(p.is_file() and not p.is_symlink() for p in (tmp_path / "door").iterdir())


def test_over_a_socket_with_the_telnet_client_in_binary_mode(tmp_path):
    """The caller runs telnet in a terminal (the pseudo-terminal here) and
    rz on that terminal, as a terminal program's ZMODEM does; the door's line
    is the accepted socket, spoken to in telnet."""
    (tmp_path / "out").mkdir()
    (tmp_path / "in").mkdir()
    data = random_file(tmp_path / "out" / "QUIETBBS.QWK", 200_000)
    server = socket.socket()
    server.bind(("127.0.0.1", 0))
    server.listen(1)
    port = server.getsockname()[1]
    master, slave = pty.openpty()
    tty.setraw(master)
    client = subprocess.Popen(["telnet", "-8", "-E", "127.0.0.1", str(port)], stdin=slave, stdout=slave,
                              stderr=subprocess.DEVNULL, start_new_session=True)
    conn, _ = server.accept()
    relay = subprocess.Popen([RELAY, f"fd:{conn.fileno()}", "send", str(tmp_path / "out" / "QUIETBBS.QWK"), "20"],
                             pass_fds=[conn.fileno()], stderr=subprocess.PIPE)
    conn.close()
    server.close()
    caller = subprocess.Popen(["rz", "-q", "-b", "-e"], stdin=master, stdout=master, stderr=subprocess.PIPE,
                              cwd=tmp_path / "in")
    try:
        code = relay.wait(timeout=WAIT)
        said = relay.stderr.read().decode().strip()
        caller.wait(timeout=WAIT)
    finally:
        for p in (caller, client, relay):
            if p.poll() is None:
                p.kill()
            p.wait(timeout=WAIT)
        os.close(master)
        os.close(slave)
    assert (said, code) == ("whole", 0)
    assert (tmp_path / "in" / "QUIETBBS.QWK").read_bytes() == data
