"""Whole offline-mail calls: quilmail CONFIG Q on a board made by quilboard,
the caller's line the slave of a pseudo-terminal (stdio), the caller's lrzsz
on its master. The door sends the found mail as a QWK packet, which the
caller's rz receives; then the caller's sz sends a reply packet, whose
replies the door saves, links and records for the tosser as replies typed in
the door. A transfer that the caller breaks off leaves every message file as
it was."""

import os
import pty
import random
import select
import shutil
import struct
import subprocess
import time
import tty
import zipfile

import pytest

from conftest import QUILMAIL, WAIT, Board, Serve, snapshot
from quilfiles import message
from test_offline_reader import Tmux, reader_home, reply_and_quit  # noqa: F401 (a fixture)


def rep_message(conference, reference, to, subject, lines, frm="JOHN SMITH"):
    """One message of a reply packet: its header block and its text blocks
    (lines ended by 0xE3, blank-padded), as offline readers write them."""
    text = b"".join(line.encode("cp437") + b"\xe3" for line in lines)
    text += b" " * (-len(text) % 128)
    blocks = 1 + len(text) // 128

    def field(s, width):
        return s.encode("cp437")[:width].ljust(width)

    header = (b" " + field(str(conference), 7) + b"01-03-27" + b"10:30" + field(to, 25) + field(frm, 25) +
              field(subject, 25) + b" " * 12 + field(str(reference), 8) + field(str(blocks), 6) + b"\xe1" +
              struct.pack("<HH", conference, 0) + b" ")
    assert len(header) == 128
    return header + text


def write_rep(path, bbsid, messages):
    """The reply packet: a ZIP holding BBSID.MSG, block 0 the board's id."""
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr(bbsid + ".MSG", bbsid.encode().ljust(128) + b"".join(messages))


def read_until(fd, got, text):
    """Reads fd, after what got holds, until text has come: (what came up to
    its end, what came after it)."""
    deadline = time.monotonic() + WAIT
    while text not in got:
        assert time.monotonic() < deadline, f"never got {text!r}: {got[-500:]!r}"
        ready, _, _ = select.select([fd], [], [], 0.1)
        if ready:
            got += os.read(fd, 65536)
    at = got.index(text) + len(text)
    return got[:at], got[at:]


class Line:
    """The door on the slave of a fresh pseudo-terminal (it is not the
    door's controlling terminal, so closing the master is a hang-up of the
    line, not a signal); the test reads and writes the master."""

    def __init__(self, board, *args):
        self.master, slave = pty.openpty()
        tty.setraw(slave)
        tty.setraw(self.master)
        self.door = subprocess.Popen([QUILMAIL, "quil.cfg", *args], stdin=slave, stdout=slave,
                                     stderr=subprocess.PIPE, cwd=board.root)
        os.close(slave)
        self.output = b""

    def until(self, text):
        """Reads until the door has sent text; what came up to its end."""
        seen, self.output = read_until(self.master, self.output, text)
        return seen

    def send(self, keys):
        os.write(self.master, keys)

    def caller(self, args, cwd):
        """The caller's lrzsz program on the master, as a terminal program runs it."""
        return subprocess.Popen(args, stdin=self.master, stdout=self.master, stderr=subprocess.DEVNULL, cwd=cwd)

    def packet_to_rz(self, cwd, broadcast=b"N"):
        """Answers whether the broadcast name's mail goes too, waits for sz's
        ZRQINIT, where the caller's rz takes over, and starts rz in cwd:
        (what the door sent after the question, rz)."""
        self.until(b"(y/N) ? ")
        self.send(broadcast)
        screen = self.until(b"\x18B00")
        return screen, self.caller(["rz", "-q", "-b"], cwd)

    def drain(self):
        """Reads what the door sends until it ends; its exit code."""
        deadline = time.monotonic() + WAIT
        while self.door.poll() is None:
            assert time.monotonic() < deadline, "the door did not end"
            ready, _, _ = select.select([self.master], [], [], 0.1)
            if ready:
                try:
                    self.output += os.read(self.master, 65536)
                except OSError:
                    break
        return self.door.wait(timeout=WAIT)

    def close(self):
        if self.master is not None:
            os.close(self.master)
            self.master = None
        if self.door.poll() is None:
            self.door.kill()
            self.door.wait()


def send_reply_packet(line, name, folder):
    """Answers yes to the reply packet, sends name from folder by ZMODEM and
    ends the call; the screen up to the door's closing prompt."""
    line.send(b"Y")
    line.until(b" Send QUIETBBS.REP by ZMODEM now...")
    sz = line.caller(["sz", "-q", name], folder)
    assert sz.wait(timeout=WAIT) == 0
    screen = line.until(b" Press <ENTER> to continue. . .")
    line.send(b"\r")
    assert line.drain() == 0
    return screen


def johns_board(root):
    """John Smith logged on with the privilege to write in Linux talk (96),
    QWK_BBSID QUIETBBS; mail for him in netmail and Linux talk, and a message
    to the broadcast name in Local chat."""
    board = Board(root)
    board.logon("John Smith", priv="WORTHY")
    board.set_key("QWK_BBSID QUIETBBS")
    board.set_key("QUILMAIL_TIMEOUT 20")
    board.post(0, "John Smith", frm="Sam Sysop", subject="Welcome", text=b"Hi John,\nwelcome to the board.\n",
               private=True)
    board.post(4, "John Smith", frm="Linus Tor", subject="Kernel build",
               text=b"\x01MSGID: 2:280/5 12345678\nJohn, the kernel builds fine now.\nSEEN-BY: 280/1 5\n")
    board.post(4, "John Smith", frm="Linus Tor", subject="Second one", text=b"Another line.\n")
    board.post(2, "All", frm="Sam Sysop", subject="Board news", text=b"The board moves on Friday.\n")
    board.set_key("REPLY_KLUDGES YES")
    return board


def header_words(data):
    """A message file's reply-to, attribute and next-reply words."""
    return struct.unpack_from("<HHH", data, 184)


def field(data, at, width):
    return data[at:at + width].split(b"\0")[0].decode("cp437")


def test_the_packet_arrives_its_mail_is_marked_and_the_replies_are_saved_linked_and_exported(tmp_path):
    board = johns_board(tmp_path / "b")
    board.compile()
    mail = board.root / "mail"
    before = snapshot(mail)
    caller = tmp_path / "caller"
    caller.mkdir()
    write_rep(caller / "quietbbs.rep", "QUIETBBS", [
        rep_message(4, 1, "LINUS TOR", "Kernel build", ["Thanks, it works here too.", "", "John"]),
        rep_message(0, 1, "SAM SYSOP", "Welcome", ["To: Mary Jones", "", "Mary, look at this board."]),
        rep_message(99, 1, "SAM SYSOP", "Lost", ["Nowhere to go."]),
    ])

    line = Line(board, "Q")
    try:
        screen, rz = line.packet_to_rz(caller, broadcast=b"Y")  # the broadcast name's mail too
        assert b"Sending QUIETBBS.QWK, 4 messages, by ZMODEM..." in screen
        assert rz.wait(timeout=WAIT) == 0
        screen = line.until(b"Do you want to send a reply packet (y/N) ? ")
        assert b" QUIETBBS.QWK was sent whole: its mail is marked received." in screen
        screen = send_reply_packet(line, "quietbbs.rep", caller)
    finally:
        line.close()
    text = screen.decode("cp437")
    assert " Reply 3 refused: conference 99 is no area of this board." in text
    assert " Saving your message in Area:   (4), Linux talk" in text
    assert " 2 replies saved." in text

    # The packet, as the caller's rz wrote it.
    with zipfile.ZipFile(caller / "QUIETBBS.QWK") as z:
        assert sorted(z.namelist()) == ["000.NDX", "002.NDX", "004.NDX", "CONTROL.DAT", "MESSAGES.DAT",
                                        "PERSONAL.NDX"]
        control = z.read("CONTROL.DAT").decode("cp437").split("\r\n")
        assert control[4] == "0,QUIETBBS" and control[6] == "JOHN SMITH"
        assert len(z.read("MESSAGES.DAT")) == 128 * 9  # block 0 and four messages of two blocks

    after = snapshot(mail)
    # Marked received: John's three, and nothing else of theirs changed; the
    # broadcast message stays as it was.
    for name in ("netmail/1.msg", "linux/1.msg", "linux/2.msg"):
        old, new = before[name], after[name]
        assert header_words(new)[1] == header_words(old)[1] | 0x0004
        assert new[:184] == old[:184] and new[190:] == old[190:]
    assert after["local/1.msg"] == before["local/1.msg"]
    assert sorted(set(after) - set(before)) == ["linux/3.msg", "netmail/2.msg"]

    # The replies, linked both ways, with the caller as author whatever the
    # packet says, and the addressee the packet names.
    linux = after["linux/3.msg"]
    assert (field(linux, 0, 36), field(linux, 36, 36), field(linux, 72, 72)) == \
        ("John Smith", "Linus Tor", "Re: Kernel build")
    assert header_words(linux)[0] == 1 and header_words(after["linux/1.msg"])[2] == 3
    body = linux[190:].split(b"\0")[0]
    assert b"\x01REPLY: 2:280/5 12345678\r" in body
    assert body.index(b"\x01MSGID: ") == 0
    assert b"Thanks, it works here too.\r\n\r\nJohn\r\n\r\n \r\n--- QuilMail v3.15\r\n * Origin: " in body
    net = after["netmail/2.msg"]
    assert (field(net, 0, 36), field(net, 36, 36), field(net, 72, 72)) == ("John Smith", "Mary Jones", "Re: Welcome")
    assert header_words(net)[0] == 1 and header_words(net)[1] & 0x0001  # private as the message answered
    assert header_words(after["netmail/1.msg"])[2] == 2
    assert b"Mary, look at this board.\r\n" in net and b"To: Mary" not in net

    assert board.file("opus/ECHOTOSS.LOG").read_bytes() == b"LINUX_TALK\r\n"
    assert board.call_log() == [
        "OQuilMail v3.15 Offline mail: John Smith",
        "QJohn Smith got QUIETBBS.QWK: 4 messages",
        "RJohn Smith replied on a message from Linus Tor",
        "RJohn Smith replied on a message from Sam Sysop",
        "PJohn Smith sent QUIETBBS.REP: 2 saved, 1 refused",
    ]
    assert not (board.root / "quilmail" / "QUILWORK").exists()


def test_a_transfer_the_caller_breaks_off_changes_no_message_file(tmp_path):
    board = johns_board(tmp_path / "b")
    # Mail too big to arrive before the caller's rz is gone: text that does
    # not pack small.
    rnd = random.Random(5)
    for n in range(3, 7):
        lines = ("".join(rnd.choice("abcdefghijklmnopqrstuvwxyz ABCDEFGHIJ0123456789") for _ in range(70))
                 for _ in range(12000))
        (board.root / "mail" / "netmail" / ("%d.msg" % n)).write_bytes(
            message("John Smith", "Mary Jones", "Big %d" % n, text="\r".join(lines).encode() + b"\r"))
    board.compile()
    before = snapshot(board.root / "mail")
    caller = tmp_path / "caller"
    caller.mkdir()

    line = Line(board, "q")
    try:
        _, rz = line.packet_to_rz(caller)
        partial = caller / "QUIETBBS.QWK"
        deadline = time.monotonic() + WAIT
        while not (partial.exists() and partial.stat().st_size > 0):
            assert time.monotonic() < deadline and rz.poll() is None, "nothing arrived"
            time.sleep(0.01)
        rz.kill()
        rz.wait(timeout=WAIT)
        os.close(line.master)  # the caller hangs up
        line.master = None
        code = line.door.wait(timeout=WAIT)
    finally:
        line.close()
    assert code == 192  # the line was gone when the door went on
    assert snapshot(board.root / "mail") == before
    assert board.call_log() == [
        "OQuilMail v3.15 Offline mail: John Smith",
        "QJohn Smith did not get QUIETBBS.QWK: cut",
    ]
    assert not (board.root / "quilmail" / "QUILWORK").exists()


def test_over_a_socket_a_telnet_callers_terminal_takes_the_packet(tmp_path):
    """The board's menu item as quilboard serve runs a door: a script that
    runs quilmail quil.cfg Q on the connection. The caller's telnet client
    sits in a terminal (a pseudo-terminal here), and rz on that terminal, as
    a terminal program's ZMODEM does; the line stays in telnet, binary for
    the transfer."""
    board = johns_board(tmp_path / "b")
    board.compile()
    before = snapshot(board.root / "mail")
    menu_item = tmp_path / "offline.sh"
    menu_item.write_text('#!/bin/sh\nexec %s "$1" Q\n' % QUILMAIL)
    menu_item.chmod(0o755)
    caller = tmp_path / "caller"
    caller.mkdir()
    serve = Serve(board.root, "John Smith", "--priv", "96", "--once", "--door", menu_item)
    master, slave = pty.openpty()
    tty.setraw(master)
    client = subprocess.Popen(["telnet", "-8", "-E", "127.0.0.1", str(serve.port)], stdin=slave, stdout=slave,
                              stderr=subprocess.DEVNULL, start_new_session=True)
    seen = b""

    def until(text):
        nonlocal seen
        got, seen = read_until(master, seen, text)
        return got

    try:
        until(b"(y/N) ? ")
        os.write(master, b"N")
        until(b"\x18B00")
        rz = subprocess.Popen(["rz", "-q", "-b", "-e"], stdin=master, stdout=master, stderr=subprocess.DEVNULL,
                              cwd=caller)
        assert rz.wait(timeout=WAIT) == 0
        assert b" QUIETBBS.QWK was sent whole: its mail is marked received." in \
            until(b"Do you want to send a reply packet (y/N) ? ")
        os.write(master, b"\r")
        until(b"Thank you for using QuilMail v3.15")
        assert serve.proc.wait(timeout=WAIT) == 0
    finally:
        for p in (client,):
            if p.poll() is None:
                p.kill()
            p.wait(timeout=WAIT)
        serve.stop()
        os.close(master)
        os.close(slave)
    with zipfile.ZipFile(caller / "QUIETBBS.QWK") as z:
        assert len(z.read("MESSAGES.DAT")) == 128 * 7  # block 0 and John's three messages
    after = snapshot(board.root / "mail")
    assert sorted(name for name in after if after[name] != before[name]) == \
        ["linux/1.msg", "linux/2.msg", "netmail/1.msg"]
    assert board.call_log()[-1] == "QJohn Smith got QUIETBBS.QWK: 3 messages"


@pytest.mark.skipif(shutil.which("mm") is None or shutil.which("tmux") is None,
                    reason="MultiMail (mm) and tmux are needed")
def test_multimail_reads_the_packet_the_door_sent_and_its_reply_is_saved(tmp_path, reader_home):
    """The whole round: the door's packet received by the caller's rz,
    opened in MultiMail, a reply written there, and MultiMail's reply packet
    sent back by the caller's sz and saved by the door."""
    board = johns_board(tmp_path / "b")
    board.set_key("QUILMAIL_TIMEOUT 300")  # the caller reads and writes meanwhile
    board.compile()
    down = tmp_path / "down"
    down.mkdir()
    line = Line(board, "Q")
    try:
        _, rz = line.packet_to_rz(down)
        assert rz.wait(timeout=WAIT) == 0
        line.until(b"Do you want to send a reply packet (y/N) ? ")

        mm = Tmux("quil-offline-call", f"mm {down / 'QUIETBBS.QWK'}", {"HOME": reader_home, "TERM": "xterm"})
        try:
            areas = mm.wait_for("Active Areas")
            assert "PERS  Letters addressed to you                              3       3" in areas
            mm.keys("Down", "Down", "Enter")
            letters = mm.wait_for("Linux talk, by subject")
            assert "Linus Tor        John Smith      Kernel build" in letters
            mm.keys("Enter")
            letter = mm.wait_for("Subj: Kernel build")
            assert "John, the kernel builds fine now." in letter and "SEEN-BY" not in letter
            up = reply_and_quit(mm, "Linux talk", reader_home)
        finally:
            mm.close()
        [rep] = list(up.iterdir())
        assert rep.name.upper() == "QUIETBBS.REP"

        screen = send_reply_packet(line, rep.name, up)
    finally:
        line.close()
    assert b" 1 reply saved." in screen
    reply = (board.root / "mail" / "linux" / "3.msg").read_bytes()
    assert (field(reply, 0, 36), field(reply, 36, 36), field(reply, 72, 72)) == \
        ("John Smith", "Linus Tor", "Re: Kernel build")
    assert header_words(reply)[0] == 1
    assert header_words((board.root / "mail" / "linux" / "1.msg").read_bytes())[2] == 3
    body = reply[190:].split(b"\0")[0]
    assert b"Ten is fine.\r\nSee you.\r\n" in body and b"John, the kernel builds fine now." in body
    assert board.file("opus/ECHOTOSS.LOG").read_bytes() == b"LINUX_TALK\r\n"
    assert board.call_log()[-2:] == ["RJohn Smith replied on a message from Linus Tor",
                                     "PJohn Smith sent QUIETBBS.REP: 1 saved, 0 refused"]
