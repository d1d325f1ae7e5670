"""End-to-end tests of quilcomp: the area table, the full compile and the
update, run on board folders, checked by the bytes of the files written
(QUILAREA.DAT, QUILMAIL.DAT walked through QUILMAIL.IDX), the screen text
and the exit codes."""

import os
import re
import struct
import subprocess

import pexpect
import pyte
import pytest

from conftest import QUILCOMP, Board, indexed_mail, quilboard
from quilfiles import area_record_bytes, mail_records, name_key, user_idx


BANNER = "QuilComp v3.15 \n\n\n"
USERS = ["JOHN SMITH", "MARY JONES", "SYSOP"]


def compiler_board(tmp_path, users=USERS, broadcast="All Users", extra=""):
    """The compiler's board in tmp_path/board with the users given. Tests add
    areas of their own (SYSTEMnn.DAT and a folder), post messages with
    quilboard, and write damaged or oddly named message files themselves.
    The index files go to C:\\MAIL."""
    board = Board(tmp_path / "board", users)
    (board.root / "MAIL").mkdir()
    board.index = "MAIL"
    board.broadcast = broadcast
    board.extra = extra
    return board


@pytest.fixture
def board(tmp_path):
    return compiler_board(tmp_path)


# --- command line and configuration -------------------------------------

USAGE_COUNT = "Try 'QuilComp <DRIVE:\\PATH\\CFGNAME> + U' (update) or 'C' (compile)\n"
USAGE_MODE = "Try 'QuilComp <DRIVE:\\PATH\\CFGNAME> + 'U' (update) or 'C' (compile)\n"


@pytest.mark.parametrize("args,text,code", [
    ([], USAGE_COUNT, 0),  # no arguments at all: the usage asked for
    (["a"], USAGE_COUNT, 1),
    (["a", "C", "x"], USAGE_COUNT, 1),
    (["--help", "X"], USAGE_MODE, 1),  # --help counts only alone
    (["a", "CC"], USAGE_MODE, 1),
    (["a", "COMPILE"], USAGE_MODE, 1),
    (["a", "x"], USAGE_MODE, 1),
    (["a", ""], USAGE_MODE, 1),
])
def test_usage_texts_and_their_exit_codes(tmp_path, args, text, code):
    p = subprocess.run([QUILCOMP] + args, capture_output=True, cwd=tmp_path)
    assert (p.returncode, p.stdout.decode()) == (code, BANNER + text)
    assert list(tmp_path.iterdir()) == []


@pytest.mark.parametrize("help, version", [("--help", "--version"), ("-h", "-V")])
def test_help_names_every_mode_on_standard_output(tmp_path, help, version):
    p = subprocess.run([QUILCOMP, help], capture_output=True, cwd=tmp_path)
    assert (p.returncode, p.stderr) == (0, b"")
    text = p.stdout.decode()
    assert text.startswith("Usage: quilcomp CONFIG MODE\n")
    for mode in ("C  full compile", "U  update", "O  update as U"):
        assert "    " + mode in text
    for code in ("0 a normal run", "1 a wrong mode", "110 a configuration"):
        assert code in text
    p = subprocess.run([QUILCOMP, version], capture_output=True, cwd=tmp_path)
    assert (p.returncode, p.stdout, p.stderr) == (0, b"QuilComp v3.15\n", b"")


def folder_state(root):
    """Every file and folder below root with its size and modification time."""
    return sorted((str(p.relative_to(root)), p.stat().st_size, p.stat().st_mtime_ns) for p in root.rglob("*"))


@pytest.mark.parametrize("drop,mode,missing", [
    ("PATH_TO_QUILMAIL", "C", "PATH_TO_QUILMAIL"),
    ("PATH_TO_OPUS", "C", "PATH_TO_OPUS"),
    ("PATH_TO_", "C", "PATH_TO_OPUS, PATH_TO_SYSTEMDAT, PATH_TO_QUILMAIL"),
    ("PATH_TO_QUILMAIL", "U", "PATH_TO_QUILMAIL"),
    ("PATH_TO_QUILMAIL", "o", "PATH_TO_QUILMAIL"),
])
def test_a_missing_key_stops_before_any_file_is_made(board, drop, mode, missing):
    board.config("0 1 2")
    cfg = board.root / "quil.cfg"
    cfg.write_text("".join(line for line in cfg.read_text().splitlines(True) if not line.startswith(drop)))
    before = folder_state(board.root)
    code, out = board.run(mode)
    assert code == 110
    assert out.endswith("Configuration Error in : quil.cfg, missing %s\n" % missing)
    assert folder_state(board.root) == before


@pytest.mark.parametrize("mode", ["C", "U"])
def test_a_file_without_known_keys_is_no_configuration(tmp_path, mode):
    before = folder_state(tmp_path)
    p = subprocess.run([QUILCOMP, "/bin/ls", mode], capture_output=True, cwd=tmp_path)
    assert p.returncode == 110
    assert p.stdout.decode("latin-1").endswith(
        "Configuration Error in : /bin/ls, no known key; is it the configuration file?\n")
    assert folder_state(tmp_path) == before


def test_blanks_and_tabs_at_the_end_of_the_area_list_drop_no_area(board):
    for n in (1, 2, 3):
        board.area(n, "Area %d" % n, "AREA%d" % n)
    board.config("1\t2 3 \t ")
    code, out = board.run("C")
    assert code == 0, out
    assert "Please check the log file!" not in out
    assert "Processed 3 areas." in out


def terminal_screen(args, cwd):
    """The lines left on an 80 x 25 terminal after quilcomp ran in it with
    args (trailing blanks and empty lines at the bottom dropped), and the
    exit code."""
    child = pexpect.spawn(QUILCOMP, [str(a) for a in args], cwd=str(cwd), dimensions=(25, 80), timeout=30)
    screen = pyte.Screen(80, 25)
    stream = pyte.ByteStream(screen)
    stream.feed(child.read())
    child.close()
    lines = [line.rstrip() for line in screen.display]
    while lines and not lines[-1]:
        lines.pop()
    return lines, child.exitstatus


@pytest.mark.parametrize("args,lines", [
    # Wrong number of parameters: the banner is cleared away.
    (["a"], ["Try 'QuilComp <DRIVE:\\PATH\\CFGNAME> + U' (update) or 'C' (compile)"]),
    # Wrong mode: written below the banner.
    (["a", "CC"], ["QuilComp v3.15", "", "",
                   "Try 'QuilComp <DRIVE:\\PATH\\CFGNAME> + 'U' (update) or 'C' (compile)"]),
])
def test_only_the_usage_text_for_a_wrong_parameter_count_clears_the_screen(tmp_path, args, lines):
    assert terminal_screen(args, tmp_path) == (lines, 1)


def test_missing_configuration_is_error_2(tmp_path):
    cfg = str(tmp_path / "NONE.CFG")
    p = subprocess.run([QUILCOMP, cfg, "c"], capture_output=True)
    assert p.returncode == 2
    assert p.stdout.decode() == (BANNER + "QuilComp v3.15  Error -=> File Not Found : %s\n\n"
                                 "QuilComp v3.15  Halt, errorlevel : 2\n\n" % cfg)


# --- area table ----------------------------------------------------------

def test_area_table_of_one_two_and_three_character_entries(board):
    board.area(1, "Netmail", "NET", priv=10)
    board.area(12, "Local chat", "LOCAL\\", priv=20)
    board.area(123, "Fido Echo", "ECHO", tag="FIDO_ECHO", priv=30, echo=True)
    board.msg("ECHO", "7.MSG", "JOHN SMITH")
    board.config("1 12 123")
    code, out = board.run("c")
    assert code == 0
    # The folder of area 12 ends in a backslash in its definition; the table drops it.
    expected = (area_record_bytes("C:\\NET", "  (1), Netmail", "", "C:\\NET\\1.MSG", 10, 0)
                + area_record_bytes("C:\\LOCAL", " (12), Local chat", "", "C:\\LOCAL\\1.MSG", 20, 0)
                + area_record_bytes("C:\\ECHO", "(123), Fido Echo", "FIDO_ECHO", "C:\\ECHO\\8.MSG", 30, 1))
    assert board.file("MAIL/QUILAREA.DAT").read_bytes() == expected
    assert out.startswith(BANNER + "Reading Quil.cfg.\nWriting C:\\mail\\quilarea.dat.\nProcessed 3 areas.\n\n")
    assert re.fullmatch(r"C \d\d [A-Z][a-z]{2} [ \d]\d:\d\d:\d\d QuilComp v3\.15  Compile\r\n", board.log())


def test_area_entries_that_give_no_record(board):
    board.area(44, "Low bits", "LOW")           # 300 is area 44 (SYSTEM2C.DAT)
    board.area(7, "No folder", "GONE", make_folder=False)
    board.area(9, "Kept", "KEPT")
    # abc is no number, 7 has no folder, 5 has no definition file, 1234 is
    # cut to 123 (none).
    board.config("300 abc 7 5 1234", "9 $9 9")
    p = subprocess.run([QUILCOMP, "quil.cfg", "C"], capture_output=True, cwd=board.root, timeout=30)
    code, out = p.returncode, p.stdout.decode("latin-1")
    assert code == 0
    # Each is named for the sysop with the host file tried and the keys that list it.
    root = board.root
    list_line = 1 + max(i for i, line in enumerate((root / "quil.cfg").read_bytes().split(b"\n"))
                        if line.startswith(b"SYSTEMDATNRSDEC_1"))
    assert p.stderr.decode() == (
        "quilcomp: quil.cfg, line %d: SYSTEMDATNRSDEC_1 word abc is no area number\n" % list_line +
        "quilcomp: C:\\GONE is %s/GONE: No such file or directory\n" % root +
        "quilcomp: area 5 is listed in SYSTEMDATNRSDEC_1 or SYSTEMDATNRSDEC_2 but has no area file\n"
        "quilcomp: C:\\OPUS\\SYSTEM05.DAT is %s/opus/SYSTEM05.DAT: No such file or directory\n" % root +
        "quilcomp: area 123 is listed in SYSTEMDATNRSDEC_1 or SYSTEMDATNRSDEC_2 but has no area file\n"
        "quilcomp: C:\\OPUS\\SYSTEM7B.DAT is %s/opus/SYSTEM7B.DAT: No such file or directory\n" % root)
    assert [(a["display"], a["folder"]) for a in board.areas()] == [
        ("(300), Low bits", "C:\\LOW"), ("  (9), Kept", "C:\\KEPT"), (" ($9), Kept", "C:\\KEPT"),
        ("  (9), Kept", "C:\\KEPT")]
    kept = lambda display: area_record_bytes("C:\\KEPT", display, "", "C:\\KEPT\\1.MSG", 0, 0)
    assert board.file("MAIL/QUILAREA.DAT").read_bytes() == (
        area_record_bytes("C:\\LOW", "(300), Low bits", "", "C:\\LOW\\1.MSG", 0, 0)
        + kept("  (9), Kept") + kept(" ($9), Kept") + kept("  (9), Kept"))
    assert ("Please check the log file!\n"
            "No Folder : C:\\GONE of area 7, not compiled\n"
            "No Area: 5. Check your SystemBbsDECNumbers in your .CFG file\n"
            "No Area: 123. Check your SystemBbsDECNumbers in your .CFG file\n"
            "Processed 4 areas.\n") in out
    log = board.log()
    lines = [l[18:] for l in log.split("\r\n") if l]
    assert lines == ["abc: is no decimal number, check the CFG.", "No Folder : C:\\GONE of area 7, not compiled",
                     "No Area : '5', check the CFG.", "No Area : '123', check the CFG.", "QuilComp v3.15  Compile"]
    assert [l[0] for l in log.split("\r\n") if l] == ["!", "!", "!", "!", "C"]


def test_logfile_none_in_any_case_writes_no_log_line(board):
    board.area(1, "Mail", "MAIL1")
    board.config("abc 5 1", extra="LOGFILE nOnE\r\n")   # the last LOGFILE line counts
    code, out = board.run("C")
    assert code == 0
    assert ("Please check the log file!\nNo Area: 5. Check your SystemBbsDECNumbers in your .CFG file\n"
            "Processed 1 areas.\n") in out
    assert not (board.root / "opus" / "QUIL.LOG").exists()
    assert not (board.root / "NONE").exists()


def test_no_valid_entry_makes_no_table_and_ends_with_126(board):
    board.config("xyz")
    code, out = board.run("C")
    assert code == 126
    assert "Processed 0 areas.\n\nNo area compiled from SYSTEMDATNRSDEC_1/_2, old index kept\n" in out
    assert sorted(p.name for p in board.file("MAIL").iterdir()) == ["QUILMAIL.LCK"]


# --- full compile ----------------------------------------------------------

def test_full_compile_indexes_unreceived_mail_to_users_and_broadcast(board):
    board.area(1, "Mail", "MAIL1")
    board.area(2, "Echo", "ECHO2", tag="ECHO2", echo=True)
    board.post(1, "John Smith")
    board.post(1, "JOHN SMITH", received=True)
    board.post(1, "Nobody Known")                             # no user
    board.post(1, "all users")                                # the broadcast name, any case
    board.post(1, "ALL USERS TOO")                            # not the whole name
    board.msg("MAIL1", "README.MSG", "Mary Jones")            # number 0
    board.msg("MAIL1", "40000.MSG", "SYSOP")                  # beyond the index's 16 bits: left out
    board.post(2, "mary jones", private=True)                 # private is no obstacle
    (board.root / "ECHO2" / "10.MSG").write_bytes(b"short")   # damaged: shorter than a header
    (board.root / "ECHO2" / "11.MSG").mkdir()                 # a folder named like a message
    board.msg("ECHO2", "12.mSg", "SYSOP")                     # any case of the name
    board.config("1 2 1")                                    # area 1 listed twice
    code, out = board.run("C")
    assert code == 125
    assert ("Reading User Records.\n\nMemory stats(1): " in out and "Processed 4 users.\n\n" in out)
    left_out = "Left out : 1 msgs above 32767 in   (1), Mail\n"
    assert ("Compiling Area :   (1), Mail\n" + left_out + "Compiling Area :   (2), Echo\n"
            "Compiling Area :   (1), Mail\n" + left_out in out)
    john, mary, sysop, all_users = (name_key(n) for n in ("JOHN SMITH", "MARY JONES", "SYSOP", "ALL USERS"))
    area1 = [(1, john), (4, all_users), (0, mary)]
    expected = ([(0, n, k) for n, k in area1] + [(1, 1, mary), (1, 12, sysop)]
                + [(2, n, k) for n, k in area1])
    assert board.mail_set() == sorted(expected)
    # Records are written in area order, then directory order.
    _, records = mail_records(board.file("MAIL/QUILMAIL.DAT").read_bytes())
    assert [(a, n) for _, a, n in records] == [(0, 1), (0, 4), (0, 0), (1, 1), (1, 12), (2, 1), (2, 4), (2, 0)]


def test_a_thousand_messages_to_one_user_make_a_deep_index(board):
    board.area(1, "Mail", "MAIL1")
    for n in range(1, 1001):
        board.msg("MAIL1", "%d.MSG" % n, "JOHN SMITH" if n % 3 else "MARY JONES")
    board.config("1")
    assert board.run("C")[0] == 0
    mail = board.mail()
    assert len(mail) == 1000
    john = [n for _, n, k in mail if k == name_key("JOHN SMITH")]
    assert john == sorted(john)


@pytest.mark.parametrize("content,users", [(b"", None), (b"\1\2\3", None), (user_idx(USERS) + b"\1\2", 3)])
def test_user_index_sizes(board, content, users):
    board.area(1, "Mail", "MAIL1")
    board.post(1, "JOHN SMITH")
    board.config("1")
    (board.root / "opus" / "USER.IDX").write_bytes(content)
    code, out = board.run("C")
    if users is None:
        assert code == 120
        assert out.endswith("Error reading your USER.IDX, please reindex with OMan\n")
        assert not (board.root / "MAIL" / "QUILMAIL.DAT").exists()
    else:
        assert code == 0
        assert "Processed %d users.\n" % users in out
        assert len(board.mail()) == 1


def test_user_index_larger_than_memory_is_a_heap_overflow(board):
    board.area(1, "Mail", "MAIL1")
    board.config("1")
    available = [int(l.split()[1]) * 1024 for l in open("/proc/meminfo") if l.startswith("MemAvailable:")][0]
    with open(board.root / "opus" / "USER.IDX", "wb") as f:
        f.truncate(available * 2)   # sparse: no disk is used
    code, out = board.run("C")
    assert code == 203
    assert out.endswith("Not enough memory for your USER.IDX\n")


@pytest.mark.parametrize("replace,code,text", [
    (lambda p: p.unlink(), 2, "File Not Found : "),
    (lambda p: (p.unlink(), p.mkdir()), 5, "File Access Denied : "),   # unreadable
])
def test_user_index_that_cannot_be_opened_is_reported(board, replace, code, text):
    board.area(1, "Mail", "MAIL1")
    board.config("1")
    replace(board.root / "opus" / "USER.IDX")
    got, out = board.run("C")
    assert got == code
    assert out.endswith("QuilComp v3.15  Error -=> %sC:\\OPUS\\USER.IDX\n\n"
                        "QuilComp v3.15  Halt, errorlevel : %d\n\n" % (text, code))


def folder_listing(folder):
    """Every name under folder with the bytes of each file (None for a folder)."""
    return {str(p.relative_to(folder)): None if p.is_dir() else p.read_bytes() for p in sorted(folder.rglob("*"))}


@pytest.mark.parametrize("name", ["QUILMAIL.DAT", "QUILMAIL.IDX", "QUILAREA.DAT"])
def test_a_file_that_cannot_be_put_in_place_stops_the_compile_before_any_area(board, name):
    board.area(1, "Mail", "MAIL1")
    board.post(1, "JOHN SMITH")
    board.config("1")
    assert board.run("C")[0] == 0
    board.post(1, "MARY JONES")
    (board.root / "MAIL" / name).unlink()
    (board.root / "MAIL" / name).mkdir()
    before = folder_listing(board.root / "MAIL")
    code, out = board.run("C")
    assert code == 121
    assert out.endswith("Processed 4 users.\n\nCan't create : C:\\MAIL\\%s check you .CFG file\n" % name)
    assert "Compiling Area" not in out
    # The old files and the folder in the way, and nothing else.
    assert folder_listing(board.root / "MAIL") == before
    # On a terminal the line stands alone on a cleared screen.
    assert terminal_screen(["quil.cfg", "C"], board.root) == (
        ["Can't create : C:\\MAIL\\%s check you .CFG file" % name], 121)


def test_a_compile_stopped_by_its_user_index_leaves_the_old_index_and_no_temporary_file(board):
    board.area(1, "Mail", "MAIL1")
    board.post(1, "JOHN SMITH")
    board.config("1")
    assert board.run("C")[0] == 0
    board.area(2, "More mail", "MAIL2")
    board.post(2, "JOHN SMITH")
    board.config("1 2")
    before = folder_listing(board.root / "MAIL")
    user_index = board.root / "opus" / "USER.IDX"
    user_index.unlink()
    code, out = board.run("C")
    assert code == 2
    assert out.endswith("Processed 2 areas.\n\nReading User Records.\n\n"
                        "QuilComp v3.15  Error -=> File Not Found : C:\\OPUS\\USER.IDX\n\n"
                        "QuilComp v3.15  Halt, errorlevel : 2\n\n")
    assert folder_listing(board.root / "MAIL") == before
    user_index.write_bytes(b"")
    code, out = board.run("C")
    assert code == 120
    assert "Error reading your USER.IDX, please reindex with OMan\n" in out
    assert folder_listing(board.root / "MAIL") == before


# --- update ----------------------------------------------------------------

def compiled_board(board, extra=""):
    """Area 1 (local, MAIL1), 2 (echo ECHO_A), 3 (echo ECHO_B), each with
    messages 1 to 9, compiled."""
    board.area(1, "Local", "MAIL1")
    board.area(2, "Echo A", "ECHOA", tag="ECHO_A", echo=True)
    board.area(3, "Echo B", "ECHOB", tag="ECHO_B", echo=True)
    for area in (1, 2, 3):
        for n in range(1, 10):
            board.post(area, "JOHN SMITH")
    board.config("1 2 3", extra=extra)
    assert board.run("C")[0] == 0
    return len(board.mail())


def test_update_indexes_the_new_range_and_stores_the_next_file(board):
    before = compiled_board(board)
    for n in range(10, 15):
        board.post(1, "Stranger %d" % n, received=n == 11)
    board.post(2, "Stranger")             # 10.MSG of area 2
    board.remove("MAIL1", 12)
    code, out = board.run("U")
    assert code == 0
    assert out == (BANNER + "\nUpdate Begin\nUpdating Area :   (1), Local\nUpdating Area :   (2), Echo A\n"
                   "Updating Area :   (3), Echo B\nUpdate End\n\n")
    new = [m for m in board.mail() if m[1] >= 10]
    assert sorted(new) == [(0, 10, name_key("Stranger 10")), (0, 13, name_key("Stranger 13")),
                           (0, 14, name_key("Stranger 14")), (1, 10, name_key("Stranger"))]
    assert len(board.mail()) == before + 4
    assert board.areas()[1]["next"] == "C:\\ECHOA\\11.MSG"
    assert board.areas()[0]["next"] == "C:\\MAIL1\\15.MSG"
    # The second run adds nothing and leaves the table as it is.
    table = board.file("MAIL/QUILAREA.DAT").read_bytes()
    assert board.run("u")[0] == 0
    assert len(board.mail()) == before + 4
    assert board.file("MAIL/QUILAREA.DAT").read_bytes() == table


def test_update_after_renumbering_stores_the_lower_next_file(board):
    before = compiled_board(board)
    for n in range(4, 10):
        board.remove("MAIL1", n)
    assert board.run("U")[0] == 0
    assert len(board.mail()) == before
    assert board.areas()[0]["next"] == "C:\\MAIL1\\4.MSG"


def test_update_leaves_an_area_whose_folder_cannot_be_listed_as_it_was(board):
    before = compiled_board(board)
    table = board.file("MAIL/QUILAREA.DAT").read_bytes()
    folder = board.root / "MAIL1"
    folder.rename(board.root / "AWAY")
    folder.write_bytes(b"")    # the folder's name is found, but it lists nothing
    code, out = board.run("U")
    assert code == 0
    assert "Updating Area :   (1), Local\n" in out
    assert board.file("MAIL/QUILAREA.DAT").read_bytes() == table
    folder.unlink()
    (board.root / "AWAY").rename(folder)
    assert board.run("U")[0] == 0
    assert len(board.mail()) == before   # nothing indexed twice


def add_new_mail(board):
    for area in (1, 2, 3):
        board.post(area, "JOHN SMITH")


def updated_areas(out):
    return [l.split("(")[1][0] for l in out.splitlines() if l.startswith("Updating Area")]


@pytest.mark.parametrize("log,areas", [
    (b"ECHO_A\r\n", ["1", "2"]),
    (b"echo_a\r\nECHO_B \r\n", ["1"]),                       # case and length count
    (b"ECHO_B" + b"x" * 100 + b"\r\n\r\nECHO_A", ["1", "2"]),  # long line, blank line, no line end
    # 150 lines: the first 100 count, ECHO_A on line 101 is not seen.
    (b"".join(b"T%d\r\n" % i for i in range(99)) + b"ECHO_B\r\nECHO_A\r\n"
     + b"".join(b"U%d\r\n" % i for i in range(49)), ["1", "3"]),
])
def test_tosser_filter_in_mode_u(tmp_path, log, areas):
    board = compiler_board(tmp_path, extra="USE_ECHOTOSS YESTERDAY\r\n")
    compiled_board(board)
    add_new_mail(board)
    (board.root / "opus" / "ECHOTOSS.LOG").write_bytes(log)
    code, out = board.run("U")
    assert code == 0
    assert "\nUpdate using: C:\\Opus\\Echotoss.Log\n" in out
    assert updated_areas(out) == areas
    assert (board.root / "opus" / "ECHOTOSS.LOG").exists()


def test_mode_o_ignores_the_tosser_log(tmp_path):
    board = compiler_board(tmp_path, extra="USE_ECHOTOSS YES\r\nDELETE_ECHOTOSS YES\r\n")
    compiled_board(board)
    add_new_mail(board)
    (board.root / "opus" / "ECHOTOSS.LOG").write_bytes(b"ECHO_A\r\n")
    code, out = board.run("o")
    assert code == 0
    assert "Update using" not in out
    assert updated_areas(out) == ["1", "2", "3"]
    assert (board.root / "opus" / "ECHOTOSS.LOG").exists()
    assert sorted(m[:2] for m in board.mail() if m[1] == 10) == [(0, 10), (1, 10), (2, 10)]


def test_delete_echotoss_erases_the_log_once_read(tmp_path):
    board = compiler_board(tmp_path, extra="USE_ECHOTOSS YES\r\nDELETE_ECHOTOSS YES\r\n")
    compiled_board(board)
    add_new_mail(board)
    (board.root / "opus" / "ECHOTOSS.LOG").write_bytes(b"ECHO_B\r\n")
    code, out = board.run("U")
    assert updated_areas(out) == ["1", "3"]
    assert not (board.root / "opus" / "ECHOTOSS.LOG").exists()
    # Without a log only the local areas are updated, with a message and a log entry.
    board.post(2, "JOHN SMITH")
    board.post(1, "JOHN SMITH")
    code, out = board.run("U")
    assert code == 0
    assert ("\nEchoToss file: C:\\OPUS\\ECHOTOSS.LOG not found. UpDate Only Local Areas.\n\n"
            "Updating Area :   (1), Local\nUpdate End\n") in out
    assert "C:\\OPUS\\ECHOTOSS.LOG not found. Upd. Only Local Areas\r\n" in board.log()


def test_missing_tosser_log_lets_only_local_and_untagged_echo_areas_through(tmp_path):
    board = compiler_board(tmp_path, extra="USE_ECHOTOSS YES\r\n")
    board.area(1, "Local", "MAIL1")
    board.area(2, "Untagged", "ECHOU", echo=True)
    board.area(3, "Echo B", "ECHOB", tag="ECHO_B", echo=True)
    board.config("1 2 3")
    assert board.run("C")[0] == 0
    add_new_mail(board)
    code, out = board.run("U")   # no log: the tag list is one empty tag
    assert code == 0
    assert updated_areas(out) == ["1", "2"]
    assert sorted(m[:2] for m in board.mail()) == [(0, 1), (1, 1)]
    add_new_mail(board)
    (board.root / "opus" / "ECHOTOSS.LOG").write_bytes(b"ECHO_B\r\n")
    code, out = board.run("U")
    assert updated_areas(out) == ["1", "3"]


def test_update_without_a_compile_cannot_read_the_mail_files(board):
    board.area(1, "Local", "MAIL1")
    board.config("1")
    assert board.run("C")[0] == 0
    (board.root / "MAIL" / "QUILMAIL.IDX").unlink()
    code, out = board.run("U")
    assert code == 122
    assert out.endswith("Can't read : C:\\MAIL\\QUILMAIL.IDX please do a full compile\n")
    # On a terminal the host's path follows, from standard error.
    rows, code = terminal_screen(["quil.cfg", "U"], board.root)
    assert (rows[0], code) == ("Can't read : C:\\MAIL\\QUILMAIL.IDX please do a full compile", 122)
    assert "".join(rows[1:]) == "quilcomp: C:\\MAIL\\QUILMAIL.IDX is %s/MAIL/QUILMAIL.IDX: " \
                                "No such file or directory" % board.root
    (board.root / "MAIL" / "QUILMAIL.DAT").unlink()
    code, out = board.run("U")
    assert code == 122
    assert out.endswith("Can't read : C:\\MAIL\\QUILMAIL.DAT please do a full compile\n")


def test_update_without_an_area_table_is_reported(board):
    board.config("1")
    code, out = board.run("U")
    assert code == 2
    assert out == (BANNER + "\nUpdate Begin\nNot compiled yet : run 'quilcomp quil.cfg C' first\n"
                   "QuilComp v3.15  Error -=> File Not Found : C:\\MAIL\\QUILAREA.DAT\n\n"
                   "QuilComp v3.15  Halt, errorlevel : 2\n\n")


@pytest.mark.parametrize("damage", [
    lambda p: p.write_bytes(p.read_bytes() + b"\0" * 100),   # the rest of a record from an older compile
    lambda p: p.write_bytes(p.read_bytes()[:242] * 257),    # more records than 8 bits can name
    lambda p: os.truncate(p, 242 << 30),                    # sparse, far too large to read into memory
])
def test_update_of_a_damaged_area_table_is_a_read_error(board, damage):
    compiled_board(board)
    damage(board.root / "MAIL" / "QUILAREA.DAT")
    code, out = board.run("U")
    assert code == 100
    assert "QuilComp v3.15  Error -=> Disk Read Error : C:\\MAIL\\QUILAREA.DAT\n" in out


def set_byte(path, at, value):
    data = bytearray(path.read_bytes())
    data[at] = value
    path.write_bytes(bytes(data))


@pytest.mark.parametrize("name,at,value,report", [
    ("QUILMAIL.IDX", 12, 196, "Fatal error 13 in the index files: the header gives record length 196, not 197\n"
                              "File: C:\\MAIL\\QUILMAIL.IDX  Record: 0\n"),
    ("QUILMAIL.DAT", 12, 16, "Fatal error 13 in the index files: the header gives record length 16, not 15\n"
                             "File: C:\\MAIL\\QUILMAIL.DAT  Record: 0\n"),
    # The root page (page 3 of three) says it holds 17 items: met by the first insert.
    ("QUILMAIL.IDX", 3 * 197, 17, "Fatal error 13 in the index files: a page holds more than 16 items\n"
                                  "File: C:\\MAIL\\QUILMAIL.IDX  Record: 3\n"),
])
def test_damage_met_by_an_update_ends_it_and_leaves_every_index_file_as_it_was(board, name, at, value, report):
    compiled_board(board)
    add_new_mail(board)
    assert struct.unpack_from("<i", board.file("MAIL/QUILMAIL.IDX").read_bytes(), 8)[0] == 3  # the root page
    set_byte(board.root / "MAIL" / name, at, value)
    before = folder_listing(board.root / "MAIL")
    code, out = board.run("U")
    assert code == 123
    assert out.endswith(report)
    assert folder_listing(board.root / "MAIL") == before
    code, again = board.run("U")   # the same damage, found again
    assert (code, again) == (123, out)


@pytest.mark.parametrize("name", ["QUILMAIL.DAT", "QUILMAIL.IDX"])
def test_an_index_file_of_no_whole_records_asks_for_a_full_compile(board, name):
    compiled_board(board)
    add_new_mail(board)
    path = board.root / "MAIL" / name
    path.write_bytes(path.read_bytes() + b"\0")   # not a file of this index
    before = folder_listing(board.root / "MAIL")
    code, out = board.run("U")
    assert code == 122
    assert out.endswith("Can't read : C:\\MAIL\\%s please do a full compile\n" % name)
    assert folder_listing(board.root / "MAIL") == before


@pytest.mark.parametrize("log", [
    "C:\\OPUS\\ECHOTOSS.LOG",      # not found
    "C:\\NODIR\\ECHOTOSS.LOG",     # a folder on the way is missing
    "Q:\\ECHOTOSS.LOG",             # a drive without its DRIVE_Q key
    "C:\\OPUS\\TOSSDIR",           # a folder in its place
])
def test_a_tosser_log_that_cannot_be_opened_leaves_the_update_to_the_local_areas(tmp_path, log):
    board = compiler_board(tmp_path, extra="USE_ECHOTOSS YES\r\nPATH_NAME_ECHOTOSS %s\r\n" % log)
    (board.root / "opus" / "TOSSDIR").mkdir()
    compiled_board(board)
    add_new_mail(board)
    code, out = board.run("U")
    assert code == 0
    assert out.endswith("\nEchoToss file: %s not found. UpDate Only Local Areas.\n\n"
                        "Updating Area :   (1), Local\nUpdate End\n\n" % log)
    assert log + " not found. Upd. Only Local Areas\r\n" in board.log()
    assert sorted(m[:2] for m in board.mail() if m[1] == 10) == [(0, 10)]


# --- the demo board, as quilboard makes it -----------------------------------

def expected_compile(root, users, broadcast):
    """What a full compile of root's areas 0 to 4 must index, read from the
    message files themselves: (area record, number, name key) of each
    unreceived message to a user or to the broadcast name."""
    keys = {int.from_bytes(users[i:i + 4], "little") for i in range(0, len(users) - 3, 4)}
    out = []
    for r, folder in enumerate(("netmail", "sysop", "local", "fidosys", "linux")):
        for path in (root / "mail" / folder).iterdir():
            data = path.read_bytes()
            to = data[36:72].split(b"\0")[0].decode("latin-1")
            attribute = int.from_bytes(data[186:188], "little")
            if attribute & 4:
                continue
            if name_key(to) in keys or to.upper() == broadcast:
                out.append((r, int(path.name.split(".")[0]), name_key(to)))
    return sorted(out)


def test_demo_board_compile_then_update_with_the_tosser_log(tmp_path):
    root = tmp_path / "demo"
    quilboard("init", root, "--demo")
    run = lambda mode: subprocess.run([QUILCOMP, "quil.cfg", mode], capture_output=True, cwd=root, timeout=30)
    p = run("C")
    assert p.returncode == 0, p.stdout
    indexed = lambda: sorted(indexed_mail(root / "quilmail"))
    users = (root / "opus" / "USER.IDX").read_bytes()
    assert indexed() == expected_compile(root, users, "ALL")
    assert len(indexed()) > 0
    before = indexed()

    # New mail in the local area, in FIDO_SYSOP (named by the tosser log) and
    # in LINUX_TALK (not named): the update adds the first two only.
    for area in (2, 3, 4):
        quilboard("post", root, area, "--from", "Sam Sysop", "--to", "John Smith", "--subject", "New")
    (root / "opus" / "ECHOTOSS.LOG").write_bytes(b"FIDO_SYSOP\r\n")
    p = run("U")
    assert p.returncode == 0
    added = sorted(set(indexed()) - set(before))
    assert [(a, k) for a, _, k in added] == [(2, name_key("JOHN SMITH")), (3, name_key("JOHN SMITH"))]
    assert (root / "opus" / "ECHOTOSS.LOG").exists()   # DELETE_ECHOTOSS NO
