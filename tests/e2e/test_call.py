"""Whole calls from logon to goodbye: a board made by quilboard and compiled
by quilcomp, the logged-on caller's call over the door's caller line (stdio
in a pseudo-terminal) under a fixed clock, with the screens as a terminal
shows them and the files the call leaves on the board."""

import struct
import time

import pexpect
import pyte
import pytest

from conftest import QUILMAIL, Board, quilboard
from fixedclock import clock_env

WAIT = 20
NOW = "2026-12-23 10:00:00"
POSTED = "23 Dec 26 10:00:00"  # the message date text of NOW
RULE = "\u2500" * 79  # byte 0xC4 of code page 437, 79 times
# quilboard writes its files at NOW.
AT_NOW = clock_env("@" + NOW)
# The packed DOS date and time words of NOW.
STAMP = struct.pack("<HH", (46 << 9) | (12 << 5) | 23, 10 << 11)


def johns_board(root, ansi=True):
    """A board with John Smith logged on (on an ANSI terminal unless not
    ansi) that lets him delete messages; quilboard runs at NOW."""
    board = Board(root, env=AT_NOW)
    board.logon("John Smith", ansi=ansi)
    board.set_key("DELETE_MESSAGES YES")
    return board


class Terminal:
    """A program on a 80 x 25 pseudo-terminal (pexpect's child): what it
    sends is kept and rendered by pyte, read in encoding."""

    def __init__(self, child, encoding="cp437"):
        self.child = child
        self.encoding = encoding
        self.output = b""
        self.screen = pyte.Screen(80, 25)
        self.stream = pyte.Stream(self.screen)

    def _take(self, got):
        self.output += got
        self.stream.feed(got.decode(self.encoding))

    def until(self, text):
        """Reads until the terminal has been sent text."""
        self.child.expect_exact(text.encode(self.encoding))
        self._take(self.child.before + self.child.after)

    def type(self, keys, until):
        self.child.send(keys.encode(self.encoding))
        self.until(until)

    def rows(self):
        """The screen's rows without trailing blanks, and without the empty
        rows at its end."""
        rows = [row.rstrip() for row in self.screen.display]
        while rows and not rows[-1]:
            rows.pop()
        return rows

    def end(self):
        """Waits until the program has ended; returns its exit code."""
        self.child.expect(pexpect.EOF)
        self._take(self.child.before)
        self.child.close()
        return self.child.exitstatus


class Call(Terminal):
    """The door with the pseudo-terminal as the caller's line, under the
    fixed clock."""

    def __init__(self, board, *args):
        super().__init__(pexpect.spawn(QUILMAIL, ["quil.cfg", *args], cwd=str(board.root), dimensions=(25, 80),
                                       timeout=WAIT, env=clock_env("@" + NOW)))


def header(frm, to, subject, date, reply_to=0, attribute=0, next_reply=0, times_read=0, cost=0, stamp=None):
    """The 190-byte header of a stored message (nodes and nets 0)."""
    def field(s, width):
        b = s.encode("cp437")
        return b + bytes(width - len(b))
    stamp = stamp if stamp is not None else STAMP
    return (field(frm, 36) + field(to, 36) + field(subject, 72) + field(date, 20) +
            struct.pack("<HHHHHH", times_read, 0, 0, cost, 0, 0) + stamp + stamp +
            struct.pack("<HHH", reply_to, attribute, next_reply))


KERNEL_TEXT = (b"\x01MSGID: 2:280/5 12345678\n"
               b"John, the kernel builds fine now.\n"
               b"LT> did you try 6.1?\n"
               b"Yes I did.\n"
               b"SEEN-BY: 280/1 5\n")


@pytest.fixture
def board(tmp_path):
    b = johns_board(tmp_path / "b")
    b.post(0, "John Smith", frm="Sam Sysop", subject="Welcome", text=b"Hi John,\nwelcome to the board.\n",
           private=True)
    b.post(4, "John Smith", frm="Linus Tor", subject="Kernel build", text=KERNEL_TEXT)
    b.post(4, "John Smith", frm="Linus Tor", subject="Second one", text=b"Another line.\n")
    b.post(2, "All", frm="Sam Sysop", subject="Board news", text=b"The board moves on Friday.\n")
    b.file("quilmail/QUIL_YES.GBS").write_bytes(b"\x1b[1;33mYou have mail!\r\nRead it now (Y/n) ?\r\n")
    b.compile()
    return b


def option_bar(first=False, last=False, gone=False, owner=True):
    return ((" " * 8 if gone else " <R>ead ") +
            ("<N>ext            " if first else "       <P>revious " if last else "<N>ext <P>revious ") +
            ("" if gone else "<+>Reply ").ljust(9) + ("<D>elete " if owner and not gone else " " * 9) +
            ("<M>ark " if owner and not gone else " " * 7) + "<H>elp <C>redits <Q>uit").rstrip()


def message_screen(number, area, by, to, subject, date=POSTED, private=False, last=False, received=False):
    return [" Message : %d of 4  Area : %s" % (number, area),
            (" By : " + by.ljust(25) + ("  (Private Msg)" if private else "")).rstrip(),
            (" To : " + to.ljust(25) + ("  (Received)" if received else "") + ("  (Last Message)" if last else "")).rstrip(),
            " Re : " + subject,
            " Dt : " + date]


def test_a_call_reads_replies_deletes_and_says_goodbye(board):
    call = Call(board)
    call.until("(y/N) ? ")
    call.type("Y", "(Y/n) ?\r\n")
    assert call.rows()[12:] == ["                      Please wait.... Searching..", "You have mail!",
                                "Read it now (Y/n) ?"]

    call.type("\r", "Press <ENTER> to continue. . .")
    assert call.rows() == [" QuilMail v3.15 Message List (rbml)", "",
                           "Area:   (0), Netmail", "Msg. Nr.(s): 1", "",
                           "Area:   (4), Linux Talk", "Msg. Nr.(s): 1, 2", "",
                           "Area:   (2), Local Chat", "Msg. Nr.(s): 1", "",
                           " Press <ENTER> to continue. . ."]

    # The first message: private netmail from the SysOp.
    netmail = board.file("mail/netmail/1.msg")
    call.type("\r", "<Q>uit")
    assert call.rows() == message_screen(1, "  (0), Netmail", "Sam Sysop", "John Smith", "Welcome", private=True) + \
        ["", option_bar(first=True)]
    call.type("R", "<N>ext Message ")
    assert call.rows()[6:] == [RULE, "Hi John,", "welcome to the board.", "",
                               " <R>eply to this message <N>ext Message"]
    attribute = struct.unpack_from("<H", netmail.read_bytes(), 186)[0]
    assert attribute == 0x0001 | 0x0004  # read: received, still private

    # The second: kludge and SEEN-BY lines are hidden, the quoted line is white.
    call.type("N", "<Q>uit")
    assert call.rows()[:5] == message_screen(2, "  (4), Linux Talk", "Linus Tor", "John Smith", "Kernel build")
    call.type("\r", "<N>ext Message ")
    assert call.rows()[6:] == [RULE, "John, the kernel builds fine now.", "LT> did you try 6.1?", "Yes I did.", "",
                               " <R>eply to this message <N>ext Message"]
    assert call.screen.buffer[8][0].fg == "white" and call.screen.buffer[8][0].bold
    assert call.screen.buffer[7][0].fg == "cyan" and not call.screen.buffer[7][0].bold

    # The reply, with a quoted line of the message answered.
    call.type("R", "> ")
    call.type("Thanks, it builds here too.\r", "> ")
    call.type("\r", "<H>elp")
    call.type("+", "<Q> to quit")
    assert call.rows()[:8] == ["(Quote Message)", RULE, " 1>",
                               " 2> In a message of <" + POSTED + ">, Linus Tor writes :", " 3>",
                               " 4>  > John, the kernel builds fine now.", " 5>  >> LT did you try 6.1?",
                               " 6>  > Yes I did."]
    call.type("+", "<ENTER> = 2 : ")
    call.type("4\r", "<ENTER> = 4 : ")
    call.type("\r", "<H>elp")
    call.type("S", "<Q>uit")

    reply = board.file("mail/linux/3.msg")
    assert reply.read_bytes() == (
        header("John Smith", "Linus Tor", "Re: Kernel build", POSTED, reply_to=1, attribute=0x0100,
               times_read=1, cost=1) +
        b"Thanks, it builds here too.\r\n\r\n > John, the kernel builds fine now.\r\n\r\n\r\n \r\n"
        b"--- QuilMail v3.15\r\n * Origin: QuilBoard, a board for QuilMail (2:280/1)\r\n\x00")
    answered = board.file("mail/linux/1.msg").read_bytes()
    assert struct.unpack_from("<HHH", answered, 184) == (0, 0x0004, 3)  # received, its reply is 3
    assert board.file("opus/ECHOTOSS.LOG").read_bytes() == b"LINUX_TALK\r\n"

    # After the save the reader goes on to the next message; delete it.
    assert call.rows()[:5] == message_screen(3, "  (4), Linux Talk", "Linus Tor", "John Smith", "Second one")
    call.type("D", " Your choice (C/n) ? : ")
    call.type("C", "<Q>uit")
    assert not board.file("mail/linux/2.msg").exists()
    assert call.rows() == [" Message : 3 of 4  Area :   (4), Linux Talk", " By :", " To :  You've deleted this Msg",
                           " Re :", " Dt :", "", option_bar(gone=True)]
    call.type("D", "Ok it's done.. ")
    call.until("<Q>uit")

    # The broadcast message: read, but never marked received, and no D or M.
    broadcast = board.file("mail/local/1.msg").read_bytes()
    call.type("N", "<Q>uit")
    assert call.rows() == message_screen(4, "  (2), Local Chat", "Sam Sysop", "All", "Board news", last=True) + \
        ["", option_bar(last=True, owner=False)]
    call.type("R", "<M>enu or <Q>uit ")
    assert call.rows()[-1] == " This was the last message, <R>eply to this message, <M>enu or <Q>uit"
    assert board.file("mail/local/1.msg").read_bytes() == broadcast

    call.type("Q", "QuilMail v3.15")
    assert call.end() == 0
    assert call.rows() == ["", "Thank you for using QuilMail v3.15"]

    assert board.call_log() == ["OQuilMail v3.15 Online search: John Smith", "+John Smith read mail",
                                "RJohn Smith replied on a message from Linus Tor"]


def test_the_answered_message_is_one_key_away_and_stays_as_it_was(tmp_path):
    board = johns_board(tmp_path / "b")
    board.post(4, "Linus Tor", frm="John Smith", subject="Kernel build", text=b"Does 6.1 build on your board?\n")
    board.post(4, "John Smith", frm="Linus Tor", subject="Re: Kernel build", text=b"It does.\n")
    # The links a saved reply gets: 2 answers 1, 1's first reply is 2.
    answered, answer = board.file("mail/linux/1.msg"), board.file("mail/linux/2.msg")
    for path, offset, number in ((answered, 188, 2), (answer, 184, 1)):
        data = bytearray(path.read_bytes())
        struct.pack_into("<H", data, offset, number)
        path.write_bytes(bytes(data))
    board.file("quilmail/QUIL_YES.GBS").write_bytes(b"Read it now (Y/n) ?\r\n")
    board.compile()
    before = answered.read_bytes(), answer.read_bytes()

    call = Call(board)
    call.until("(y/N) ? ")
    call.type("\r", "(Y/n) ?\r\n")
    call.type("\r", "Press <ENTER> to continue. . .")
    call.type("\r", "<Q>uit")
    call.until("<[>")
    assert call.rows()[-1] == " <R>ead " + " " * 18 + "<+>Reply <D>elete <M>ark <H>elp <C>redits <Q>uit <[>"
    call.type("[", "Back to your mail ")
    assert call.rows() == [" Linked Message : Nr. 1  Area :   (4), Linux Talk", " By : John Smith",
                           " To : Linus Tor", " Re : Kernel build", " Dt : " + POSTED, "", RULE,
                           "Does 6.1 build on your board?", "",
                           " " * 13 + "<]>Reply <ENTER>/<M>/<Q> Back to your mail"]
    call.type("Q", "<Q>uit")
    call.until("<[>")
    assert call.rows()[0] == " Message : 1 of 1  Area :   (4), Linux Talk"
    call.type("Q", "QuilMail v3.15")
    assert call.end() == 0
    assert (answered.read_bytes(), answer.read_bytes()) == before


def test_a_caller_without_ansi_gets_plain_text_and_the_missing_screen_line(tmp_path):
    board = johns_board(tmp_path / "b", ansi=False)
    board.post(2, "John Smith", frm="Mary Jones", subject="Coffee", text=b"Coffee at ten?\n")
    board.file("quilmail/QUIL_YES.BBS").unlink()  # a SysOp who only made the ANSI screen
    board.compile()
    call = Call(board)
    call.until("(y/N) ? ")
    call.type("N", "(Y/n) ?\r\n")
    assert b"Error: Missing C:\\QUILMAIL\\QUIL_YES.BBS file, please inform your SysOp\r\n" \
           b"\r\nFound some mail.. do you want to read it..(Y/n) ?\r\n" in call.output
    call.type("Y", "Press <ENTER> to continue. . .")
    call.type("\r", "<Q>uit")
    call.type("R", "<M>enu or <Q>uit ")
    assert ("\r" + "_" * 79 + "\r\r\nCoffee at ten?\r\n").encode() in call.output
    call.type("Q", "QuilMail v3.15")
    assert call.end() == 0
    assert b"\x1b" not in call.output


def test_a_caller_without_mail_is_told_so_and_waits_for_enter(tmp_path):
    board = johns_board(tmp_path / "b")
    board.post(2, "Sam Sysop", frm="Mary Jones", subject="Coffee", text=b"Coffee at ten?\n")
    board.file("quilmail/QUIL_NO.GBS").unlink()
    board.compile()
    call = Call(board)
    call.until("(y/N) ? ")
    call.type("\r", "Press <ENTER> to continue. . .")
    assert call.rows()[12:] == ["                      Please wait.... Searching..",
                                "Error: Missing C:\\QUILMAIL\\QUIL_NO.GBS file, please inform your SysOp", "",
                                "Sorry, no mail for you this time...", "", "", "Press <ENTER> to continue. . ."]
    call.type("q", "QuilMail v3.15")
    assert call.end() == 0
    assert board.call_log() == ["OQuilMail v3.15 Online search: John Smith", "NJohn Smith has no mail"]


@pytest.mark.parametrize("ansi", [True, False])
def test_the_first_calls_of_a_new_board_show_its_screens_and_no_error(tmp_path, ansi):
    # A board fresh from init, nothing added but a caller and a message: the
    # caller with mail is asked by QUIL_YES, the one without is told by
    # QUIL_NO, in colour with ANSI and plain without.
    def after_search(call):
        rows = call.rows()
        return rows[max(i for i, row in enumerate(rows) if row.endswith("Please wait.... Searching..")) + 1:]

    board = johns_board(tmp_path / "b", ansi=ansi)
    board.post(2, "John Smith", frm="Mary Jones", subject="Coffee", text=b"Coffee at ten?\n")
    board.compile()
    call = Call(board)
    call.until("(y/N) ? ")
    call.type("\r", "(Y/n) ?")
    assert after_search(call) == ["", "Found some mail.. do you want to read it..(Y/n) ?"]
    question = call.screen.buffer[call.rows().index("Found some mail.. do you want to read it..(Y/n) ?")][0]
    assert (question.fg, question.bold) == (("cyan", True) if ansi else ("default", False))
    call.type("N", "QuilMail v3.15")
    assert call.end() == 0
    assert b"Error" not in call.output

    quilboard("logon", board.root, "Mary Jones", *([] if ansi else ["--no-ansi"]))
    call = Call(board)
    call.until("(y/N) ? ")
    call.type("\r", "Press <ENTER> to continue. . .")
    assert after_search(call) == ["", "Sorry, no mail for you this time...", "", "", "Press <ENTER> to continue. . ."]
    assert (call.screen.buffer[call.rows().index("Sorry, no mail for you this time...")][0].fg == "cyan") == ansi
    call.type("\r", "QuilMail v3.15")
    assert call.end() == 0
    assert b"Error" not in call.output
    assert board.call_log()[-2:] == ["OQuilMail v3.15 Online search: Mary Jones", "NMary Jones has no mail"]


def test_a_local_search_is_the_sysops_own_call_on_the_local_keyboard(board):
    # The board's line is stdio; a local search opens no line, so the
    # terminal's keyboard is the SysOp's.
    call = Call(board, "Sam", "Sysop")
    call.until("(y/N) ? ")
    call.type("y", "(Y/n) ?\r\n")
    call.type("\r", "Press <ENTER> to continue. . .")
    assert call.rows()[:4] == [" QuilMail v3.15 Message List (rbml)", "", "Area:   (2), Local Chat",
                               "Msg. Nr.(s): 1"]
    call.type("\r", "<Q>uit")
    call.type("q", "QuilMail v3.15")
    assert call.end() == 0
    assert call.rows() == ["", "Thank you for using QuilMail v3.15"]
    assert board.call_log() == ["LQuilMail v3.15 Local search: Sam Sysop", "+Sam Sysop read mail"]


def test_long_messages_are_read_in_full_and_an_oversized_one_is_left_unmarked(tmp_path):
    board = johns_board(tmp_path / "b")
    board.post(2, "John Smith", frm="Mary Jones", subject="Long story", text=b"placeholder\n")
    board.post(2, "John Smith", frm="Mary Jones", subject="Huge file", text=b"placeholder\n")
    board.file("quilmail/QUIL_YES.GBS").write_bytes(b"You have mail!\r\n")
    # Texts beyond what a posting holds: 400 lines of 50 characters (20 KB)
    # and 2 MiB.
    lines = [("Line %d " % n).ljust(50, ".") for n in range(1, 401)]
    long_file, huge_file = board.file("mail/local/1.msg"), board.file("mail/local/2.msg")
    long_file.write_bytes(long_file.read_bytes()[:190] + "\r".join(lines).encode() + b"\r\x00")
    huge_file.write_bytes(huge_file.read_bytes()[:190] + (b"x" * 70 + b"\r") * 29538 + b"\x00")
    assert len(huge_file.read_bytes()) > 2 * 1024 * 1024
    long_before, huge_before = long_file.read_bytes(), huge_file.read_bytes()
    board.compile()

    call = Call(board)
    call.until("(y/N) ? ")
    call.type("N", "You have mail!\r\n")
    call.type("\r", "Press <ENTER> to continue. . .")
    call.type("\r", "<Q>uit")
    pause = " Press <ENTER> to continue, or <Q> to quit reading. . ."
    call.type("R", pause)
    assert call.rows()[-2:] == [lines[16], pause]
    for shown in range(35, 400, 18):  # the pauses before lines 36, 54, ... 396
        call.type("\r", pause)
        assert call.rows()[-2:] == [lines[shown - 1], pause]
    call.type("\r", "<N>ext Message ")
    assert call.rows()[-6:] == lines[395:] + [" <R>eply to this message <N>ext Message"]
    marked = bytearray(long_before)
    marked[186] |= 0x04
    assert long_file.read_bytes() == bytes(marked)  # only the received bit changed

    call.type("N", "<Q>uit")
    assert call.rows()[0] == " Message : 2 of 2  Area :   (2), Local Chat"
    call.type("R", "Message is to big (> 8Kb), skipping..")
    call.until("<M>enu or <Q>uit ")
    assert call.rows()[-3:] == ["Message is to big (> 8Kb), skipping..", RULE,
                                " This was the last message, <R>eply to this message, <M>enu or <Q>uit"]
    assert huge_file.read_bytes() == huge_before  # no text shown: not marked received
    call.type("Q", "QuilMail v3.15")
    assert call.end() == 0


# What a terminal sends in answer to queries: a settings answer (DECRQSS), a
# background and a foreground colour report (OSC 11 and 10, ended by BEL and
# by ST), and an APC answer, split where a network may split them.
TERMINAL_ANSWERS = [b"\x1bP1$r0m\x1b\\", b"\x1b]11;rgb:0000/0000/0000\x07",
                    b"\x1b]10;rgb:ffff/ffff/ffff\x1b\\", b"\x1b_Gi=31;OK\x1b", b"\\"]


def test_terminal_answers_typed_at_a_prompt_are_no_keys(tmp_path):
    board = johns_board(tmp_path / "b")
    board.post("1", "John Smith", frm="Linus Tor", subject="Hello", text=b"Hello John\r\n")
    board.compile()
    call = Call(board)
    call.until("(y/N) ? ")
    call.type("N", "(Y/n)")
    call.type("Y", "Press <ENTER>")
    call.type("\r", "<Q>uit")
    before = len(call.output)
    for answer in TERMINAL_ANSWERS:
        call.child.send(answer)
        time.sleep(0.2)  # pieces apart, each longer than an escape sequence's wait
    call.type("Q", "Thank you for using")
    assert call.end() == 0
    # Neither read (no rule, no text, no received mark) nor the Mark dialog.
    after = call.output[before:]
    assert b"Hello John" not in after and b"Mark Message" not in after and b"\xc4" * 79 not in after
    assert struct.unpack_from("<H", board.file("mail/sysop/1.msg").read_bytes(), 186)[0] & 0x0004 == 0
