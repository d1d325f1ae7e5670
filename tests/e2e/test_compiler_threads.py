"""quilcomp with its message headers read on several threads: the files it
writes (QUILAREA.DAT, QUILMAIL.DAT, QUILMAIL.IDX byte for byte), its screen
and its exit code are those of the run on one thread, for a full compile, an
update and a compile that fails half-way."""

import re
import resource

import pytest

from quilfiles import message, name_key
from test_compiler import BANNER, Board

THREADS = ["1", "2", "8"]
USERS = ["JOHN SMITH", "MARY JONES", "SYSOP"]
# Recipients by message number: users, the broadcast name in any case, and
# names that are nobody on the board.
NAMES = ["JOHN SMITH", "Mary Jones", "all users", "Nobody Here", "sysop", "Stranger"]


def net_message(n):
    """Message n of the large area: its to-name and whether it is received."""
    return NAMES[n % len(NAMES)], n % 7 == 3


def make_board(root):
    """A board of four areas: NET (300 messages named in lower case, every
    seventh received, with a gap and three files that cannot be read), an
    empty area, ECHO (messages named in both cases, README.MSG, a short file)
    and NET once more. One message folder is missing, so its area gives no
    record."""
    board = Board(root, users=USERS)
    board.area(1, "Netmail", "NET")
    board.area(2, "Empty", "EMPTY")
    board.area(3, "Echo", "ECHO", tag="ECHO_A", echo=True)
    board.area(4, "Gone", "GONE", make_folder=False)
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
    board.config("1 2 3 4", "1")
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


def outcome(board, code_out):
    """Exit code, screen and the three files; the free memory that the
    screen reports changes from run to run and is left out."""
    code, out = code_out
    out = re.sub(r"(Memory stats\(\d\): )\d+", r"\1N", out)
    return code, out, board.file("MAIL/QUILAREA.DAT"), board.file("MAIL/QUILMAIL.DAT"), board.file(
        "MAIL/QUILMAIL.IDX")


@pytest.fixture(scope="module")
def runs(tmp_path_factory):
    """For each thread count: the outcome of quilcomp C, then of quilcomp U
    after the new mail, each on a board of its own made the same way."""
    result = {}
    for threads in THREADS:
        board = make_board(tmp_path_factory.mktemp("t" + threads))
        env = {"QUILCOMP_THREADS": threads}
        compiled = outcome(board, board.run("C", env))
        mail = board.mail()
        add_new_mail(board)
        updated = outcome(board, board.run("U", env))
        result[threads] = compiled, mail, updated, board.mail()
    return result


def test_full_compile_is_the_same_on_any_number_of_threads(runs):
    compiled, mail, _, _ = runs["1"]
    code, out = compiled[:2]
    assert code == 0
    assert out.startswith(BANNER + "Reading Quil.cfg.\nWriting C:\\mail\\quilarea.dat.\nProcessed 4 areas.\n\n"
                          "Reading User Records.\n\n")
    assert out.endswith("users.\n\nCompiling Area :   (1), Netmail\nCompiling Area :   (2), Empty\n"
                        "Compiling Area :   (3), Echo\nCompiling Area :   (1), Netmail\n")
    # What one thread indexes, as the rules give it.
    expected_net = [(n, name_key(net_message(n)[0])) for n in range(1, 301)
                    if n not in (50, 60, 61, 62) and not net_message(n)[1]
                    and net_message(n)[0].upper() in ("JOHN SMITH", "MARY JONES", "SYSOP", "ALL USERS")]
    expected = ([(0, n, k) for n, k in expected_net]
                + [(2, 1, name_key("MARY JONES")), (2, 2, name_key("JOHN SMITH")), (2, 2, name_key("SYSOP")),
                   (2, 0, name_key("SYSOP"))]
                + [(3, n, k) for n, k in expected_net])
    assert sorted(mail) == sorted(expected)
    for threads in THREADS[1:]:
        assert runs[threads][0] == compiled, threads
        assert runs[threads][1] == mail, threads


def test_update_is_the_same_on_any_number_of_threads(runs):
    _, before, updated, after = runs["1"]
    code, out = updated[:2]
    assert code == 0
    assert out == (BANNER + "\nUpdate Begin\nUpdating Area :   (1), Netmail\nUpdating Area :   (2), Empty\n"
                   "Updating Area :   (3), Echo\nUpdating Area :   (1), Netmail\nUpdate End\n\n")
    new_net = [(n, name_key("Somebody Else" if n == 305 else net_message(n)[0])) for n in range(301, 341)
               if n not in (310, 320) and not net_message(n)[1]]
    added = ([(0, n, k) for n, k in new_net] + [(1, 1, name_key("JOHN SMITH"))]
             + [(3, n, k) for n, k in new_net])
    assert sorted(after) == sorted(before + added)
    for threads in THREADS[1:]:
        assert runs[threads][2] == updated, threads
        assert runs[threads][3] == after, threads


def test_a_compile_that_fails_half_way_ends_the_same_on_any_number_of_threads(tmp_path):
    """No file may grow past 30,000 bytes: the mail files' first large write
    fails while the first of two areas of 5,000 messages is being scanned,
    with headers read ahead; the fatal path reports it and ends the run."""
    def limit():
        resource.setrlimit(resource.RLIMIT_FSIZE, (30000, 30000))
    results = {}
    for threads in THREADS:
        board = Board(tmp_path / threads, users=USERS)
        for area in (1, 2):
            board.area(area, "Area %d" % area, "A%d" % area)
            for n in range(1, 5001):
                board.msg("A%d" % area, "%d.MSG" % n, "JOHN SMITH")
        board.config("1 2")
        results[threads] = outcome(board, board.run("C", {"QUILCOMP_THREADS": threads}, limit))
    code, out = results["1"][:2]
    assert code != 0
    scan = out[out.index("Compiling Area"):]
    assert scan.startswith("Compiling Area :   (1), Area 1\nFatal error 101 in the index files: "
                           "a record was written short\n")
    assert "(2), Area 2" not in scan
    for threads in THREADS[1:]:
        assert results[threads] == results["1"], threads
