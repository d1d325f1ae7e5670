"""The door in editor mode ("quilmail CFG E"), as the board starts it for a
message to the SysOp: the built quilmail runs under faketime in a
pseudo-terminal that is the caller's line, on a board made by quilboard; the
caller answers the dialogues and types the text, and the test compares the
stored message byte for byte and the activity log's "W" line."""

import os
import struct

import pexpect
import pytest

from conftest import QUILMAIL, quilboard
from fixedclock import clock_env

FAKETIME = "1990-04-04 09:05:07"
WAIT = 20

NORMAL = b"\x1b[0;40;37m"
YELLOW = b"\x1b[0;40;1;33m"


@pytest.fixture
def board(tmp_path):
    b = tmp_path / "board"
    quilboard("init", b)
    quilboard("logon", b, "Mary Jones")
    # One message in the SysOp area already: the new one is number 2.
    text = tmp_path / "text.txt"
    text.write_bytes(b"Welcome to the board.\r\n")
    quilboard("post", b, 1, "--from", "Sam Sysop", "--to", "All", "--subject", "Welcome", "--text", text)
    return b


def start_editor(board, mode="E"):
    """quilmail in editor mode with the pseudo-terminal as the caller's line
    (QUILMAIL_LINE stdio in the board's configuration)."""
    return pexpect.spawn(str(QUILMAIL), ["quil.cfg", mode], cwd=str(board), timeout=WAIT,
                         env=clock_env(FAKETIME, dict(os.environ, TZ="UTC")))


def nul_field(text, width):
    b = text.encode("latin-1")
    return b + bytes(width - len(b))


def sysop_message(subject, attribute, lines):
    """The message file the door writes at FAKETIME: from the caller to the
    SysOp, no addresses, read once, cost 1, the text lines, the line of one
    blank, the tear and origin lines, CR LF and the closing NUL."""
    stamp = struct.pack("<HH", 0x1484, 0x48A3)  # 4 Apr 1990, 9:05:07 (seconds halved), date word first
    header = (nul_field("Mary Jones", 36) + nul_field("Sam Sysop", 36) + nul_field(subject, 72) +
              nul_field(" 4 Apr 90  9:05:07", 20) +
              struct.pack("<HHHHHH", 1, 0, 0, 1, 0, 0) + stamp + stamp + struct.pack("<HHH", 0, attribute, 0))
    assert len(header) == 190
    text = b"".join(line + b"\r\n" for line in lines)
    return (header + text + b" \r\n--- QuilMail v3.15\r\n"
            b" * Origin: QuilBoard, a board for QuilMail (2:280/1)\r\n\x00")


def sysop_files(board):
    return sorted(p.name for p in (board / "mail" / "sysop").iterdir())


@pytest.mark.parametrize("mode, private_key, attribute", [("E", b"n", 0x0100), ("e", b"\r", 0x0101)])
def test_editor_mode_writes_the_sysop_message(board, mode, private_key, attribute):
    door = start_editor(board, mode)
    door.expect_exact(YELLOW + b"Do you want to leave a message to the SysOp (Sam Sysop) (Y/n) ? ")
    door.send(b"y")
    door.expect_exact(b"Message Number   : 2.\r\n")
    door.expect_exact(b"By : Mary Jones.\r\n")
    door.expect_exact(b"Enter subject of message : ")
    door.send(b"Coffee at eight\r")
    door.expect_exact(b"Is this a private message (Y/n) ? ")
    door.send(private_key)
    door.expect_exact(b" Re : Coffee at eight\r\n")
    door.expect_exact(b"Msg Area: 1 (Messages to the SysOp), Msg Nr: 2")
    door.expect_exact(b"Is this ok (Y/n) ? ")
    door.send(b"\r")
    door.expect_exact(b"Enter your message, press <ENTER> on a blank line for the QuilEd Menu")
    door.expect_exact(b" 1" + NORMAL + b"> ")
    door.send(b"Hello Sam,\r")
    door.expect_exact(b" 2" + NORMAL + b"> ")
    # 58 characters and a word that the 65th character carries to line 3;
    # an arrow key in between leaves nothing in the text.
    door.send(b"x" * 58 + b" abc\x1b[Adefgh ij\r")
    door.expect_exact(b" 3" + NORMAL + b"> abcdef")
    door.expect_exact(b" 4" + NORMAL + b"> ")
    door.send(b"\r")
    door.expect_exact(b"<S>ave <H>elp ")
    door.send(b"s")
    door.expect_exact(b" Saving your message in Area: Messages to the SysOp\r\n")
    door.expect_exact(b"Thank you for using QuilMail v3.15\r\n")
    door.expect(pexpect.EOF)
    door.close()
    assert door.exitstatus == 0

    # quilboard names its files in lower case, and so does the door then.
    assert sysop_files(board) == ["1.msg", "2.msg"]
    stored = (board / "mail" / "sysop" / "2.msg").read_bytes()
    assert stored == sysop_message("Coffee at eight", attribute,
                                   [b"Hello Sam,", b"x" * 58, b"abcdefgh ij", b""])
    log = (board / "opus" / "QUILMAIL.LOG").read_bytes()
    assert log == b"W 04 Apr  9:05:07 QE: Mary Jones wrote a message to : Sam Sysop\r\n"
    assert not (board / "opus" / "ECHOTOSS.LOG").exists()


@pytest.mark.parametrize("keys", [
    b"n",                # no message to the SysOp
    b"y\ry",             # an empty subject, then Y to the abort question, then any key
])
def test_declined_or_aborted_message_writes_nothing(board, keys):
    door = start_editor(board)
    door.expect_exact(b"(Y/n) ? ")
    door.send(keys[:1])
    if len(keys) > 1:
        door.expect_exact(b"Enter subject of message : ")
        door.send(keys[1:])
        door.expect_exact(b"Message aborted.")
        door.expect_exact(b" Press <ENTER> to continue. . .")
        door.send(b"x")
    door.expect(pexpect.EOF)
    before_eof = door.before
    door.close()
    assert door.exitstatus == 0
    assert b"Thank you for using" not in before_eof
    assert sysop_files(board) == ["1.msg"]
    assert not (board / "opus" / "QUILMAIL.LOG").exists()


# A caller whose terminal speaks code page 437 types its bytes; one on a
# UTF-8 terminal types UTF-8. Either way the letters are stored as code page
# 437, DEL erases, the wrap counts each letter as one column, and the text
# names its character set.
@pytest.mark.parametrize("charset, encoding", [("CP437", "cp437"), ("UTF8", "utf-8")])
def test_accented_letters_are_stored_as_typed(board, charset, encoding):
    with open(board / "quil.cfg", "ab") as f:
        f.write(b"REPLY_KLUDGES YES\n")
    env = clock_env(FAKETIME, dict(os.environ, TZ="UTC", CALLER_CHARSET=charset))
    door = pexpect.spawn(str(QUILMAIL), ["quil.cfg", "E"], cwd=str(board), timeout=WAIT, env=env)
    door.expect_exact(b"(Y/n) ? ")
    door.send(b"y")
    door.expect_exact(b"Enter subject of message : ")
    door.send("Caf\u00e9 f\u00fcr zwei\r".encode(encoding))
    door.expect_exact(b"Is this a private message (Y/n) ? ")
    door.send(b"n")
    door.expect_exact(" Re : Caf\u00e9 f\u00fcr zwei\r\n".encode(encoding))
    door.expect_exact(b"Is this ok (Y/n) ? ")
    door.send(b"\r")
    door.expect_exact(b" 1" + NORMAL + b"> ")
    door.send("Danke sch\u00f6n, Strasse\x7f\x7f\x7f\u00dfe, Espa\u00f1a\r".encode(encoding))
    door.expect_exact(b" 2" + NORMAL + b"> ")
    door.send(("\u00e4" * 58 + " \u00f6\u00fc\u00dfdefgh ij\r").encode(encoding))
    door.expect_exact(b" 3" + NORMAL + b"> " + "\u00f6\u00fc\u00dfdef".encode(encoding))
    door.expect_exact(b" 4" + NORMAL + b"> ")
    door.send(b"\r")
    door.expect_exact(b"<S>ave <H>elp ")
    door.send(b"s")
    door.expect_exact(b"Thank you for using QuilMail v3.15\r\n")
    door.expect(pexpect.EOF)
    door.close()
    assert door.exitstatus == 0
    stored = (board / "mail" / "sysop" / "2.msg").read_bytes()
    assert stored == sysop_message("Caf\x82 f\x81r zwei", 0x0100, [
        b"\x01CHRS: CP437 2", b"Danke sch\x94n, Stra\xe1e, Espa\xa4a", b"\x84" * 58, b"\x94\x81\xe1defgh ij", b""])


def test_a_sysop_area_kept_as_a_jam_base_gets_the_message_as_its_next_number(tmp_path):
    from test_jam_peers import dump

    b = tmp_path / "board"
    quilboard("init", b)
    quilboard("logon", b, "Mary Jones")
    quilboard("area", b, 1, "--name", "Messages to the SysOp", "--folder", "C:\\MAIL\\SYSOPJAM", "--jam")
    text = tmp_path / "text.txt"
    text.write_bytes(b"Welcome to the board.\r\n")
    quilboard("post", b, 1, "--from", "Sam Sysop", "--to", "All", "--subject", "Welcome", "--text", text)
    door = start_editor(b)
    door.expect_exact(b"(Y/n) ? ")
    door.send(b"y")
    door.expect_exact(b"Message Number   : 2.\r\n")
    door.expect_exact(b"Enter subject of message : ")
    door.send(b"Coffee at eight\r")
    door.expect_exact(b"Is this a private message (Y/n) ? ")
    door.send(b"n")
    door.expect_exact(b"Msg Area: 1 (Messages to the SysOp), Msg Nr: 2")
    door.expect_exact(b"Is this ok (Y/n) ? ")
    door.send(b"\r")
    door.expect_exact(b" 1" + NORMAL + b"> ")
    door.send(b"Hello Sam,\r")
    door.expect_exact(b" 2" + NORMAL + b"> ")
    door.send(b"\r")
    door.expect_exact(b"<S>ave <H>elp ")
    door.send(b"s")
    door.expect_exact(b"Thank you for using QuilMail v3.15\r\n")
    door.expect(pexpect.EOF)
    door.close()
    assert door.exitstatus == 0

    head, (_, message) = dump(b / "mail" / "sysopjam")
    assert head == "1 active 2 modcounter 2"
    assert (message["number"], message["from"], message["to"], message["subject"]) == (
        2, b"Mary Jones", b"Sam Sysop", b"Coffee at eight")
    assert message["attribute"] == 0x00800001  # Local, TypeLocal
    assert message["text"] == (b"Hello Sam,\r\r \r--- QuilMail v3.15\r"
                               b" * Origin: QuilBoard, a board for QuilMail (2:280/1)\r")
    assert (b / "opus" / "QUILMAIL.LOG").read_bytes() == \
        b"W 04 Apr  9:05:07 QE: Mary Jones wrote a message to : Sam Sysop\r\n"
    assert sorted(p.name for p in (b / "mail").iterdir() if p.name.startswith("sysopjam")) == [
        "sysopjam.jdt", "sysopjam.jdx", "sysopjam.jhr", "sysopjam.jlr"]
