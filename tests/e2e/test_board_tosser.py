"""A board made by quilboard next to a real tosser (crashmail): echomail
tossed into an area is numbered on by quilboard's next message file, and a
message that quilboard writes is exported by the tosser as it stands."""

import os
import shutil
import struct
import subprocess
import tempfile
from pathlib import Path

import pytest

BIN = Path(os.environ.get("QUIL_BIN", "build/bin"))
QUILBOARD = BIN / "quilboard"

pytestmark = pytest.mark.skipif(shutil.which("crashmail") is None, reason="crashmail is not installed")


def run(cmd, **kw):
    r = subprocess.run([str(c) for c in cmd], stdin=subprocess.DEVNULL, capture_output=True, timeout=20, **kw)
    assert r.returncode == 0, (cmd, r.stdout, r.stderr)
    return r


@pytest.fixture
def tosser():
    """A board, and a crashmail set-up whose echo area LINUX_TALK is the
    board's area 4, linked to the node 2:280/5. Crashmail cuts its paths at
    80 characters, so the set-up lives in a short folder of its own: pytest's
    tmp_path grows with the run count and the test's name."""
    tmp_path = Path(tempfile.mkdtemp(prefix="quil-", dir="/tmp"))
    try:
        yield tosser_setup(tmp_path)
    finally:
        shutil.rmtree(tmp_path, ignore_errors=True)


def tosser_setup(tmp_path):
    board = tmp_path / "board"
    run([QUILBOARD, "init", board])
    for d in ["inb", "outb", "tmp", "bad"]:
        (tmp_path / d).mkdir()
    prefs = tmp_path / "crashmail.prefs"
    prefs.write_text(f"""SYSOP "Sam Sysop"
LOGFILE "{tmp_path}/crashmail.log"
LOGLEVEL 6
DUPEFILE "{tmp_path}/dupes" 200
DUPEMODE IGNORE
INBOUND "{tmp_path}/inb"
OUTBOUND "{tmp_path}/outb"
TEMPDIR "{tmp_path}/tmp"
CREATEPKTDIR "{tmp_path}/tmp"
PACKETDIR "{tmp_path}/outb"
STATSFILE "{tmp_path}/stats"
DEFAULTZONE 2
AKA 2:280/1.0
DOMAIN "FidoNet"
NODE 2:280/5.0 "" ""
AREA "BAD" 2:280/1.0 MSG "{tmp_path}/bad"
AREA "NETMAIL" 2:280/1.0 MSG "{board}/mail/netmail"
AREA "LINUX_TALK" 2:280/1.0 MSG "{board}/mail/linux"
EXPORT 2:280/5.0
""")
    return tmp_path, board, prefs


def toss_echomail_to_john(tmp_path, prefs):
    """Peter at 2:280/5 writes to John Smith in LINUX_TALK; crashmail tosses
    the packet into the board."""
    text = tmp_path / "text.txt"
    text.write_text("John,\nWhich kernel do you run?\nPeter\n")
    run(["crashwrite", "DIR", tmp_path / "inb", "FROMNAME", "Peter van Dijk", "FROMADDR", "2:280/5",
         "TONAME", "John Smith", "TOADDR", "2:280/1", "SUBJECT", "Kernel question", "AREA", "LINUX_TALK",
         "TEXT", text, "ORIGIN", "Penguin Point", "PKTFROMADDR", "2:280/5", "PKTTOADDR", "2:280/1"])
    run(["crashmail", "SETTINGS", prefs, "TOSS"])


def test_tossed_mail_is_numbered_on(tosser):
    tmp_path, board, prefs = tosser
    toss_echomail_to_john(tmp_path, prefs)
    tossed = sorted(p.name for p in (board / "mail" / "linux").iterdir())
    assert tossed and all(n.endswith(".msg") for n in tossed)
    highest = max(int(n.split(".")[0]) for n in tossed)
    msg = (board / "mail" / "linux" / f"{highest}.msg").read_bytes()
    assert msg[36:36 + 11] == b"John Smith\0"

    r = run([QUILBOARD, "post", board, "4", "--from", "John Smith", "--to", "Peter van Dijk",
             "--subject", "Re: Kernel question"])
    assert r.stdout == f"{board}/mail/linux/{highest + 1}.msg\n".encode()


def test_a_local_message_is_exported_by_the_tosser(tosser):
    tmp_path, board, prefs = tosser
    text = tmp_path / "text.txt"
    text.write_text("Peter,\nThe stock one.\nJohn\n")
    # The tosser keeps 1.msg of an echo area as its high-water mark and
    # exports none from it, so the area gets a first message.
    run([QUILBOARD, "post", board, "4", "--from", "Peter van Dijk", "--to", "John Smith",
         "--subject", "Kernel question"])
    run([QUILBOARD, "post", board, "4", "--from", "John Smith", "--to", "Peter van Dijk",
         "--subject", "Re: Kernel question", "--text", text, "--local"])
    path = board / "mail" / "linux" / "2.msg"
    before = path.read_bytes()
    assert struct.unpack_from("<H", before, 186)[0] == 0x0100

    run(["crashmail", "SETTINGS", prefs, "SCAN"])
    packets = list((tmp_path / "outb").glob("*.pkt"))
    assert len(packets) == 1
    pkt = packets[0].read_bytes()
    # The exported message: names, subject, area line, the text's lines
    # and the tosser's SEEN-BY on a line of its own.
    assert b"Peter van Dijk\0John Smith\0Re: Kernel question\0AREA:LINUX_TALK\r" in pkt
    assert b"Peter,\r\nThe stock one.\r\nJohn\r\nSEEN-BY: 280/1 5\r" in pkt
    # The tosser marks the message sent in its header and leaves the text.
    after = path.read_bytes()
    assert struct.unpack_from("<H", after, 186)[0] == 0x0108
    assert after[190:] == before[190:]
