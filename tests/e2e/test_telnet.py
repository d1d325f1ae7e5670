"""Calls with Debian's telnet client: quilboard serve takes the call on a
loopback port, logs the caller on and runs the door on the connection; the
client runs in a pseudo-terminal driven by pexpect and its screen is
rendered by pyte. A whole call from logon to goodbye, the same call from a
UTF-8 terminal with CALLER_CHARSET UTF8, a caller who drops the
connection in the editor, after whom the board takes the next call, and a
call handed over as inetd and systemd do, the connection as the door's
standard input and output."""

import calendar
import os
import signal
import socket
import struct
import subprocess
import time
import types

import pexpect
import pytest

from conftest import BIN, QUILBOARD, Serve
from fixedclock import clock_env
from test_call import NOW, POSTED, Terminal, header, johns_board
from test_console_lines import wait_for_input_wait

WAIT = 20  # seconds: far beyond what any step takes
RULE = "\u2500" * 79

# The message answered: kludge and SEEN-BY lines, and an accented letter
# (stored in code page 437 by quilboard post).
KERNEL_TEXT = ("\x01MSGID: 2:280/5 12345678\n"
               "John, the kernel builds fine now.\n"
               "Caf\u00e9 at ten?\n"
               "SEEN-BY: 280/1 5\n").encode()


def reply_text(line):
    """The reply of the whole calls: the line typed and the two lines quoted."""
    return (line + b"\r\n\r\n > John, the kernel builds fine now.\r\n > Caf\x82 at ten?\r\n\r\n\r\n \r\n"
            b"--- QuilMail v3.15\r\n * Origin: QuilBoard, a board for QuilMail (2:280/1)\r\n\x00")


@pytest.fixture
def board(tmp_path):
    b = johns_board(tmp_path / "b")
    b.post(4, "John Smith", frm="Linus Tor", subject="Kernel build", text=KERNEL_TEXT)
    b.post(2, "All", frm="Sam Sysop", subject="Board news", text=b"The board moves on Friday.\n")
    b.file("quilmail/QUIL_YES.GBS").write_bytes(b"\x1b[1;33mYou have mail!\r\nRead it now (Y/n) ?\r\n")
    b.compile()
    return b


def serve_on(board, *options, env=None):
    """quilboard serve on a free loopback port, taking John Smith's calls,
    under the fixed clock with env beside this process's variables."""
    return Serve(board.root, "John Smith", *options, env=clock_env("@" + NOW, dict(os.environ, **(env or {}))))


class Telnet(Terminal):
    """Debian's telnet client on a 80 x 25 pseudo-terminal, calling serve;
    what it shows is rendered in code page 437 or UTF-8. end waits until the
    board has closed the connection."""

    def __init__(self, serve, encoding="cp437"):
        super().__init__(pexpect.spawn("telnet", ["127.0.0.1", str(serve.port)], dimensions=(25, 80), timeout=WAIT),
                         encoding)

    def drop(self):
        """The caller's end goes away at once, as a dropped connection does."""
        self.child.kill(signal.SIGKILL)
        self.child.close(force=True)


@pytest.fixture
def serves():
    started = []
    yield started
    for serve in started:
        serve.stop()


def read_and_reply(call, typed="Thanks, it builds here too."):
    """The call from the welcome screen to the saved reply: broadcast mail
    too, the list, the message read, a reply of the line typed and two
    quoted lines, saved."""
    call.until("(y/N) ? ")
    assert "In addition to scanning for mail addressed to yourself, would you" in call.rows()
    call.type("Y", "(Y/n) ?\r\n")
    assert call.rows()[-3:] == ["                      Please wait.... Searching..", "You have mail!",
                                "Read it now (Y/n) ?"]
    call.type("\r", "Press <ENTER> to continue. . .")
    assert call.rows() == [" QuilMail v3.15 Message List (rbml)", "",
                           "Area:   (4), Linux Talk", "Msg. Nr.(s): 1", "",
                           "Area:   (2), Local Chat", "Msg. Nr.(s): 1", "",
                           " Press <ENTER> to continue. . ."]
    call.type("\r", "<Q>uit")
    assert call.rows()[:5] == [" Message : 1 of 2  Area :   (4), Linux Talk", " By : Linus Tor",
                               " To : John Smith", " Re : Kernel build", " Dt : " + POSTED]
    call.type("R", "<N>ext Message ")
    assert call.rows()[6:] == [RULE, "John, the kernel builds fine now.", "Caf\u00e9 at ten?", "",
                               " <R>eply to this message <N>ext Message"]
    call.type("R", "> ")
    call.type(typed + "\r", "> ")
    call.type("\r", "<H>elp")
    call.type("+", "<Q> to quit")
    assert call.rows()[:6] == ["(Quote Message)", RULE, " 1>",
                               " 2> In a message of <" + POSTED + ">, Linus Tor writes :", " 3>",
                               " 4>  > John, the kernel builds fine now."]
    assert call.rows()[6] == " 5>  > Caf\u00e9 at ten?"
    call.type("+", "<ENTER> = 2 : ")
    call.type("4\r", "<ENTER> = 4 : ")
    call.type("5\r", "<H>elp")
    call.type("S", "<Q>uit")
    # The reader goes on to the broadcast message; Q says goodbye.
    assert call.rows()[:4] == [" Message : 2 of 2  Area :   (2), Local Chat", " By : Sam Sysop",
                               " To : " + "All".ljust(25) + "  (Last Message)", " Re : Board news"]
    call.type("Q", "QuilMail v3.15")
    call.end()
    assert call.rows()[-2:] == ["Thank you for using QuilMail v3.15", "Connection closed by foreign host."]


REPLY_HEADER = header("John Smith", "Linus Tor", "Re: Kernel build", POSTED, reply_to=1, attribute=0x0100,
                      times_read=1, cost=1)


def test_a_telnet_call_from_logon_to_goodbye(board, serves):
    serve = serve_on(board, "--once")
    serves.append(serve)
    call = Telnet(serve)
    read_and_reply(call)
    assert serve.proc.wait(timeout=WAIT) == 0
    log = serve.text()
    assert log.startswith(b"Waiting for callers on 127.0.0.1 port %d " % serve.port)
    assert b"\nJohn Smith is logged on (privilege 80, ANSI)\n" in log
    assert log.endswith(b"The door ended with exit code 0\n")
    # What the caller got is code page 437: the rule lines as byte 0xC4.
    assert b"\xc4" * 79 in call.output and b"\xe2\x94\x80" not in call.output

    assert board.file("mail/linux/2.msg").read_bytes() == REPLY_HEADER + reply_text(b"Thanks, it builds here too.")
    answered = board.file("mail/linux/1.msg").read_bytes()
    assert struct.unpack_from("<HHH", answered, 184) == (0, 0x0004, 2)  # received, its reply is 2
    assert board.file("opus/ECHOTOSS.LOG").read_bytes() == b"LINUX_TALK\r\n"
    assert board.call_log() == ["OQuilMail v3.15 Online search: John Smith", "+John Smith read mail",
                                "RJohn Smith replied on a message from Linus Tor"]


def test_a_utf8_caller_sees_box_drawing_and_the_files_keep_code_page_437(board, serves):
    board.set_key("CALLER_CHARSET CP437")
    board.set_key("REPLY_KLUDGES YES")
    # The node's environment asks for UTF-8 over the configuration's CP437.
    serve = serve_on(board, "--once", env={"CALLER_CHARSET": "UTF8"})
    serves.append(serve)
    call = Telnet(serve, encoding="utf-8")
    # The caller's UTF-8 letters are read as the letters of code page 437
    # and typed as such; the euro sign, which that code page lacks, is
    # stored as its transliteration in a reply of code page 437.
    read_and_reply(call, typed="Danke sch\u00f6n, Stra\u00dfe, Espa\u00f1a, 5 \u20ac.")
    assert serve.proc.wait(timeout=WAIT) == 0
    assert serve.text().endswith(b"The door ended with exit code 0\n")
    assert RULE.encode() in call.output
    assert "Caf\u00e9 at ten?".encode() in call.output
    assert b"\xc4" * 79 not in call.output
    # The reply file is code page 437, as the message answered is, and
    # carries its MSGID (the board's first serial: the seconds of the save),
    # the REPLY of the MSGID answered and, as its text holds letters beyond
    # ASCII, the name of its character set.
    serial = calendar.timegm(time.strptime(NOW, "%Y-%m-%d %H:%M:%S"))
    kludges = b"\x01MSGID: 2:280/1 %08x\r\n\x01REPLY: 2:280/5 12345678\r\n\x01CHRS: CP437 2\r\n" % serial
    assert board.file("mail/linux/2.msg").read_bytes() == REPLY_HEADER + kludges + reply_text(b"Danke sch\x94n, Stra\xe1e, Espa\xa4a, 5 EUR.")
    assert board.file("quilmail/QUILMSID.DAT").read_bytes() == serial.to_bytes(4, "little")


def folder_bytes(folder):
    """The files of folder (not its folders) by name."""
    return {p.name: p.read_bytes() for p in sorted(folder.iterdir()) if p.is_file()}


def test_a_caller_who_drops_in_the_editor_leaves_nothing_half_done(board, serves):
    serve = serve_on(board)
    serves.append(serve)
    index = folder_bytes(board.file("quilmail"))
    call = Telnet(serve)
    call.until("(y/N) ? ")
    call.type("\r", "(Y/n) ?\r\n")
    call.type("\r", "Press <ENTER> to continue. . .")
    found = board.file("quilmail/NODE1/QUILFND.DAT").read_bytes()  # serve's call is on node 1
    call.type("\r", "<Q>uit")
    call.type("R", "<R>eply to this message")
    call.type("R", "> ")
    mail = folder_bytes(board.file("mail/linux"))
    call.type("Half a li", "Half a li")
    # The door waits for the next key when the caller goes.
    wait_for_input_wait(types.SimpleNamespace(pid=serve.door_pid()))
    call.drop()

    # The door ends at once at the key prompt: carrier lost, exit code 1.
    serve.until(rb"The door ended with exit code \d+\n")
    assert serve.text().endswith(b"\r\nCritical error: 192\r\nNode 1: The door ended with exit code 1\n")
    assert folder_bytes(board.file("mail/linux")) == mail  # no reply, no temporary file
    node = folder_bytes(board.file("quilmail/NODE1"))
    assert node.pop("QUILFND.DAT") == found
    assert b" > John, the kernel builds fine now.\r\n" in node.pop("QUILQUOT.CSA")  # the reply's quote file
    assert node == {}
    assert folder_bytes(board.file("quilmail")) == index  # area table and mail index as compiled
    assert not board.file("opus/ECHOTOSS.LOG").exists()
    assert board.call_log() == ["OQuilMail v3.15 Online search: John Smith", "+John Smith read mail"]

    # The board takes the next caller, who asks for the broadcast mail (the
    # message read is received now) and leaves at the mail-found screen.
    call = Telnet(serve)
    call.until("(y/N) ? ")
    call.type("Y", "(Y/n) ?\r\n")
    call.type("N", "QuilMail v3.15")
    call.end()
    serve.until(rb"The door ended with exit code \d+\n", count=2)
    assert serve.text().endswith(b"The door ended with exit code 0\n")
    assert serve.text().count(b"John Smith is logged on") == 2


def test_a_call_handed_over_as_inetd_does_it(board):
    """The README's call script: the logon, then the door with the accepted
    connection as standard input and output (QUILMAIL_LINE=stdio)."""
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    listener.settimeout(WAIT)
    call = Telnet(types.SimpleNamespace(port=listener.getsockname()[1]))
    connection, _ = listener.accept()
    listener.close()
    script = (f'{QUILBOARD} logon . "Mary Jones" --priv NORMAL >/dev/null; '
              f'QUILMAIL_LINE=stdio exec {BIN / "quilmail"} quil.cfg')
    environment = clock_env("@" + NOW)
    environment.pop("QUILMAIL_LINE", None)
    door = subprocess.Popen(["sh", "-c", script], cwd=board.root, stdin=connection,
                            stdout=connection, stderr=subprocess.PIPE, env=environment)
    connection.close()
    try:
        call.until("(y/N) ? ")
        call.type("\r", "Press <ENTER> to continue. . .")
        assert call.rows()[-4:] == ["Sorry, no mail for you this time...", "", "", "Press <ENTER> to continue. . ."]
        call.type("\r", "QuilMail v3.15")
        call.end()
        assert door.wait(timeout=WAIT) == 0
    finally:
        door.kill()
    assert door.stderr.read() == b""
    assert call.rows()[-2:] == ["Thank you for using QuilMail v3.15", "Connection closed by foreign host."]
    assert board.call_log()[-2:] == ["OQuilMail v3.15 Online search: Mary Jones", "NMary Jones has no mail"]
