"""Mail in the character sets FidoNet carries today: whole calls on a
pseudo-terminal read with pyte, for a UTF-8 caller and a code page 437 one;
a to-name written in UTF-8 indexed and found for the board's user of that
name; a reply stored in UTF-8 that quotes a CP866 message."""

import os
import struct

import pexpect

from conftest import QUILMAIL
from fixedclock import clock_env
from quilfiles import name_key
from test_call import NOW, POSTED, RULE, Terminal, johns_board

DATE = b"23 Dec 26  04:00:00"


def raw_message(frm, to, subject, text, attribute=0, reply_to=0):
    """A stored message with header fields given as bytes, as a tosser
    writes them."""
    def field(b, width):
        return b + bytes(width - len(b))
    return (field(frm, 36) + field(to, 36) + field(subject, 72) + field(DATE, 20) + bytes(12) + bytes(8) +
            struct.pack("<HHH", reply_to, attribute, 0) + text + b"\0")


GERMAN = raw_message("Jürgen Müller".encode(), b"John Smith", "Grüße aus Köln €".encode(),
                     "\x01CHRS: UTF-8 4\rSchöne Grüße, 5 € für dich.\rПривет!\r".encode())
RUSSIAN = raw_message("Иван".encode("cp866"), b"John Smith", "Привет".encode("cp866"),
                      b"\x01CODEPAGE: 866\r" + "Как дела?\r".encode("cp866"))
FRENCH = raw_message("José".encode("latin-1"), b"John Smith", "Ça va".encode("latin-1"),
                     b"\x01CHRS: LATIN-1 2\r" + "Très bien, merci.\r".encode("latin-1"))
# Code page 437 art without a kludge: glyph bytes, a colour, a column move
# and DEL; and what must not pass: a title, a query, a mode, ENQ.
ART = raw_message(b"Artist", b"John Smith", b"Art",
                  b"\x03\x04\x06\x10\x11\x1e\x1f\x1b[1;31m\xdb\x1b[0m\x1b[12GX\x7f\r"
                  b"\x1b]0;owned\x07\x1b[6n\x1b[?25l\x05\x0e\x0fok\r")


def charset_board(tmp_path, reply_charset="CP437"):
    board = johns_board(tmp_path / "b")
    board.set_key("REPLY_CHARSET " + reply_charset)
    for n, data in enumerate((GERMAN, RUSSIAN, FRENCH, ART), start=1):
        board.file("mail/local/%d.msg" % n).write_bytes(data)
    board.compile()
    return board


class CharsetCall(Terminal):
    """The door on the pseudo-terminal as the caller's line, the caller's
    terminal taking charset."""

    def __init__(self, board, charset, encoding, *args, locale=None):
        env = clock_env("@" + NOW, dict(os.environ, CALLER_CHARSET=charset))
        if locale:
            env.update(LC_ALL=locale)
        super().__init__(pexpect.spawn(QUILMAIL, ["quil.cfg", *args], cwd=str(board.root), dimensions=(25, 80),
                                       timeout=20, env=env), encoding)

    def to_list(self):
        self.until("(y/N) ? ")
        self.type("N", "(Y/n) ?\r\n")
        self.type("\r", "Press <ENTER> to continue. . .")

    def read(self, key="N", until="<N>ext Message "):
        """key from the list (ENTER) or a message's closing bar (N): the
        message screen's header rows, then, read, its text rows."""
        self.type(key, "<Q>uit")
        header = self.rows()[1:5]
        self.type("R", until)
        return header, self.rows()[7:-1]


def by_to_re(by, subject, to="John Smith"):
    return [(" By : " + by.ljust(25)).rstrip(), (" To : " + to.ljust(25)).rstrip(), " Re : " + subject,
            " Dt : " + DATE.decode()]


def test_a_utf8_caller_reads_every_charset_exactly_and_art_keeps_its_glyphs(tmp_path):
    board = charset_board(tmp_path)
    call = CharsetCall(board, "UTF8", "utf-8")
    call.to_list()
    assert call.read("\r") == (by_to_re("Jürgen Müller", "Grüße aus Köln €"),
                                ["Schöne Grüße, 5 € für dich.", "Привет!"])
    assert call.read() == (by_to_re("Иван", "Привет"), ["Как дела?"])
    assert call.read() == (by_to_re("José", "Ça va"), ["Très bien, merci."])
    _, text = call.read(until="<M>enu or <Q>uit ")
    assert text == ["♥♦♠►◄▲▼█   X⌂", "ok"]  # X in column 12
    assert call.screen.buffer[7][7].fg == "red"
    # The title, the query, the mode, ENQ, SO and SI never reach the line.
    for dropped in (b"owned", b"\x1b[6n", b"\x1b[?25l", b"\x05", b"\x0e", b"\x0f"):
        assert dropped not in call.output.split(b"Artist", 1)[1]
    call.type("Q", "QuilMail v3.15")
    assert call.end() == 0
    # The log is code page 437, whatever the caller's terminal.
    assert board.call_log()[-1] == "+John Smith read mail"


def test_a_cp437_caller_gets_each_letter_the_code_page_has_and_a_transliteration_else(tmp_path):
    board = charset_board(tmp_path)
    call = CharsetCall(board, "CP437", "cp437")
    call.to_list()
    assert call.read("\r") == (by_to_re("Jürgen Müller", "Grüße aus Köln EUR"),
                                ["Schöne Grüße, 5 EUR für dich.", "Privet!"])
    assert call.read() == (by_to_re("Ivan", "Privet"), ["Kak dela?"])
    assert call.read() == (by_to_re("José", "Ça va"), ["Très bien, merci."])
    call.read(until="<M>enu or <Q>uit ")
    # The art's glyph bytes and DEL reach a code page 437 terminal as they are.
    art = call.output.split(b"Artist", 1)[1]
    assert b"\x03\x04\x06\x10\x11\x1e\x1f\x1b[1;31m\xdb\x1b[0m\x1b[12GX\x7f\r\n" in art
    # No byte of another charset: every byte above 127 sent is code page 437
    # of these letters, a rule or the art's block.
    sent_high = {b for b in call.output if b >= 0x80}
    assert sent_high <= set("üÜöéßÇè".encode("cp437")) | {0xC4, 0xDB}
    call.type("Q", "QuilMail v3.15")
    assert call.end() == 0


def test_mail_addressed_in_utf8_is_indexed_and_found_for_the_boards_user(tmp_path):
    board = johns_board(tmp_path / "b")
    board_user = "Jürgen Müller"
    from conftest import quilboard
    quilboard("user", board.root, board_user, env=board.env)
    board.file("mail/local/1.msg").write_bytes(
        raw_message(b"Sam Sysop", "Jürgen Müller".encode(), b"Hallo", "\x01CHRS: UTF-8 4\rHallo Jürgen!\r".encode()))
    # The same name in code page 437 without a kludge, as the board writes it.
    board.file("mail/local/2.msg").write_bytes(
        raw_message(b"Sam Sysop", "Jürgen Müller".encode("cp437"), b"Again", b"Hi.\r"))
    board.compile()
    key = name_key("Jürgen Müller".encode("cp437").decode("latin-1"))
    assert [(number, k) for _, number, k in board.mail() if k == key] == [(1, key), (2, key)]

    # The local search typed on a UTF-8 terminal finds both.
    call = CharsetCall(board, "UTF8", "utf-8", "Jürgen", "Müller", locale="C.UTF-8")
    call.to_list()
    assert call.rows()[2:4] == ["Area:   (2), Local Chat", "Msg. Nr.(s): 1, 2"]
    call.type("\r", "<Q>uit")
    assert call.rows()[1:3] == by_to_re("Sam Sysop", "Hallo", to="Jürgen Müller")[:2]
    call.type("Q", "QuilMail v3.15")
    assert call.end() == 0
    log = board.file("opus/QUILMAIL.LOG").read_bytes()
    assert "Local search: Jürgen Müller".encode("cp437") in log


def test_a_utf8_reply_keeps_every_letter_and_quotes_a_cp866_message_in_utf8(tmp_path):
    board = charset_board(tmp_path, "UTF8")
    call = CharsetCall(board, "UTF8", "utf-8")
    call.to_list()
    call.type("\r", "<Q>uit")
    call.type("N", "<Q>uit")  # the CP866 message from Иван
    call.type("+", "> ")
    call.type("Спасибо, 5 € ἀρετή.\r", "> ")
    call.type("\r", "<H>elp")
    call.type("+", "<Q> to quit")
    assert call.rows()[2:6] == [" 1>", " 2> In a message of <23 Dec 26  04:00:00>, Иван writes :", " 3>",
                                " 4>  > Как дела?"]
    call.type("+", "<ENTER> = 2 : ")
    call.type("4\r", "<ENTER> = 4 : ")
    call.type("\r", "<H>elp")
    call.type("S", "<Q>uit")
    reply = board.file("mail/local/5.msg").read_bytes()
    assert reply[:36].rstrip(b"\0") == b"John Smith"
    assert reply[36:72].rstrip(b"\0") == "Иван".encode()
    assert reply[72:144].rstrip(b"\0") == "Re: Привет".encode()
    assert reply[190:] == ("\x01CHRS: UTF-8 4\r\nСпасибо, 5 € ἀρετή.\r\n\r\n > Как дела?\r\n\r\n\r\n \r\n"
                           "--- QuilMail v3.15\r\n * Origin: QuilBoard, a board for QuilMail (2:280/1)\r\n\0").encode()
    call.type("Q", "QuilMail v3.15")
    assert call.end() == 0
    # The log names the author in code page 437, transliterated.
    assert board.call_log()[-1] == "RJohn Smith replied on a message from Ivan"
