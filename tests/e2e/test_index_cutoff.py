"""A full compile and an update cut off at every step: strace's fault
injection kills quilcomp at the Nth call of write, rename, fsync or unlink
(every N until the run gets through), on a small board with new mail. Each
time, the next program that meets the index (the door, or quilcomp again)
finds it whole: the three index files hold, byte for byte, what they held
before the run or what the run gives when it is not cut off, the door lists
the mail of before or of after, and no journal or temporary file is left.
A termination signal at any write leaves the same without any recovery:
the run's own way out rolls back or erases what it had begun."""

import os
import select
import shutil
import subprocess
import time

import pytest

from conftest import QUILCOMP, quilboard
from quilfiles import area_records, message
from test_index_lock import Door, compile_board, found, index_bytes

WAIT = 30
CALLS = ["write", "rename", "fsync", "unlink"]
LEFTOVER_NAMES = {"QUILMAIL.JNL", "QUILAREA.DA$", "QUILMAIL.DA$", "QUILMAIL.ID$"}


def leftovers(root):
    return sorted(p.name for p in (root / "quilmail").iterdir() if p.name.upper() in LEFTOVER_NAMES)


@pytest.fixture(scope="module")
def boards(tmp_path_factory):
    """A compiled board of 40 messages in two areas (John Smith's every
    third) whose tosser log names the echo area, and the same board with 12
    new messages in each area, half of them to John Smith: what the cut-off
    runs start from."""
    root = tmp_path_factory.mktemp("cutoff") / "b"
    quilboard("init", root)
    quilboard("logon", root, "John Smith")
    quilboard("user", root, "Mary Jones")
    for folder in ("local", "linux"):
        for n in range(1, 21):
            (root / "mail" / folder / ("%d.msg" % n)).write_bytes(
                message("John Smith" if n % 3 == 0 else "Mary Jones"))
    compile_board(root)
    tags = [a["tag"] for a in area_records((root / "quilmail" / "QUILAREA.DAT").read_bytes()) if a["echo"]]
    (root / "opus" / "ECHOTOSS.LOG").write_bytes("".join(t + "\r\n" for t in tags).encode())
    for folder in ("local", "linux"):
        for n in range(21, 33):
            (root / "mail" / folder / ("%d.msg" % n)).write_bytes(
                message("John Smith" if n % 2 == 0 else "Mary Jones"))
    return root


def copy(board, to):
    """A copy of the board whose drive C is the copy."""
    shutil.copytree(board, to, symlinks=True)
    cfg = to / "quil.cfg"
    cfg.write_bytes(cfg.read_bytes().replace(b"DRIVE_C " + bytes(board), b"DRIVE_C " + bytes(to), 1))
    return to


def door_search(root, inject=None):
    """John Smith's call up to the end of its search (the door asks whether
    to read the mail, or shows the no-mail screen), under strace killing the
    door at the given call when inject is (call, N). Returns whether the
    search got to its end."""
    door = Door(root, strace=inject)
    deadline = time.monotonic() + WAIT
    while b"(Y/n)" not in door.out and b"Press <ENTER>" not in door.out:
        assert time.monotonic() < deadline, door.out
        ready, _, _ = select.select([door.proc.stdout], [], [], 1)
        if ready:
            chunk = os.read(door.proc.stdout.fileno(), 4096)
            if not chunk and inject is not None:
                assert door.end() == -9, door.out  # strace dies of its tracee's signal
                return False
            assert chunk, door.out
            door.out += chunk
    door.proc.kill()
    door.end()
    return True


def door_found(root):
    """The found list of John Smith's call."""
    assert door_search(root)
    return found(root)


def quilcomp(root, mode, inject=None):
    """quilcomp on one thread (so that its calls come in one order), under
    strace killing it at the given call when inject is (call, N). Returns
    the exit code, negative for a signal."""
    args = [QUILCOMP, "quil.cfg", mode]
    if inject is not None:
        args = ["strace", "-f", "-o", "/dev/null", "-e", "inject=%s:signal=SIGKILL:when=%d" % inject] + args
    r = subprocess.run(args, cwd=root, capture_output=True, timeout=WAIT,
                       env=dict(os.environ, QUILCOMP_THREADS="1"))
    return r.returncode if r.returncode < 128 else -(r.returncode - 128)


@pytest.mark.parametrize("mode", ["C", "U"])
def test_a_run_cut_off_at_any_call_leaves_the_index_of_before_or_of_after(boards, tmp_path, mode):
    before = index_bytes(boards)
    found_before = door_found(copy(boards, tmp_path / "before"))
    reference = copy(boards, tmp_path / "after")
    assert quilcomp(reference, mode) == 0
    after = index_bytes(reference)
    found_after = door_found(reference)
    assert after != before and found_after != found_before  # the run changes the index

    outcomes = set()
    for call in CALLS:
        for n in range(1, 1000):
            cut = copy(boards, tmp_path / ("%s-%d" % (call, n)))
            code = quilcomp(cut, mode, (call, n))
            if code == 0:
                break  # the run made fewer such calls
            assert code == -9, (call, n, code)
            again = copy(cut, tmp_path / ("%s-%d-again" % (call, n)))
            # The door recovers the index before it searches.
            listed = door_found(cut)
            assert listed in (found_before, found_after), (call, n)
            state = index_bytes(cut)
            assert state in (before, after), (call, n)
            assert listed == (found_before if state == before else found_after), (call, n)
            assert leftovers(cut) == [], (call, n)
            outcomes.add(state == after)
            # quilcomp recovers it too: the same run again gives the index of after.
            assert quilcomp(again, mode) == 0, (call, n)
            assert index_bytes(again) == after, (call, n)
            assert leftovers(again) == [], (call, n)
            shutil.rmtree(again)
            shutil.rmtree(cut)
        else:
            pytest.fail("quilcomp never got through without a %s" % call)
    assert outcomes == {False, True}  # cut off before its commit and after it


# One handler serves the four signals: each is sent to one of the two runs.
@pytest.mark.parametrize("mode,sig", [("C", "SIGINT"), ("U", "SIGTERM"), ("C", "SIGHUP"), ("U", "SIGQUIT")])
def test_a_signal_at_any_write_ends_the_run_with_the_index_of_before_or_of_after(boards, tmp_path, mode, sig):
    before = index_bytes(boards)
    reference = copy(boards, tmp_path / "after")
    assert quilcomp(reference, mode) == 0
    after = index_bytes(reference)
    outcomes = set()
    for n in range(1, 1000):
        cut = copy(boards, tmp_path / ("write-%d" % n))
        args = ["strace", "-f", "-o", "/dev/null", "-e", "inject=write:signal=%s:when=%d" % (sig, n),
                QUILCOMP, "quil.cfg", mode]
        code = subprocess.run(args, cwd=cut, capture_output=True, timeout=WAIT,
                              env=dict(os.environ, QUILCOMP_THREADS="1")).returncode
        state = index_bytes(cut)
        # Nothing is left to recover: the signal's way out rolls back or
        # erases what the run had begun.
        assert leftovers(cut) == [], n
        assert state in (before, after), n
        if code == 0:
            break  # the run made fewer writes
        assert code == 1, n
        outcomes.add(state == after)
        shutil.rmtree(cut)
    else:
        pytest.fail("quilcomp never got through")
    assert False in outcomes


def test_a_recovery_cut_off_is_done_again_by_the_next_program(boards, tmp_path):
    """An update killed just before it erases its journal leaves the journal
    whole: the door that meets it is itself killed at each call of its roll
    back (pwrite64, ftruncate, fsync, unlink), and the next door still finds
    the index of before."""
    before = index_bytes(boards)
    found_before = door_found(copy(boards, tmp_path / "before"))
    left = copy(boards, tmp_path / "left")
    assert quilcomp(left, "U", ("unlink", 1)) == -9
    assert "QUILMAIL.JNL" in leftovers(left)
    assert index_bytes(left) != before
    met = set()
    for call in ["pwrite64", "ftruncate", "fsync", "unlink"]:
        for n in range(1, 100):
            cut = copy(left, tmp_path / ("%s-%d" % (call, n)))
            if door_search(cut, (call, n)):
                break
            met.add(call)
            assert door_found(cut) == found_before, (call, n)
            assert index_bytes(cut) == before, (call, n)
            assert leftovers(cut) == [], (call, n)
            shutil.rmtree(cut)
    assert met == {"pwrite64", "ftruncate", "fsync", "unlink"}  # the roll back makes each of them


def test_a_journal_that_cannot_be_cleared_is_reported_and_nothing_runs_on_the_index(boards, tmp_path):
    board = copy(boards, tmp_path / "b")
    (board / "quilmail" / "QUILMAIL.JNL").mkdir()   # in the journal's place
    before = index_bytes(board)
    r = subprocess.run([QUILCOMP, "quil.cfg", "U"], cwd=board, capture_output=True, timeout=WAIT)
    assert r.returncode == 5
    assert r.stdout.endswith(b"QuilComp v3.15  Error -=> File Access Denied : C:\\QUILMAIL\\QUILMAIL.JNL\n\n"
                             b"QuilComp v3.15  Halt, errorlevel : 5\n\n")
    door = Door(board)
    assert door.end() == 5
    assert b"Error -=> File Access Denied : C:\\QUILMAIL\\QUILMAIL.JNL" in door.out
    assert index_bytes(board) == before
    assert (board / "quilmail" / "QUILFND.DAT").read_bytes() == b""  # only the node's lock made it
