"""A message whose author tries to drive the reader's terminal: a from-name
that sets the window title, a subject with a status query and a clipboard
write, a text with a setting query (DECRQSS), a device query and a colour.
Read in a real terminal emulator (pyte on a pseudo-terminal), the title
stays unset, no query reaches the terminal to be answered as typed keys,
the text and its colour show, and the log keeps one line per entry. The
compiler shows an area name of the board's files without its control
characters too."""

import pytest

from quilfiles import message
from test_call import Call, johns_board
from test_compiler import compiler_board


@pytest.fixture
def board(tmp_path):
    b = johns_board(tmp_path / "b")
    b.file("mail/local/1.msg").write_bytes(message(
        "John Smith", frm="Evil\x1b]0;PWNED\x07Guy", subject="Hi\x1b[6n\x1b]52;c;cHduZWQ=\x07!",
        text=b"Look\x1bP$qm\x1b\\ here\x1b[c\r\x1b[1;33mYellow\x1b[0m\r"))
    b.compile()
    return b


def test_a_hostile_message_shows_as_text_and_drives_nothing(board):
    call = Call(board)
    call.type("N", "(Y/n) ?\r\n")
    call.type("\r", "Press <ENTER> to continue. . .")
    call.type("\r", "<Q>uit")
    assert call.rows()[:4] == [" Message : 1 of 1  Area :   (2), Local Chat",
                               " By : Evil ]0;PWNED Guy",
                               " To : John Smith                 (Last Message)",
                               " Re : Hi [6n ]52;c;cHduZWQ= !"]
    call.type("R", "<M>enu or <Q>uit ")
    rows = call.rows()
    at = rows.index("Look here")
    assert rows[at + 1] == "Yellow"
    cell = call.screen.buffer[at + 1][0]
    assert cell.fg == "brown" and cell.bold  # ESC [1;33m: bright yellow
    call.type("Q", "QuilMail v3.15")
    assert call.end() == 0

    assert call.screen.title == "" and call.screen.icon_name == ""
    for sequence in (b"\x1b]", b"\x1b[6n", b"\x1bP", b"\x1b[c", b"\x07"):
        assert sequence not in call.output
    assert board.call_log() == ["OQuilMail v3.15 Online search: John Smith", "+John Smith read mail"]


def test_the_compiler_shows_an_area_name_without_its_control_characters(tmp_path):
    board = compiler_board(tmp_path)
    board.area(1, "Evil\x1b]0;PWNED\x07Area", "A1")
    board.config("1")
    for mode, line in (("C", "Compiling Area : "), ("U", "Updating Area : ")):
        board.msg("A1", "%d.MSG" % (1 if mode == "C" else 2), "JOHN SMITH")
        code, out = board.run(mode)
        assert code == 0, out
        assert line + "  (1), Evil ]0;PWNED Area\n" in out
        assert "\x1b" not in out and "\x07" not in out
