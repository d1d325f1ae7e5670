"""A whole call on a board whose echo area is a JAM base: quilcomp indexes
the caller's mail from the headers, the door lists, reads (marking it read
in the base), answers (a new message of the base, linked to the one
answered, its tag in the EchoToss log) and deletes it, and the base stays
as the JAM format lays it out."""

import calendar
import struct
import time

from conftest import QUILBOARD, quilboard
from test_call import AT_NOW, NOW, POSTED, RULE, Call, johns_board, message_screen, option_bar
from test_jam_peers import dump, index_records

# NOW as a JAM date: seconds since 1970 of local time. The clock runs on
# from NOW, so a date written during the call lies a little after it.
NOW_SECONDS = calendar.timegm(time.strptime(NOW, "%Y-%m-%d %H:%M:%S"))


def soon(seconds):
    return NOW_SECONDS <= seconds < NOW_SECONDS + 60


def jam_area(board):
    """Area 5, an echo area JAM_ECHO kept in the JAM base C:\\MAIL\\JAMECHO."""
    quilboard("area", board.root, "5", "--name", "JAM echo", "--folder", "C:\\MAIL\\JAMECHO", "--echo",
              "JAM_ECHO", "--jam", env=AT_NOW)
    return board.file("mail/jamecho")


def headers(base):
    """The fixed part of every header the index points at, by number: the
    17 words after Signature, Revision and ReservedWord."""
    jhr = (base.parent / (base.name + ".jhr")).read_bytes()
    first = struct.unpack_from("<I", jhr, 20)[0]
    out = {}
    for i, (_, offset) in enumerate(index_records(base)):
        if offset != 0xFFFFFFFF:
            names = ("subfieldlen", "timesread", "msgidcrc", "replycrc", "replyto", "reply1st", "replynext",
                     "written", "received", "processed", "number", "attribute", "attribute2", "offset",
                     "txtlen", "password", "cost")
            out[first + i] = dict(zip(names, struct.unpack_from("<17I", jhr, offset + 8)))
    return out


def test_a_call_finds_reads_answers_and_deletes_jam_mail(tmp_path):
    board = johns_board(tmp_path / "b")
    # The tosser's high-water mark is a message of a *.MSG folder only: a
    # JAM base's message 1 is mail.
    board.set_key("ECHO_HIGHWATER YES")
    base = jam_area(board)
    board.post(5, "John Smith", frm="Linus Tor", subject="Kernel build",
               text=b"John, the kernel builds fine now.\nLT> did you try 6.1?\n")
    board.post(5, "Mary Jones", frm="Linus Tor", subject="Not for John")
    board.post(5, "John Smith", frm="Ann Other", subject="Second one", text=b"Another line.\n")
    board.post(5, "John Smith", frm="Ann Other", subject="Old news", received=True)
    board.file("quilmail/QUIL_YES.GBS").write_bytes(b"Read it now (Y/n) ?\r\n")
    code, screen = board.run("C")
    assert code == 0 and "Compiling Area :   (5), JAM echo\n" in screen, screen
    [area] = [a for a in board.areas() if a["tag"] == "JAM_ECHO"]
    assert (area["folder"], area["next"], area["echo"]) == ("C:\\MAIL\\JAMECHO", "JAM 5 4", 1)
    records = board.areas().index(area)
    # Read from the headers: John's unread messages, not Mary's nor the one read.
    assert [(a, n) for a, n, _ in board.mail() if a == records] == [(records, 1), (records, 3)]
    jhr = base.parent / "jamecho.jhr"
    before = headers(base)

    call = Call(board)
    call.until("(y/N) ? ")
    call.type("\r", "(Y/n) ?\r\n")
    call.type("\r", "Press <ENTER> to continue. . .")
    assert call.rows() == [" QuilMail v3.15 Message List (rbml)", "", "Area:   (5), Jam Echo",
                           "Msg. Nr.(s): 1, 3", "", " Press <ENTER> to continue. . ."]

    call.type("\r", "<Q>uit")
    screen = message_screen(1, "  (5), Jam Echo", "Linus Tor", "John Smith", "Kernel build")
    assert call.rows() == [screen[0].replace("of 4", "of 2")] + screen[1:] + ["", option_bar(first=True)]
    call.type("R", "<N>ext Message ")
    assert call.rows()[6:] == [RULE, "John, the kernel builds fine now.", "LT> did you try 6.1?",
                               " <R>eply to this message <N>ext Message"]
    # Marked read by the JAM rules, nothing else changed.
    after = headers(base)
    assert soon(after[1]["received"])
    assert after[1] == dict(before[1], attribute=before[1]["attribute"] | 0x08, received=after[1]["received"],
                            timesread=before[1]["timesread"] + 1)
    assert {n: h for n, h in after.items() if n != 1} == {n: h for n, h in before.items() if n != 1}
    assert struct.unpack_from("<I", jhr.read_bytes(), 8)[0] == 5  # ModCounter: 4 posts and the mark

    # The reply: the next number of the base, linked to the message answered.
    call.type("R", "> ")
    call.type("Thanks, it builds here too.\r", "> ")
    call.type("\r", "<H>elp")
    # Quoted as a message file is.
    call.type("+", "<Q> to quit")
    assert call.rows()[:6] == ["(Quote Message)", RULE, " 1>",
                               " 2> In a message of <" + POSTED + ">, Linus Tor writes :", " 3>",
                               " 4>  > John, the kernel builds fine now."]
    assert call.rows()[6] == " 5>  >> LT did you try 6.1?"
    call.type("+", "<ENTER> = 2 : ")
    call.type("4\r", "<ENTER> = 4 : ")
    call.type("\r", "<H>elp")
    call.type("S", "<Q>uit")
    head, messages = dump(base)
    assert head == "1 active 5 modcounter 6"
    reply = messages[-1]
    assert (reply["number"], reply["from"], reply["to"], reply["subject"]) == (5, b"John Smith", b"Linus Tor",
                                                                              b"Re: Kernel build")
    assert reply["attribute"] == 0x01000001  # Local, TypeEcho: not Sent, so the tosser exports it
    assert (reply["replyto"], messages[0]["reply1st"]) == (1, 5)
    assert reply["text"] == (b"Thanks, it builds here too.\r\r > John, the kernel builds fine now.\r\r\r \r"
                             b"--- QuilMail v3.15\r * Origin: QuilBoard, a board for QuilMail (2:280/1)\r")
    assert reply["subfields"][0] == (0, b"2:280/1")
    assert index_records(base)[4][0] == reply["tocrc"]
    assert soon(headers(base)[5]["written"])
    assert board.file("opus/ECHOTOSS.LOG").read_bytes() == b"JAM_ECHO\r\n"

    # The next found message, deleted in the base.
    assert call.rows()[0] == " Message : 2 of 2  Area :   (5), Jam Echo"
    call.type("D", " Your choice (C/n) ? : ")
    call.type("C", "<Q>uit")
    assert call.rows()[:2] == [" Message : 2 of 2  Area :   (5), Jam Echo", " By :"]
    assert index_records(base)[2] == (0xFFFFFFFF, 0xFFFFFFFF)
    assert headers(base).get(3) is None
    head, messages = dump(base)
    assert head == "1 active 4 modcounter 7"
    assert [m["number"] for m in messages] == [1, 2, 4, 5]

    call.type("Q", "QuilMail v3.15")
    assert call.end() == 0
    assert board.call_log() == ["OQuilMail v3.15 Online search: John Smith", "+John Smith read mail",
                                "RJohn Smith replied on a message from Linus Tor"]

    # The update finds the reply from the base's next number, and nothing
    # else is new.
    code, screen = board.run("U")
    assert code == 0 and "Updating Area :   (5), JAM echo\n" in screen, screen
    assert [a["next"] for a in board.areas() if a["tag"] == "JAM_ECHO"] == ["JAM 6 7"]
    assert sorted((a, n) for a, n, _ in board.mail() if a == records) == [(records, 1), (records, 3), (records, 5)]


def test_a_reply_while_another_program_holds_the_base_is_not_saved_and_links_lead_through_the_base(tmp_path):
    import fcntl
    import os

    board = johns_board(tmp_path / "b")
    base = jam_area(board)
    board.post(5, "John Smith", frm="Linus Tor", subject="Kernel build", text=b"Does it build?\n")
    board.file("quilmail/QUIL_YES.GBS").write_bytes(b"Read it now (Y/n) ?\r\n")
    code, screen = board.run("C")
    assert code == 0, screen
    jam_files = sorted(base.parent.glob("jamecho.*"))

    call = Call(board)
    call.until("(y/N) ? ")
    call.type("\r", "(Y/n) ?\r\n")
    call.type("\r", "Press <ENTER> to continue. . .")
    call.type("\r", "<Q>uit")
    call.type("+", "> ")
    call.type("It does.\r", "> ")
    call.type("\r", "<H>elp")
    # A tosser's lock of byte 0 of the .JHR, as JAM writers take it (the
    # files are read before and after it: a close of any of this process's
    # descriptors of the .JHR would drop the lock).
    before = {p.name: p.read_bytes() for p in jam_files}
    fd = os.open(base.parent / "jamecho.jhr", os.O_RDWR)
    fcntl.lockf(fd, fcntl.LOCK_EX, 1, 0)
    try:
        call.type("S", "<Q>uit")
        assert " Your message was NOT saved (error 33)." in call.output.decode("cp437")
    finally:
        os.close(fd)
    assert {p.name: p.read_bytes() for p in jam_files} == before
    assert board.call_log() == ["OQuilMail v3.15 Online search: John Smith", "+John Smith read mail"]

    # Saved once the lock is gone; the message answered then leads to it.
    call.type("+", "> ")
    call.type("It does here.\r", "> ")
    call.type("\r", "<H>elp")
    call.type("S", "<]> ")
    call.type("]", "Back to your mail ")
    assert call.rows()[:4] == [" Linked Message : Nr. 2  Area :   (5), Jam Echo", " By : John Smith",
                               " To : Linus Tor", " Re : Re: Kernel build"]
    assert call.rows()[4].startswith(" Dt : 23 Dec 26 10:00:")  # saved after the 10 s of the lock
    assert call.rows()[7] == "It does here."
    assert call.rows()[-1] == " <[>Original          <ENTER>/<M>/<Q> Back to your mail"
    call.type("[", "Back to your mail ")
    assert call.rows()[0] == " Linked Message : Nr. 1  Area :   (5), Jam Echo"
    call.type("Q", "<Q>uit")
    call.type("Q", "QuilMail v3.15")
    assert call.end() == 0
