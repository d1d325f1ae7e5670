"""A QWK packet built by the door's packet writer (tests/qwk_tool pack),
opened in MultiMail, Debian's offline reader, driven in tmux: the areas and
the personal mail as the reader lists them, a message with its whole
subject and without its kludge and SEEN-BY lines; then a reply written in
MultiMail (its editor a script) and the reply packet it makes, read back by
the door's reply reader (tests/qwk_tool replies)."""

import os
import shutil
import subprocess
import tempfile
import time
from pathlib import Path

import pytest

from conftest import BIN, WAIT
from quilfiles import message

QWK_TOOL = str(BIN / "qwk_tool")

pytestmark = pytest.mark.skipif(shutil.which("mm") is None or shutil.which("tmux") is None,
                                reason="MultiMail (mm) and tmux are needed")


class Tmux:
    """command in a detached tmux session, 80 by 25, on a tmux server of its
    own: a server shared with other tests (or other test runs) exits when
    its last session ends, which can take a session just made with it."""

    def __init__(self, name, command, env):
        self.socket = Path(tempfile.gettempdir()) / ("%s-%d.tmux" % (name, os.getpid()))
        self.tmux = ["tmux", "-S", str(self.socket)]
        self.name = name
        subprocess.run([*self.tmux, "kill-server"], capture_output=True)
        subprocess.run([*self.tmux, "new-session", "-d", "-s", name, "-x", "80", "-y", "25",
                        "env " + " ".join(f"{k}={v}" for k, v in env.items()) + " " + command + "; sleep 60"],
                       check=True)

    def screen(self):
        return subprocess.run([*self.tmux, "capture-pane", "-p", "-t", self.name], capture_output=True,
                              text=True).stdout

    def wait_for(self, text):
        deadline = time.time() + WAIT
        while time.time() < deadline:
            screen = self.screen()
            if text in screen:
                return screen
            time.sleep(0.1)
        raise AssertionError(f"{text!r} never showed; the screen:\n{self.screen()}")

    def keys(self, *keys):
        subprocess.run([*self.tmux, "send-keys", "-t", self.name, *keys], check=True)

    def close(self):
        subprocess.run([*self.tmux, "kill-server"], capture_output=True)
        self.socket.unlink(missing_ok=True)


def reply_and_quit(mm, area, home):
    """In MultiMail on a letter of area: a reply in that area, not private,
    written by the editor; then the letter list, the area list and the
    reader quit, which makes the reply packet. Waits for it in MultiMail's
    up folder under home; returns that folder."""
    mm.keys("r")
    mm.wait_for("Reply goes to area")
    mm.keys("Enter")
    mm.wait_for("From: JOHN SMITH")
    mm.keys("Enter")
    mm.wait_for("Make letter private?")
    mm.keys("Enter")
    mm.wait_for(area.ljust(49) + "F1 or ? - Help")
    time.sleep(2)  # the editor's run
    mm.keys("q")
    mm.wait_for(area + ", by subject")
    mm.keys("q")
    mm.wait_for("Letters written by you                                1")
    mm.keys("q")
    up = home / "mmail" / "up"
    deadline = time.time() + WAIT
    while time.time() < deadline and not any(up.iterdir()):
        time.sleep(0.1)
    return up


@pytest.fixture
def reader_home(tmp_path):
    """MultiMail's home with its configuration written by its first run, the
    caller's name set, no taglines, and an editor that puts two lines in
    front of the quoted text."""
    home = tmp_path / "home"
    home.mkdir()
    subprocess.run(["mm", "-h"], env={**os.environ, "HOME": str(home)}, stdin=subprocess.DEVNULL,
                   capture_output=True, timeout=WAIT)
    editor = tmp_path / "editor.sh"
    editor.write_text("#!/bin/sh\nsleep 1\n{ printf 'Ten is fine.\\nSee you.\\n'; cat \"$1\"; } > \"$1.new\"\n"
                      "mv \"$1.new\" \"$1\"\n")
    editor.chmod(0o755)
    rc = home / ".mmailrc"
    lines = []
    for line in rc.read_text().splitlines():
        key = line.split(":", 1)[0]
        if key == "editor":
            line = f"editor: {editor}"
        elif key == "UserName":
            line = "UserName: John Smith"
        elif key == "UseTaglines":
            line = "UseTaglines: No"
        lines.append(line)
    rc.write_text("\n".join(lines) + "\n")
    return home


def test_multimail_opens_the_packet_and_its_reply_packet_reads_back(tmp_path, reader_home):
    board = tmp_path / "board"
    (board / "AREA12").mkdir(parents=True)
    (board / "AREA3").mkdir()
    (board / "AREA12" / "5.MSG").write_bytes(message(
        "John Smith", "Mary Jones", "A subject longer than twenty-five characters",
        text=b"\x01MSGID: 1:2/3 1234abcd\rHello John,\r\rCoffee at ten?\rSEEN-BY: 1/2 3/4\r\x01PATH: 1/2\r"))
    (board / "AREA3" / "9.MSG").write_bytes(message("John Smith", "Sam Sysop", "Welcome",
                                                   text=b"Welcome to the board.\r"))
    packet = tmp_path / "QUIETBBS.QWK"
    subprocess.run([QWK_TOOL, "pack", packet, "QUIETBBS", "John Smith", board, "12:5:Fido Chat", "3:9:Netmail"],
                   check=True)

    mm = Tmux("quil-offline-reader", f"mm {packet}", {"HOME": reader_home, "TERM": "xterm"})
    try:
        areas = mm.wait_for("Active Areas")
        assert "PERS  Letters addressed to you                              2       2" in areas
        assert "12  Fido Chat                                             1       1" in areas
        assert "3  Netmail                                               1       1" in areas
        assert "Name: THE QUIET BOARD" in areas and "Sysop: SAM SYSOP" in areas

        # The reader starts on the personal mail; Fido Chat is next.
        mm.keys("Down", "Enter")
        letters = mm.wait_for("Fido Chat, by subject")
        assert "5  Mary Jones       John Smith      A subject longer than twe" in letters
        mm.keys("Enter")
        letter = mm.wait_for("Subj: A subject longer than twenty-five characters")
        assert "From: Mary Jones" in letter and "To: John Smith" in letter
        text = letter.split("Subj:", 1)[1]
        assert "Hello John," in text and "Coffee at ten?" in text
        assert "SEEN-BY" not in text and "MSGID" not in text and "PATH" not in text and "Subject:" not in text

        # A reply, in the same area, not private; the reply packet is made
        # when the reader quits.
        up = reply_and_quit(mm, "Fido Chat", reader_home)
    finally:
        mm.close()

    reps = list(up.iterdir())
    assert [p.name.upper() for p in reps] == ["QUIETBBS.REP"]
    out = subprocess.run([QWK_TOOL, "replies", reps[0], "QUIETBBS", board, "12", "3"], check=True,
                         capture_output=True, text=True).stdout.splitlines()
    assert out[0] == "reply C:\\AREA12\\5.MSG to= subject=A subject longer than twenty-five characters"
    assert out[1:3] == ["| Ten is fine.", "| See you."]
    assert "|  MJ> Coffee at ten?" in out
    assert not any(line.startswith(("refused", "packet")) for line in out)
