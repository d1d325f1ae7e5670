"""The board as a new sysop sets it up: a door that runs as another user
than the one who compiled the index, a typo in an area list, long paths,
oddly named message files. Each test states what the sysop is told (the
screen, standard error, the log), the exit code, and what the caller gets."""

import os
import subprocess

import pytest

from conftest import QUILCOMP, QUILMAIL, WAIT, call_on_stdio
from test_compiler import compiler_board


def quilcomp(board, mode, config="quil.cfg", preexec_fn=None, prefix=()):
    """quilcomp in the board folder, after the command prefix (strace):
    (exit code, screen, standard error)."""
    p = subprocess.run([*prefix, QUILCOMP, config, mode], capture_output=True, cwd=board.root, timeout=WAIT,
                       preexec_fn=preexec_fn)
    return p.returncode, p.stdout.decode("latin-1"), p.stderr.decode("latin-1")


def log_lines(board, code="!"):
    return [line[18:] for line in board.log().splitlines() if line.startswith(code)]


def two_areas(board):
    """Areas 1 and 2 (MAIL1, MAIL2) with a message to John Smith each."""
    for area in (1, 2):
        board.area(area, "Area %d" % area, "MAIL%d" % area)
        board.post(area, "JOHN SMITH")


# ---- the area lists --------------------------------------------------------

def config_line(board, key):
    """The number of the last line of key (the one that counts)."""
    lines = (board.root / "quil.cfg").read_bytes().split(b"\n")
    return 1 + max(i for i, line in enumerate(lines) if line.startswith(key.encode()))


def test_an_area_list_with_commas_keeps_the_old_index_and_names_the_word(tmp_path):
    board = compiler_board(tmp_path)
    two_areas(board)
    board.config("1 2")
    board.compile()
    before = board.mail_set()
    assert len(before) == 2
    board.config("1,2")
    line = config_line(board, "SYSTEMDATNRSDEC_1")

    code, out, err = quilcomp(board, "C")
    assert code == 126
    assert ("Please check the log file!\nProcessed 0 areas.\n\n"
            "No area compiled from SYSTEMDATNRSDEC_1/_2, old index kept\n") in out
    assert "quilcomp: quil.cfg, line %d: SYSTEMDATNRSDEC_1 word 1,2 is no area number\n" % line in err
    assert log_lines(board)[-2:] == ["1,2: is no decimal number, check the CFG.",
                                     "No area compiled from SYSTEMDATNRSDEC_1/_2, old index kept"]
    assert board.mail_set() == before          # every caller keeps the mail
    assert len(board.areas()) == 2
    assert not [p for p in (board.root / "MAIL").iterdir() if p.name.endswith("$")]


def test_a_list_that_gives_some_areas_compiles_them_and_names_the_bad_word(tmp_path):
    board = compiler_board(tmp_path)
    two_areas(board)
    board.config("1 x 2", "7,8")
    code, out, err = quilcomp(board, "C")
    assert code == 0
    assert "Processed 2 areas.\n" in out
    assert err.count("is no area number") == 2
    assert "SYSTEMDATNRSDEC_1 word x is no area number" in err
    assert "line %d: SYSTEMDATNRSDEC_2 word 7,8 is no area number" % config_line(board, "SYSTEMDATNRSDEC_2") in err
    assert len(board.mail_set()) == 2


def test_empty_area_lists_still_give_an_empty_index(tmp_path):
    board = compiler_board(tmp_path)
    two_areas(board)
    board.config("")
    code, out, err = quilcomp(board, "C")
    assert (code, err) == (0, "")
    assert "Processed 0 areas.\n" in out
    assert board.mail_set() == []


# ---- an update before the first compile ----------------------------------

def test_an_update_on_a_board_never_compiled_says_to_compile_first(tmp_path):
    board = compiler_board(tmp_path)
    two_areas(board)
    board.config("1 2")
    code, out, err = quilcomp(board, "U")
    assert code == 2
    assert out.endswith("Update Begin\nNot compiled yet : run 'quilcomp quil.cfg C' first\n"
                        "QuilComp v3.15  Error -=> File Not Found : C:\\MAIL\\QUILAREA.DAT\n\n"
                        "QuilComp v3.15  Halt, errorlevel : 2\n\n")
    assert err.startswith("quilcomp: Not compiled yet : run 'quilcomp quil.cfg C' first\n")
    assert quilcomp(board, "C")[0] == 0
    assert quilcomp(board, "U")[0] == 0


# ---- odd message file names ----------------------------------------------

from conftest import Board  # noqa: E402
from test_search import AFTER, LOCAL, call as search_call, found, record  # noqa: E402
from quilfiles import message  # noqa: E402


def search_board(tmp_path):
    b = Board(tmp_path / "b")
    b.logon("John Smith")
    return b


def test_a_message_with_leading_zeros_is_indexed_and_found_under_its_own_name(tmp_path):
    board = search_board(tmp_path)
    folder = board.root / "mail" / "local"
    (folder / "007.msg").write_bytes(message("John Smith"))
    (folder / "8.msg").write_bytes(message("John Smith"))
    board.compile()
    code, _ = search_call(board, b"N" + AFTER)
    assert code == 0
    # The found list names the file as it is, so the reader opens it too.
    path = b"C:\\MAIL\\LOCAL\\007.msg"
    assert found(board) == bytes([len(path)]) + path + bytes(72 - len(path)) + record(LOCAL, 7)[73:] \
        + record(LOCAL, 8)
    # An update finds a new one too, and names two files of one number.
    (folder / "0009.MSG").write_bytes(message("John Smith"))
    (folder / "10.msg").write_bytes(message("John Smith"))
    (folder / "010.msg").write_bytes(message("John Smith"))
    code, out = board.run("U")
    assert code == 0
    assert "Updating Area :   (2), Local chat\nMsg 10 twice : 10.msg indexed, 010.msg not, in C:\\MAIL\\LOCAL\n" \
        in out
    assert sorted((a, n) for a, n, _ in board.mail()) == [(2, 7), (2, 8), (2, 9), (2, 10)]


def test_two_files_of_one_number_are_named_and_only_the_doors_is_indexed(tmp_path):
    board = search_board(tmp_path)
    folder = board.root / "mail" / "local"
    (folder / "5.msg").write_bytes(message("John Smith", subject="lower"))
    (folder / "5.MSG").write_bytes(message("John Smith", subject="upper"))
    (folder / "05.msg").write_bytes(message("John Smith", subject="zero"))
    code, out = board.run("C")
    assert code == 0
    assert ("Msg 5 twice : 5.MSG indexed, 05.msg not, in C:\\MAIL\\LOCAL\n"
            "Msg 5 twice : 5.MSG indexed, 5.msg not, in C:\\MAIL\\LOCAL\n") in out
    lines = [line[18:] for line in board.file("opus/QUILMAIL.LOG").read_bytes().decode().split("\r\n")
             if line.startswith("!")]
    assert lines == ["Msg 5 twice : 5.MSG indexed, 05.msg not, in C:\\MAIL\\LOCAL",
                     "Msg 5 twice : 5.MSG indexed, 5.msg not, in C:\\MAIL\\LOCAL"]
    assert [(a, n) for a, n, _ in board.mail()] == [(2, 5)]
    code, _ = search_call(board, b"N" + AFTER)
    assert code == 0
    assert found(board) == record(LOCAL, 5)


# ---- a door that runs as another user than quilcomp ------------------------

NOBODY = 65534
AS_NOBODY = ["setpriv", "--reuid=%d" % NOBODY, "--regid=%d" % NOBODY, "--clear-groups"]
needs_root = pytest.mark.skipif(os.geteuid() != 0, reason="runs the door as nobody, which needs root")


def door(board, keys=b"N" + AFTER, prefix=()):
    """The online door on its caller's line (stdio), after the command
    prefix (setpriv): (exit code, what the caller got, standard error)."""
    code, out, err = call_on_stdio(board.root, keys, timeout=WAIT, prefix=prefix)
    return code, out, err.decode("latin-1")


def door_as_nobody(board):
    return door(board, prefix=AS_NOBODY)


def board_of_nobody(shared_tmp):
    """A board whose folders belong to nobody, as a board's files belong to
    the board's user, with mail to John Smith compiled by root: the index
    files and the activity log are root's, readable by all."""
    board = search_board(shared_tmp)
    (board.root / "mail" / "local" / "1.msg").write_bytes(message("John Smith"))
    for folder, dirs, files in os.walk(board.root):
        os.chown(folder, NOBODY, NOBODY)
        for name in files:
            os.chown(os.path.join(folder, name), NOBODY, NOBODY)
    board.compile()
    index = board.root / "quilmail"
    assert os.stat(index / "QUILMAIL.DAT").st_uid == 0
    log = board.file("opus/QUILMAIL.LOG")
    assert os.stat(log).st_uid == 0 and os.stat(log).st_mode & 0o777 == 0o644
    return board


@needs_root
def test_a_door_that_may_only_read_the_index_serves_its_caller_and_names_the_log_it_cannot_write(shared_tmp):
    board = board_of_nobody(shared_tmp)
    index = board.root / "quilmail"
    before = {name: (index / name).read_bytes() for name in ("QUILMAIL.DAT", "QUILMAIL.IDX", "QUILAREA.DAT")}
    log = board.file("opus/QUILMAIL.LOG").read_bytes()

    code, out, err = door_as_nobody(board)
    assert code == 0, out
    assert b"Can't find" not in out
    assert found(board) == record(LOCAL, 1)                 # the caller's mail is listed
    assert {name: (index / name).read_bytes() for name in before} == before
    assert board.file("opus/QUILMAIL.LOG").read_bytes() == log
    # One note for the whole run, though the door has several lines to log.
    host = board.root / "opus" / "QUILMAIL.LOG"
    assert err == ("quilmail: the activity log C:\\OPUS\\QUILMAIL.LOG cannot be written "
                   "(%s: Permission denied); its lines are lost\n" % host)


@needs_root
def test_an_index_file_the_door_may_not_read_is_reported_as_access_denied(shared_tmp):
    board = board_of_nobody(shared_tmp)
    os.chmod(board.root / "quilmail" / "QUILMAIL.IDX", 0o600)
    code, out, err = door_as_nobody(board)
    assert code == 5
    assert b"Error -=> File Access Denied : C:\\QUILMAIL\\QUILMAIL.IDX\r\n" in out
    assert b"Halt, errorlevel : 5" in out
    assert b"Please Compile" not in out
    assert "quilmail: C:\\QUILMAIL\\QUILMAIL.IDX is %s/quilmail/QUILMAIL.IDX: Permission denied\n" % board.root \
        in err


def test_a_missing_index_tells_the_caller_and_the_sysop_to_compile(tmp_path):
    board = search_board(tmp_path)
    (board.root / "mail" / "local" / "1.msg").write_bytes(message("John Smith"))
    board.compile()
    (board.root / "quilmail" / "QUILMAIL.DAT").unlink()
    code, out, err = door(board)
    assert code == 1
    assert b"Can't find C:\\QUILMAIL\\QUILMAIL.DAT Please Compile with QUILCOMP.\r\n" in out
    assert err == (
        "quilmail: C:\\QUILMAIL\\QUILMAIL.DAT is %s/quilmail/QUILMAIL.DAT: No such file or directory\n"
        "quilmail: C:\\QUILMAIL\\QUILMAIL.DAT is missing: run quilcomp C to compile the mail index\n" % board.root)


# ---- long paths ------------------------------------------------------------

def test_a_board_on_a_path_longer_than_a_configuration_line_works_from_cron(tmp_path):
    """A board in a folder of 300 characters: its DRIVE_C line is longer than
    the 255 characters of a configuration line, and cron runs the programs
    with the configuration's absolute path."""
    root = tmp_path
    while len(str(root)) < 300:
        root = root / ("long-folder-name-" + "x" * 40)
    root.mkdir(parents=True)
    board = search_board(root)
    (board.root / "mail" / "local" / "1.msg").write_bytes(message("John Smith"))
    config = str(board.root / "quil.cfg")
    assert len(config) > 300
    assert any(len(line) > 255 for line in (board.root / "quil.cfg").read_text().splitlines())
    p = subprocess.run([QUILCOMP, config, "C"], capture_output=True, timeout=WAIT, cwd="/")
    assert p.returncode == 0, p.stdout
    assert p.stderr == b""
    assert [(a, n) for a, n, _ in board.mail()] == [(2, 1)]
    d = subprocess.Popen([QUILMAIL, config], cwd="/", stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE)
    try:
        d.stdin.write(b"N" + AFTER)
        d.stdin.flush()
        assert d.wait(timeout=WAIT) == 0
    finally:
        d.kill()
    assert found(board) == record(LOCAL, 1)
    assert b"John Smith has no mail" not in board.file("opus/QUILMAIL.LOG").read_bytes()


# ---- read errors -------------------------------------------------------------

import shutil  # noqa: E402

needs_strace = pytest.mark.skipif(shutil.which("strace") is None, reason="injects read errors with strace")


def failing_reads_of(path):
    """A command prefix under which every read of the file at path fails
    with EIO (strace's fault injection), in every thread."""
    return ["strace", "-f", "-qq", "-o", "/dev/null", "-P", str(path),
            "-e", "inject=read,pread64,readv,preadv:error=EIO"]


def mail_to_john(board, *numbers):
    """Messages of those numbers to John Smith in Local chat; its folder."""
    folder = board.root / "mail" / "local"
    for n in numbers:
        (folder / ("%d.msg" % n)).write_bytes(message("John Smith"))
    return folder


@needs_strace
def test_an_update_that_cannot_read_a_new_message_names_it_and_reads_it_next_time(tmp_path):
    board = search_board(tmp_path)
    folder = mail_to_john(board, 1)
    board.compile()
    mail_to_john(board, 2, 3, 4)
    code, out, _ = quilcomp(board, "U", prefix=failing_reads_of(folder / "3.msg"))
    assert code == 127, out
    assert "Updating Area :   (2), Local chat\nCan't read : C:\\MAIL\\LOCAL\\3.msg, error 30\n" in out
    log = board.file("opus/QUILMAIL.LOG").read_bytes().decode()
    assert [line[18:] for line in log.split("\r\n") if line.startswith("!") and "read" in line] == \
        ["Can't read : C:\\MAIL\\LOCAL\\3.msg, error 30"]
    # Message 2 is in; the area's mark stays before 3, so nothing after it is.
    assert sorted(n for a, n, _ in board.mail() if a == 2) == [1, 2]
    assert [a["next"] for a in board.areas()][2] == "C:\\MAIL\\LOCAL\\3.MSG"
    code, out = board.run("U")
    assert code == 0, out
    assert sorted(n for a, n, _ in board.mail() if a == 2) == [1, 2, 3, 4]
    assert [a["next"] for a in board.areas()][2] == "C:\\MAIL\\LOCAL\\5.MSG"


@needs_strace
def test_a_full_compile_that_cannot_read_a_message_names_it_and_ends_with_127(tmp_path):
    board = search_board(tmp_path)
    folder = mail_to_john(board, 1, 2)
    code, out, _ = quilcomp(board, "C", prefix=failing_reads_of(folder / "1.msg"))
    assert code == 127
    assert "Can't read : C:\\MAIL\\LOCAL\\1.msg, error 30\n" in out
    assert [(a, n) for a, n, _ in board.mail()] == [(2, 2)]


@needs_strace
def test_the_door_names_a_message_it_cannot_read_and_lists_the_rest(tmp_path):
    board = search_board(tmp_path)
    folder = mail_to_john(board, 1, 2)
    board.compile()
    code, out, err = door(board, prefix=failing_reads_of(folder / "1.msg"))
    assert code == 0
    assert found(board) == record(LOCAL, 2)
    lines = board.call_log()
    assert lines[1:3] == ["!Can't read : C:\\MAIL\\LOCAL\\1.MSG, error 30", "-John Smith didn't read mail"]
