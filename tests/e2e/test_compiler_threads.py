"""quilcomp with its message headers read on several threads: the files it
writes (QUILAREA.DAT, QUILMAIL.DAT, QUILMAIL.IDX byte for byte), its screen,
its log and its exit code are those of the run on one thread, for a full
compile, the updates U and O, a compile on a host that refuses threads, and
a compile and an update that fail half-way; and each area's folder is
listed once a run."""

import os
import re
import resource
import shutil
import subprocess
import tempfile
from collections import Counter
from pathlib import Path

import pytest

from conftest import QUILCOMP
from quilfiles import message, name_key
from test_compiler import BANNER, compiler_board

THREADS = ["1", "2", "8"]
USERS = ["JOHN SMITH", "MARY JONES", "SYSOP"]
# Recipients by message number: users, the broadcast name in any case, and
# names that are nobody on the board.
NAMES = ["JOHN SMITH", "Mary Jones", "all users", "Nobody Here", "sysop", "Stranger"]


def net_message(n):
    """Message n of the large area: its to-name and whether it is received."""
    return NAMES[n % len(NAMES)], n % 7 == 3


# The area lists: an entry that is no number and an area without a
# definition file write log lines.
AREA_LIST = "1 2 3 4 5 abc 9"
# U filters the echo areas by the EchoToss log, which is missing: a log line,
# and the echo area is skipped without a word. O reads no EchoToss log.
TOSSER = "USE_ECHOTOSS YES\r\nPATH_NAME_ECHOTOSS C:\\OPUS\\ECHOTOSS.LOG\r\n"
LOG_TIME = re.compile(rb"^(.) \d\d [A-Z][a-z]{2} [ \d]\d:\d\d:\d\d ", re.M)


def make_board(root):
    """A board of five areas: NET (300 messages named in lower case, every
    seventh received, with a gap and three files that cannot be read), an
    empty area, ECHO (messages named in both cases, README.MSG, a short file),
    BROKEN (its folder is a plain file, so it cannot be listed) and NET once
    more. One message folder is missing, so its area gives no record."""
    board = compiler_board(root, users=USERS)
    board.area(1, "Netmail", "NET")
    board.area(2, "Empty", "EMPTY")
    board.area(3, "Echo", "ECHO", tag="ECHO_A", echo=True)
    board.area(4, "Gone", "GONE", make_folder=False)
    board.area(5, "Broken", "BROKEN", make_folder=False)
    (board.root / "BROKEN").write_bytes(message("JOHN SMITH"))
    for n in range(1, 301):
        if n == 50:
            continue  # deleted
        to, received = net_message(n)
        board.msg("NET", "%d.msg" % n, to, attribute=4 if received else 0)
    (board.root / "NET" / "60.msg").write_bytes(message("JOHN SMITH")[:100])  # shorter than a header
    (board.root / "NET" / "61.msg").unlink()
    (board.root / "NET" / "61.msg").mkdir()                                   # a folder named like a message
    (board.root / "NET" / "62.msg").write_bytes(b"")
    board.msg("ECHO", "1.MSG", "MARY JONES")
    board.msg("ECHO", "2.msg", "JOHN SMITH")
    board.msg("ECHO", "2.MSG", "SYSOP")
    board.msg("ECHO", "README.MSG", "SYSOP")
    (board.root / "ECHO" / "3.MSG").write_bytes(b"short")
    board.config(AREA_LIST, "1")
    return board


def add_new_mail(board):
    """New mail since the compile: NET 301 to 340 (one deleted, one
    re-addressed after it was written, one cut short, every seventh
    received); the empty area's first message; an old message of NET
    re-addressed to nobody."""
    for n in range(301, 341):
        to, received = net_message(n)
        board.msg("NET", "%d.msg" % n, to, attribute=4 if received else 0)
    (board.root / "NET" / "310.msg").unlink()
    board.msg("NET", "305.msg", "Somebody Else")
    (board.root / "NET" / "320.msg").write_bytes(b"\0" * 50)
    board.msg("EMPTY", "1.MSG", "JOHN SMITH")
    board.msg("NET", "7.msg", "Somebody Else")


def add_echo_mail(board):
    """New mail in the echo area, which U skipped: 4.MSG to 6.MSG, 5.MSG
    received."""
    for n in (4, 5, 6):
        board.msg("ECHO", "%d.MSG" % n, "SYSOP", attribute=4 if n == 5 else 0)


def outcome(board, code_out):
    """Exit code, screen, log and the three files; the free memory that the
    screen reports and the times of the log change from run to run and are
    left out."""
    code, out = code_out
    out = re.sub(r"(Memory stats\(\d\): )\d+", r"\1N", out)
    log = board.root / "opus" / "QUIL.LOG"
    log = LOG_TIME.sub(rb"\1 TIME ", log.read_bytes()) if log.exists() else b""
    files = [board.root / "MAIL" / name for name in ("QUILAREA.DAT", "QUILMAIL.DAT", "QUILMAIL.IDX")]
    return (code, out, log) + tuple(f.read_bytes() if f.exists() else None for f in files)


@pytest.fixture(scope="module")
def runs(tmp_path_factory):
    """For each thread count, on a board of its own made the same way: the
    outcome of quilcomp C, then of U after the new mail, then of O after the
    echo area's new mail, each with the messages indexed after it."""
    result = {}
    for threads in THREADS:
        board = make_board(tmp_path_factory.mktemp("t" + threads))
        env = {"QUILCOMP_THREADS": threads}
        compiled = outcome(board, board.run("C", env))
        mail = board.mail()
        add_new_mail(board)
        board.config(AREA_LIST, "1", extra=TOSSER)
        updated = outcome(board, board.run("U", env))
        mail_u = board.mail()
        add_echo_mail(board)
        updated_o = outcome(board, board.run("O", env))
        result[threads] = compiled, mail, updated, mail_u, updated_o, board.mail()
    return result


def test_full_compile_is_the_same_on_any_number_of_threads(runs):
    compiled, mail = runs["1"][:2]
    code, out = compiled[:2]
    assert code == 0
    assert out.startswith(BANNER + "Reading Quil.cfg.\nWriting C:\\mail\\quilarea.dat.\n"
                          "No Folder : C:\\GONE of area 4, not compiled\nPlease check the log file!\n"
                          "No Area: 9. Check your SystemBbsDECNumbers in your .CFG file\nProcessed 5 areas.\n\n"
                          "Reading User Records.\n\n")
    # Of 2.msg and 2.MSG only the file that the door opens as 2.MSG is indexed.
    assert out.endswith("users.\n\nCompiling Area :   (1), Netmail\nCompiling Area :   (2), Empty\n"
                        "Compiling Area :   (3), Echo\nMsg 2 twice : 2.MSG indexed, 2.msg not, in C:\\ECHO\n"
                        "Compiling Area :   (5), Broken\nCompiling Area :   (1), Netmail\n")
    assert compiled[2] == (b"! TIME No Folder : C:\\GONE of area 4, not compiled\r\n"
                           b"! TIME abc: is no decimal number, check the CFG.\r\n"
                           b"! TIME No Area : '9', check the CFG.\r\n"
                           b"C TIME QuilComp v3.15  Compile\r\n"
                           b"! TIME Msg 2 twice : 2.MSG indexed, 2.msg not, in C:\\ECHO\r\n")
    # What one thread indexes: each message that is not received and is to
    # a user or to the broadcast name, less the deleted 50 and the damaged 60
    # to 62.
    expected_net = [(n, name_key(net_message(n)[0])) for n in range(1, 301)
                    if n not in (50, 60, 61, 62) and not net_message(n)[1]
                    and net_message(n)[0].upper() in ("JOHN SMITH", "MARY JONES", "SYSOP", "ALL USERS")]
    expected = ([(0, n, k) for n, k in expected_net]
                + [(2, 1, name_key("MARY JONES")), (2, 2, name_key("SYSOP")), (2, 0, name_key("SYSOP"))]
                + [(4, n, k) for n, k in expected_net])
    assert sorted(mail) == sorted(expected)
    for threads in THREADS[1:]:
        assert runs[threads][0] == compiled, threads
        assert runs[threads][1] == mail, threads


def test_updates_are_the_same_on_any_number_of_threads(runs):
    compiled, before, updated, after_u, updated_o, after_o = runs["1"]
    code, out, log = updated[:3]
    assert code == 0
    assert out == (BANNER + "\nUpdate Begin\n\nUpdate using: C:\\Opus\\Echotoss.Log\n"
                   "\nEchoToss file: C:\\OPUS\\ECHOTOSS.LOG not found. UpDate Only Local Areas.\n\n"
                   "Updating Area :   (1), Netmail\nUpdating Area :   (2), Empty\n"
                   "Updating Area :   (5), Broken\nUpdating Area :   (1), Netmail\nUpdate End\n\n")
    assert log == compiled[2] + b"! TIME C:\\OPUS\\ECHOTOSS.LOG not found. Upd. Only Local Areas\r\n"
    new_net = [(n, name_key("Somebody Else" if n == 305 else net_message(n)[0])) for n in range(301, 341)
               if n not in (310, 320) and not net_message(n)[1]]
    added = ([(0, n, k) for n, k in new_net] + [(1, 1, name_key("JOHN SMITH"))]
             + [(4, n, k) for n, k in new_net])
    assert sorted(after_u) == sorted(before + added)
    # O: the echo area's new mail (its stored next file is still 4.MSG), and
    # nothing new elsewhere.
    code, out, log = updated_o[:3]
    assert code == 0
    assert out == (BANNER + "\nUpdate Begin\nUpdating Area :   (1), Netmail\nUpdating Area :   (2), Empty\n"
                   "Updating Area :   (3), Echo\nUpdating Area :   (5), Broken\nUpdating Area :   (1), Netmail\n"
                   "Update End\n\n")
    assert log == updated[2]
    assert sorted(after_o) == sorted(after_u + [(2, 4, name_key("SYSOP")), (2, 6, name_key("SYSOP"))])
    for threads in THREADS[1:]:
        assert runs[threads][2:] == runs["1"][2:], threads


def folder_listings(board, mode, threads):
    """Runs quilcomp under strace and counts, per message folder, how often
    it was listed to its end (a getdents64 that returns 0)."""
    trace = board.root.parent / ("trace-%s-%s" % (mode, threads))
    p = subprocess.run(["strace", "-f", "-qq", "-e", "trace=getdents64", "-y", "-o", str(trace), QUILCOMP, "quil.cfg",
                        mode], cwd=board.root, env={**os.environ, "QUILCOMP_THREADS": threads},
                       capture_output=True, timeout=60)
    assert p.returncode == 0, p.stdout
    ends = re.findall(r"getdents64\(\d+<([^>]*)>, .*\) = 0$", trace.read_text(), re.M)
    folders = {"NET", "EMPTY", "ECHO", "BROKEN"}
    return Counter(os.path.basename(f) for f in ends if os.path.basename(f) in folders)


@pytest.mark.parametrize("threads", ["1", "8"])
def test_each_area_folder_is_listed_once_a_run(tmp_path, threads):
    """NET has two area records, so two listings; the folder of BROKEN is a
    file and cannot be listed; U skips the echo area, O does not."""
    board = make_board(tmp_path)
    assert folder_listings(board, "C", threads) == {"NET": 2, "EMPTY": 1, "ECHO": 1}
    add_new_mail(board)
    board.config(AREA_LIST, "1", extra=TOSSER)
    assert folder_listings(board, "U", threads) == {"NET": 2, "EMPTY": 1}
    assert folder_listings(board, "O", threads) == {"NET": 2, "EMPTY": 1, "ECHO": 1}


@pytest.mark.skipif(os.geteuid() != 0, reason="runs quilcomp as nobody, which needs root")
def test_threads_that_the_host_refuses_leave_the_compile_to_the_others(tmp_path):
    """Run as nobody with a limit of one process, quilcomp gets no worker
    thread at all: it reads every header itself and writes what one thread
    writes, instead of aborting."""
    alone = make_board(tmp_path)
    expected = outcome(alone, alone.run("C", {"QUILCOMP_THREADS": "1"}))
    # A folder that nobody may enter and write in, outside the test's own.
    root = Path(tempfile.mkdtemp(prefix="quilthreads"))
    try:
        board = make_board(root)
        for path in [root, *root.rglob("*")]:
            os.chmod(path, 0o777 if path.is_dir() else 0o666)
        p = subprocess.run(["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "prlimit", "--nproc=1",
                            QUILCOMP, "quil.cfg", "C"], cwd=board.root, capture_output=True, timeout=30,
                           env={**os.environ, "QUILCOMP_THREADS": "8"})
        # Only the notes of the areas that give no record, as on one thread.
        lines = (board.root / "quil.cfg").read_bytes().split(b"\n")
        list_line = 1 + max(i for i, line in enumerate(lines) if line.startswith(b"SYSTEMDATNRSDEC_1"))
        assert p.stderr.decode() == (
            "quilcomp: C:\\GONE is %s/board/GONE: No such file or directory\n" % root +
            "quilcomp: quil.cfg, line %d: SYSTEMDATNRSDEC_1 word abc is no area number\n" % list_line +
            "quilcomp: area 9 is listed in SYSTEMDATNRSDEC_1 or SYSTEMDATNRSDEC_2 but has no area file\n"
            "quilcomp: C:\\OPUS\\SYSTEM09.DAT is %s/board/opus/SYSTEM09.DAT: No such file or directory\n" % root)
        assert outcome(board, (p.returncode, p.stdout.decode("latin-1"))) == expected
    finally:
        shutil.rmtree(root)


@pytest.mark.parametrize("mode,line", [("C", "Compiling Area : "), ("U", "Updating Area : ")])
def test_a_run_that_fails_half_way_ends_the_same_on_any_number_of_threads(tmp_path, mode, line):
    """No file may grow more than 30,000 bytes past the largest one at the
    start: the mail files' first large write fails while the first of two
    areas of 5,000 new messages is being scanned, with headers read ahead;
    the fatal path reports it and ends the run, and nothing follows: no line
    of the second area, no area table record written back (U), the same
    files as on one thread."""
    results = {}
    for threads in THREADS:
        board = compiler_board(tmp_path / threads, users=USERS)
        for area in (1, 2):
            board.area(area, "Area %d" % area, "A%d" % area)
        board.config("1 2")
        first = 1
        if mode == "U":
            assert board.run("C")[0] == 0
            first = 2
        for area in (1, 2):
            for n in range(first, 5001):
                board.msg("A%d" % area, "%d.MSG" % n, "JOHN SMITH")
        size = max([f.stat().st_size for f in (board.root / "MAIL").iterdir()], default=0) + 30000

        def limit():
            resource.setrlimit(resource.RLIMIT_FSIZE, (size, size))
        tables = board.file("MAIL/QUILAREA.DAT").read_bytes() if mode == "U" else None
        results[threads] = outcome(board, board.run(mode, {"QUILCOMP_THREADS": threads}, limit))
        if mode == "U":
            assert results[threads][3] == tables, threads
    code, out = results["1"][:2]
    assert code == 123
    scan = out[out.index(line):].splitlines()
    assert scan[:2] == [line + "  (1), Area 1", "Fatal error 101 in the index files: a record was written short"]
    # Then only the report (the closing of the files in the fatal path may
    # report a second failed write).
    assert all(re.fullmatch(r"Fatal error 101 in the index files: a record was written short|"
                            r"File: C:\\MAIL\\QUILMAIL\.(DAT|IDX|DA\$|ID\$)  Record: \d+", s) for s in scan[2:]), scan
    for threads in THREADS[1:]:
        assert results[threads] == results["1"], threads


def charset_message(to, kludge):
    """A message to the name given as bytes, its text naming its charset."""
    h = bytearray(message("x"))
    h[36:72] = to + bytes(36 - len(to))
    return bytes(h[:190]) + kludge + b"Hi.\r\0"


def test_names_in_other_charsets_are_keyed_alike_on_any_number_of_threads(tmp_path):
    """To-names in UTF-8 and CP866 are keyed in code page 437 from their own
    charsets, the same on every thread count: the readers convert them at
    once."""
    cyrillic = "Иван Петров"
    names = [("Jürgen Müller".encode(), b"\x01CHRS: UTF-8 4\r"),
             (cyrillic.encode("cp866"), b"\x01CODEPAGE: 866\r"),
             ("Jürgen Müller".encode("cp437"), b""),
             (cyrillic.encode(), b"\x01CHRS: UTF-8 4\r")]
    results = []
    for threads in THREADS:
        board = compiler_board(tmp_path / threads, users=["Jürgen Müller", "Ivan Petrov"])
        board.area(1, "Netmail", "NET")
        for n in range(1, 201):
            to, kludge = names[n % len(names)]
            (board.root / "NET" / ("%d.msg" % n)).write_bytes(charset_message(to, kludge))
        board.config("1")
        code, _ = board.run("C", {"QUILCOMP_THREADS": threads})
        assert code == 0
        results.append(board.mail())
    assert results[0] == results[1] == results[2]
    keys = Counter(k for _, _, k in results[0])
    # The Cyrillic name is the user "Ivan Petrov" in code page 437.
    assert keys == {name_key("Jürgen Müller".encode("cp437").decode("latin-1")): 100, name_key("Ivan Petrov"): 100}
