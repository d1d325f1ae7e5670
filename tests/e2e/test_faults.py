"""Faults injected with real files into the real programs: a file-size
limit (a full disk), folders and files that cannot be read or written,
files deleted, replaced or of the wrong kind during a run, signals, and
quilcomp killed half-way. Each test states what the sysop and the caller see, the
exit code, that no message file is left half-written, that no message that
existed before is lost, and that a new full compile recovers the index.

Tests run as root, which ignores permissions: a program that must meet a
permission fault runs as the user nobody (its board is made readable and
writable for everyone first)."""

import os
import resource
import signal
import struct
import subprocess
import termios

import pexpect
import pytest

from conftest import QUILCOMP, indexed_mail, leftovers, snapshot
from fixedclock import clock_env
import test_call
from test_call import Call, Terminal
from quilfiles import message
from test_compiler import compiler_board
from test_console_lines import Caller, raw_mode_seen

WAIT = 20
NOBODY = 65534


def as_nobody():
    """preexec_fn: the child runs as nobody (when started as root)."""
    if os.geteuid() == 0:
        os.setgid(NOBODY)
        os.setuid(NOBODY)


def file_size_limit(size):
    """preexec_fn: the child may write no file beyond size bytes; SIGXFSZ is
    ignored by the programs themselves, so a write past it is a short write."""
    def limit():
        resource.setrlimit(resource.RLIMIT_FSIZE, (size, size))
    return limit


def open_to_everyone(root):
    for folder, dirs, files in os.walk(root):
        os.chmod(folder, 0o777)
        for name in files:
            os.chmod(os.path.join(folder, name), 0o666)


# ---- quilcomp ------------------------------------------------------------

def three_areas(board):
    """Areas 1 to 3 (MAIL1 to MAIL3) with three messages to John Smith each."""
    for area in (1, 2, 3):
        board.area(area, "Area %d" % area, "MAIL%d" % area)
        for _ in range(3):
            board.post(area, "JOHN SMITH")
    board.config("1 2 3")


def test_full_compile_names_a_folder_it_cannot_list_and_ends_with_124(shared_tmp):
    board = compiler_board(shared_tmp)
    three_areas(board)
    assert board.run("C")[0] == 0
    complete = board.mail_set()
    open_to_everyone(board.root)
    os.chmod(board.root / "MAIL2", 0o000)

    code, out = board.run("C", preexec_fn=as_nobody)
    assert code == 124
    assert "Writing C:\\mail\\quilarea.dat.\nCan't list : C:\\MAIL2, error 5\nProcessed 3 areas.\n" in out
    assert "Compiling Area :   (3), Area 3\n" in out       # the other areas go on
    assert [line[18:] for line in board.log().splitlines() if line.startswith("!")] == \
        ["Can't list : C:\\MAIL2, error 5"]
    assert [a["folder"] for a in board.areas()] == ["C:\\MAIL1", "C:\\MAIL2", "C:\\MAIL3"]
    assert board.mail_set() == [m for m in complete if m[0] != 1]

    # Once the folder can be listed, an update and a full compile find its mail.
    os.chmod(board.root / "MAIL2", 0o777)
    assert board.run("U", preexec_fn=as_nobody)[0] == 0
    assert board.mail_set() == complete
    assert board.run("C", preexec_fn=as_nobody)[0] == 0
    assert board.mail_set() == complete


def test_a_tosser_log_that_may_not_be_read_leaves_the_update_to_the_local_areas(shared_tmp):
    board = compiler_board(shared_tmp, extra="USE_ECHOTOSS YES\r\n")
    board.area(1, "Local", "MAIL1")
    board.area(2, "Echo A", "ECHOA", tag="ECHO_A", echo=True)
    board.config("1 2")
    assert board.run("C")[0] == 0
    board.post(1, "JOHN SMITH")
    board.post(2, "JOHN SMITH")
    log = board.root / "opus" / "ECHOTOSS.LOG"
    log.write_bytes(b"ECHO_A\r\n")
    open_to_everyone(board.root)
    os.chmod(log, 0o000)
    code, out = board.run("U", preexec_fn=as_nobody)
    assert code == 0
    assert out.endswith("\nEchoToss file: C:\\OPUS\\ECHOTOSS.LOG not found. UpDate Only Local Areas.\n\n"
                        "Updating Area :   (1), Local\nUpdate End\n\n")
    assert [m[:2] for m in board.mail_set()] == [(0, 1)]
    assert log.read_bytes() == b"ECHO_A\r\n"


@pytest.mark.parametrize("limit, code, report", [
    (500, 101, "QuilComp v3.15  Error -=> Disk Write Error : C:\\MAIL\\QUILAREA.DAT\n\n"
               "QuilComp v3.15  Halt, errorlevel : 101\n"),
    # The new index is written under its temporary name until it is whole.
    (4000, 123, "Fatal error 101 in the index files: a record was written short\n"
                "File: C:\\MAIL\\QUILMAIL.DA$  Record: 1\n"),
])
def test_full_compile_on_a_full_disk_reports_it_and_a_new_compile_recovers(tmp_path, limit, code, report):
    board = compiler_board(tmp_path)
    for area in (1, 2, 3):
        board.area(area, "Area %d" % area, "MAIL%d" % area)
        for n in range(1, 200):
            board.msg("MAIL%d" % area, "%d.msg" % n, "JOHN SMITH")
    board.config("1 2 3")
    messages = {n: snapshot(board.root / ("MAIL%d" % n)) for n in (1, 2, 3)}
    got, out = board.run("C", preexec_fn=file_size_limit(limit))
    assert got == code
    assert report in out
    assert {n: snapshot(board.root / ("MAIL%d" % n)) for n in (1, 2, 3)} == messages
    assert sorted(p.name for p in (board.root / "MAIL").iterdir()) == ["QUILMAIL.LCK"]  # no temporary file
    assert board.run("C")[0] == 0
    assert len(board.mail()) == 3 * 199


@pytest.mark.parametrize("kind", ["fifo", "folder", "device"])
def test_a_message_file_that_is_no_plain_file_neither_blocks_nor_stops_quilcomp(tmp_path, kind):
    board = compiler_board(tmp_path)
    three_areas(board)
    path = board.root / "MAIL2" / "7.msg"
    if kind == "fifo":
        os.mkfifo(path)
    elif kind == "folder":
        path.mkdir()
    else:
        os.symlink("/dev/zero", path)
    assert board.run("C")[0] == 0
    assert len(board.mail()) == 9
    assert board.areas()[1]["next"] == "C:\\MAIL2\\8.MSG"
    board.post(2, "JOHN SMITH")                       # 8.MSG, beside the odd 7.msg
    assert board.run("U")[0] == 0
    assert len(board.mail()) == 10


# ---- quilmail in editor mode: the SysOp message --------------------------

EDITOR_TIME = "1990-04-04 09:05:07"


@pytest.fixture
def editor_board(shared_tmp):
    """A board with Mary Jones logged on and one message in the SysOp area
    (the new one is number 2), open to the user nobody."""
    root = shared_tmp / "board"
    test_call.quilboard("init", root)
    test_call.quilboard("logon", root, "Mary Jones")
    text = shared_tmp / "text.txt"
    text.write_bytes(b"Welcome to the board.\r\n")
    test_call.quilboard("post", root, 1, "--from", "Sam Sysop", "--to", "All", "--subject", "Welcome",
                        "--text", text)
    open_to_everyone(root)
    return root


def start_editor(root, preexec_fn=None, **kw):
    """quilmail E with a pseudo-terminal as the caller's line (the board's
    QUILMAIL_LINE is stdio)."""
    return pexpect.spawn(test_call.QUILMAIL, ["quil.cfg", "E"], cwd=str(root), timeout=WAIT,
                         env=clock_env("@" + EDITOR_TIME, dict(os.environ, TZ="UTC")), preexec_fn=preexec_fn, **kw)


def to_the_text(door):
    """Answers the editor mode's questions up to the first text line."""
    door.expect_exact(b"(Y/n) ? ")
    door.send(b"y")
    door.expect_exact(b"Enter subject of message : ")
    door.send(b"Hello\r")
    door.expect_exact(b"Is this a private message (Y/n) ? ")
    door.send(b"n")
    door.expect_exact(b"Is this ok (Y/n) ? ")
    door.send(b"\r")
    door.expect_exact(b"> ")


def type_lines(door, count, width=60):
    for _ in range(count):
        door.send(b"y" * width + b"\r")
        door.expect_exact(b"> ")


def end_of(door):
    door.expect(pexpect.EOF)
    seen = door.before
    door.close()
    return door.exitstatus, seen


def test_sysop_message_into_a_read_only_folder_is_not_saved_and_nothing_is_lost(editor_board):
    before = snapshot(editor_board)
    os.chmod(editor_board / "mail" / "sysop", 0o555)   # the SysOp area's folder takes no new file
    door = start_editor(editor_board, as_nobody)
    to_the_text(door)
    type_lines(door, 20)                       # 1,220 bytes of text
    door.send(b"\r")
    door.expect_exact(b"<S>ave <H>elp ")
    door.send(b"s")
    code, seen = end_of(door)
    assert code == 0
    assert b" Saving your message in Area: Messages to the SysOp\r\n\x1b[0;40;1;37m Your message was NOT saved " \
           b"(error 5).\x1b[0;40;37m\r\n" in seen
    assert seen.endswith(b"Thank you for using QuilMail v3.15\r\n")
    assert snapshot(editor_board) == before    # no message, no half file, no "W" log line
    assert leftovers(editor_board) == []


# ---- Signals --------------------------------------------------------------

@pytest.mark.parametrize("sig", [signal.SIGTERM, signal.SIGHUP])
@pytest.mark.parametrize("point", ["prompt", "editor", "saving"])
def test_a_signal_restores_the_terminal_and_leaves_no_partial_file(editor_board, sig, point):
    master, slave = os.openpty()
    before_tty = termios.tcgetattr(slave)
    before = snapshot(editor_board)
    proc = subprocess.Popen([test_call.QUILMAIL, "quil.cfg", "E"], cwd=editor_board, stdin=slave, stdout=slave,
                            stderr=slave)
    caller = Caller(master)
    try:
        caller.expect(b"(Y/n) ? ")
        if point != "prompt":
            caller.send(b"y")
            caller.expect(b"Enter subject of message : ")
            caller.send(b"Hello\r")
            caller.expect(b"(Y/n) ? ")
            caller.send(b"n")
            caller.expect(b"Is this ok (Y/n) ? ")
            caller.send(b"\r")
            caller.expect(b"> ")
            caller.send(b"A line of text\r")
            caller.expect(b"> ")
        if point == "saving":
            caller.send(b"\r")
            caller.expect(b"<S>ave <H>elp ")
            caller.send(b"s")
            caller.expect(b" Saving your message in Area: Messages to the SysOp\r\n")  # a pause of a second
        assert raw_mode_seen(slave)
        proc.send_signal(sig)
        assert proc.wait(timeout=WAIT) == 1
        assert termios.tcgetattr(slave) == before_tty
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        os.close(slave)
        os.close(master)
    after = snapshot(editor_board)
    written = after.pop("mail/sysop/2.msg", None)
    # A signal in the second's pause before the write leaves no message; one
    # that a slow machine delivers later waits for the whole file and its
    # "W" log line.
    assert written is None or (point == "saving" and written.endswith(b"(2:280/1)\r\n\x00"))
    log = "opus/QUILMAIL.LOG"
    if written is not None:
        assert after.pop(log)[len(before.pop(log, b"")):].endswith(b" QE: Mary Jones wrote a message to : Sam Sysop\r\n")
    assert after == before
    assert leftovers(editor_board) == []


# ---- quilcomp killed half-way ----------------------------------------------

def big_call_board(root):
    """The call board with a large echo area: Linux Talk holds 8,000
    messages, every hundredth to John Smith, so that a compile is still
    reading it when it is killed."""
    board = test_call.johns_board(root)
    board.post(0, "John Smith", frm="Sam Sysop", subject="Welcome", text=b"Hi John.\n", private=True)
    board.post(4, "John Smith", frm="Linus Tor", subject="Kernel build", text=b"It builds.\n")
    mine, other = message("JOHN SMITH"), message("SOMEONE ELSE")
    for n in range(2, 8002):
        (root / "mail" / "linux" / ("%d.msg" % n)).write_bytes(mine if n % 100 == 0 else other)
    return board


def index_files(root):
    return {name: (root / "quilmail" / name).read_bytes() for name in ("QUILAREA.DAT", "QUILMAIL.DAT", "QUILMAIL.IDX")}


def call_ends_normally(board):
    """A call that declines everything: whatever mail the index gives, the
    door ends with exit code 0."""
    call = Call(board)
    call.until("(y/N) ? ")
    call.child.send(b"N")
    found = call.child.expect_exact([b"(Y/n) ?", b"Press <ENTER> to continue. . ."])
    call.child.send(b"N" if found == 0 else b"\r")
    return call.end()


def kill_when_shown(board, mode, text):
    child = pexpect.spawn(QUILCOMP, ["quil.cfg", mode], cwd=str(board.root), timeout=WAIT)
    child.expect_exact(text)
    child.kill(signal.SIGKILL)
    child.expect(pexpect.EOF)
    child.close()
    assert child.signalstatus == signal.SIGKILL


@pytest.mark.parametrize("mode", ["C", "O"])  # O: the update without the EchoToss log
def test_quilcomp_killed_half_way_loses_no_message_and_a_new_compile_recovers(tmp_path, mode):
    board = big_call_board(tmp_path / "b")
    board.compile()
    if mode == "O":  # 2,000 new messages, every twentieth to John Smith
        for n in range(8002, 10002):
            (board.root / "mail" / "linux" / ("%d.msg" % n)).write_bytes(
                message("JOHN SMITH" if n % 20 == 0 else "SOMEONE ELSE"))
    messages = {name: data for name, data in snapshot(board.root / "mail").items()}
    # The last area's turn: the area table is written, the index half.
    kill_when_shown(board, mode, b"Compiling Area :   (4)" if mode == "C" else b"Updating Area :   (4)")
    assert snapshot(board.root / "mail") == messages
    assert leftovers(board.root) == []
    assert call_ends_normally(board) == 0

    board.compile()
    recovered = index_files(board.root)
    board.compile()
    assert index_files(board.root) == recovered          # the same as a compile that was never killed
    mail = indexed_mail(board.root / "quilmail")
    assert len(mail) == 2 + 80 + (100 if mode == "O" else 0)


# ---- quilmail: a whole call ------------------------------------------------

class FaultCall(Terminal):
    """A call whose door starts with preexec_fn (a file-size limit, the user
    nobody), under the fixed clock of test_call."""

    def __init__(self, board, preexec_fn=None):
        super().__init__(pexpect.spawn(test_call.QUILMAIL, ["quil.cfg"], cwd=str(board.root), dimensions=(25, 80),
                                       timeout=WAIT, env=clock_env("@" + test_call.NOW), preexec_fn=preexec_fn))


@pytest.fixture
def call_board(shared_tmp):
    """John Smith's board of test_call: a private netmail, two messages in
    the echo area Linux Talk (LINUX_TALK), one to All; compiled, open to the
    user nobody."""
    board = test_call.johns_board(shared_tmp / "b")
    board.post(0, "John Smith", frm="Sam Sysop", subject="Welcome", text=b"Hi John,\nwelcome to the board.\n",
               private=True)
    board.post(4, "John Smith", frm="Linus Tor", subject="Kernel build", text=b"It builds.\n")
    board.post(4, "John Smith", frm="Linus Tor", subject="Second one", text=b"Another line.\n")
    board.post(2, "All", frm="Sam Sysop", subject="Board news", text=b"The board moves on Friday.\n")
    board.compile()
    open_to_everyone(board.root)
    return board


def to_linux_talk(call):
    """From the start of the call to the first message of Linux Talk, read."""
    call.until("(y/N) ? ")
    call.type("Y", "(Y/n) ?\r\n")
    call.type("\r", "Press <ENTER> to continue. . .")
    call.type("\r", "<Q>uit")
    call.type("N", "<Q>uit")
    call.type("\r", "<N>ext Message ")


def header_words(path):
    """Times read, reply to, attribute and next reply of a message file."""
    data = path.read_bytes()
    return struct.unpack_from("<H", data, 164) + struct.unpack_from("<HHH", data, 184)


def test_reply_into_a_read_only_folder_is_not_saved_and_the_call_goes_on(call_board):
    linux = call_board.root / "mail" / "linux"
    os.chmod(linux, 0o555)
    call = FaultCall(call_board, as_nobody)
    to_linux_talk(call)
    before = snapshot(call_board.root)
    call.type("R", "> ")
    for _ in range(20):                          # 1,220 bytes of text
        call.type("z" * 60 + "\r", "> ")
    call.type("\r", "<H>elp")
    call.type("S", " Your message was NOT saved (error 5).")
    call.until("<Q>uit")                         # back to the reader, on the next message
    assert call.rows()[3] == " Re : Second one"
    call.type("Q", "QuilMail v3.15")
    assert call.end() == 0
    after = snapshot(call_board.root)
    assert sorted(p.name for p in linux.iterdir()) == ["1.msg", "2.msg"]
    assert header_words(linux / "1.msg") == (0, 0, 0x0004, 0)   # received, no reply linked
    assert not call_board.file("opus/ECHOTOSS.LOG").exists()
    assert "RJohn Smith replied on a message from Linus Tor" not in call_board.call_log()
    scratch = ("opus/QUILMAIL.LOG", "quilmail/QUILQUOT.CSA")   # the log's lines, the quote file of the reply
    assert {k: v for k, v in after.items() if k not in scratch} == \
        {k: v for k, v in before.items() if k not in scratch}
    assert leftovers(call_board.root) == []


def test_read_only_message_file_when_marking_received_is_a_critical_error_5(call_board):
    first = call_board.file("mail/linux/1.msg")
    os.chmod(first, 0o444)
    before = snapshot(call_board.root / "mail")
    call = FaultCall(call_board, as_nobody)
    call.until("(y/N) ? ")
    call.type("Y", "(Y/n) ?\r\n")
    call.type("\r", "Press <ENTER> to continue. . .")
    call.type("\r", "<Q>uit")
    call.type("N", "<Q>uit")
    call.type("M", " Your choice (C/n) ? : ")                 # mark it received without reading
    call.type("C", "<Q>uit")
    call.child.send(b"N")                                      # the next key meets the failed write
    assert call.end() == 1
    assert call.output.endswith(b"\r\nCritical error: 5\r\n")
    assert snapshot(call_board.root / "mail") == before


@pytest.mark.parametrize("kind", ["fifo", "folder"])
def test_a_message_replaced_by_no_plain_file_shows_as_gone(call_board, kind):
    call = FaultCall(call_board)
    call.until("(y/N) ? ")
    call.type("Y", "(Y/n) ?\r\n")
    call.type("\r", "Press <ENTER> to continue. . .")
    path = call_board.file("mail/linux/1.msg")
    path.unlink()
    os.mkfifo(path) if kind == "fifo" else path.mkdir()
    call.type("\r", "<Q>uit")
    call.type("N", "<Q>uit")
    assert call.rows()[2] == " To :  You've deleted this Msg"
    call.type("N", "<Q>uit")
    assert call.rows()[3] == " Re : Second one"
    call.type("+", "> ")                          # a reply beside the odd 1.msg is 3.msg
    call.type("Thanks.\r", "> ")
    call.type("\r", "<H>elp")
    call.type("S", "<Q>uit")
    call.type("Q", "QuilMail v3.15")
    assert call.end() == 0
    assert call_board.file("mail/linux/3.msg").read_bytes().startswith(
        test_call.header("John Smith", "Linus Tor", "Re: Second one", test_call.POSTED, reply_to=2,
                         attribute=0x0100, times_read=1, cost=1))


def test_files_deleted_or_replaced_while_the_door_runs(call_board):
    """The configuration and the index are read at the start: deleting them
    later changes nothing. A message deleted after the search shows as
    deleted; one replaced shows its new text."""
    call = FaultCall(call_board)
    call.until("(y/N) ? ")
    call.type("Y", "(Y/n) ?\r\n")
    call.type("\r", "Press <ENTER> to continue. . .")
    call_board.file("quil.cfg").unlink()
    for name in ("QUILMAIL.DAT", "QUILMAIL.IDX"):
        call_board.file("quilmail/" + name).unlink()
    call_board.file("mail/linux/1.msg").unlink()
    call_board.file("mail/linux/2.msg").write_bytes(
        test_call.header("Linus Tor", "John Smith", "Replaced", test_call.POSTED) + b"New text.\r\n\x00")
    call.type("\r", "<Q>uit")
    call.type("N", "<Q>uit")
    assert call.rows()[2] == " To :  You've deleted this Msg"
    call.type("N", "<Q>uit")
    assert call.rows()[3] == " Re : Replaced"
    call.type("\r", "<N>ext Message ")
    assert "New text." in call.rows()
    call.type("Q", "QuilMail v3.15")
    assert call.end() == 0
