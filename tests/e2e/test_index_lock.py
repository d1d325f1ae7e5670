"""The mail index between quilcomp and the doors, end to end: a door that
meets a running compile waits with its wait text on the caller's screen and
searches once the compile is done, or after 60 seconds reports the index as
missing; a compile that is killed or fails part-way leaves the previous
index, byte for byte, and the door finds the same mail as before."""

import fcntl
import os
import resource
import select
import signal
import subprocess
import time

import pexpect
import pytest

from conftest import QUILCOMP, QUILMAIL, quilboard
from fixedclock import clock_env
from quilfiles import index_entries, message

WAIT = 30
KEYS = b"NN\r"
WAIT_TEXT = b"Please wait.... \x1b[0;40;1;33;5mSearching.. "
INDEX = ["QUILAREA.DAT", "QUILMAIL.DAT", "QUILMAIL.IDX"]


def compile_board(root):
    r = subprocess.run([QUILCOMP, "quil.cfg", "C"], cwd=root, capture_output=True, timeout=WAIT)
    assert r.returncode == 0, r.stdout


@pytest.fixture
def board(tmp_path):
    root = tmp_path / "b"
    quilboard("init", root)
    quilboard("logon", root, "John Smith")
    (root / "mail/local/1.msg").write_bytes(message("John Smith"))
    (root / "mail/linux/1.msg").write_bytes(message("Mary Jones"))
    (root / "mail/local/2.msg").write_bytes(message("John Smith"))
    compile_board(root)
    return root


def found(root):
    data = (root / "quilmail" / "QUILFND.DAT").read_bytes()
    return [data[at + 1:at + 1 + data[at]].decode() for at in range(0, len(data), 167)]


class Door:
    """The door with stdio as the caller's line, the keys typed at once."""

    def __init__(self, root, env=None, strace=None):
        """strace: (call, N) runs the door under strace, killed at the Nth
        such call."""
        command = [QUILMAIL, "quil.cfg"]
        if strace is not None:
            command = ["strace", "-f", "-o", "/dev/null", "-e", "inject=%s:signal=SIGKILL:when=%d" % strace] + command
        self.proc = subprocess.Popen(command, cwd=root, stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     env=dict(os.environ if env is None else env, QUILMAIL_LINE="stdio"))
        self.proc.stdin.write(KEYS)
        self.proc.stdin.flush()
        self.out = b""

    def until(self, text):
        deadline = time.monotonic() + WAIT
        while text not in self.out:
            assert time.monotonic() < deadline, self.out
            ready, _, _ = select.select([self.proc.stdout], [], [], 1)
            if ready:
                chunk = os.read(self.proc.stdout.fileno(), 4096)
                assert chunk, self.out
                self.out += chunk

    def end(self):
        code = self.proc.wait(timeout=WAIT)
        self.out += self.proc.stdout.read()
        self.proc.stdin.close()
        return code


def hold_index_lock(root):
    """The lock a running compile holds: exclusive, on QUILMAIL.LCK."""
    f = open(root / "quilmail" / "QUILMAIL.LCK", "rb")
    fcntl.flock(f, fcntl.LOCK_EX)
    return f


def test_door_waits_for_a_running_compile_then_searches(board):
    lock = hold_index_lock(board)
    door = Door(board)
    door.until(WAIT_TEXT)
    # The door is held at the lock, not ended, whatever time it has had.
    assert door.proc.poll() is None
    lock.close()
    assert door.end() == 0
    assert found(board) == ["C:\\MAIL\\LOCAL\\1.MSG", "C:\\MAIL\\LOCAL\\2.MSG"]


def test_door_gives_up_after_60_seconds_as_for_a_missing_index(board):
    lock = hold_index_lock(board)
    # The clock runs 200 times as fast: the 60 seconds pass in 0.3.
    door = Door(board, clock_env("+0 x200", monotonic_too=True))
    assert door.end() == 1
    lock.close()
    assert door.out.endswith(WAIT_TEXT + b"\x1b[0;40;37m\b\x1b[2J\r\n\x1b[1;1f"
                             b"Can't find C:\\QUILMAIL\\QUILMAIL.DAT Please Compile with QUILCOMP.\r\n")
    assert (board / "quilmail" / "QUILFND.DAT").read_bytes() == b""  # only the node's lock made it


def test_lock_file_that_cannot_be_made_is_reported_and_nothing_is_searched(board):
    (board / "quilmail" / "QUILMAIL.LCK").unlink()
    (board / "quilmail" / "QUILMAIL.LCK").mkdir()
    door = Door(board)
    assert door.end() == 5
    assert b"QuilMail v3.15 Error -=> " in door.out and b"QUILMAIL.LCK" in door.out
    assert (board / "quilmail" / "QUILFND.DAT").read_bytes() == b""  # only the node's lock made it


def index_bytes(root):
    return {name: (root / "quilmail" / name).read_bytes() for name in INDEX}


@pytest.fixture
def big_board(tmp_path):
    """Three areas of 2,000 messages, 1 in 100 to John Smith: a compile
    that runs long enough to be stopped in the middle."""
    root = tmp_path / "big"
    quilboard("init", root)
    quilboard("logon", root, "John Smith")
    quilboard("user", root, "Mary Jones")
    for folder in ("local", "fidosys", "linux"):
        for n in range(1, 2001):
            (root / "mail" / folder / ("%d.msg" % n)).write_bytes(
                message("John Smith" if n % 100 == 0 else "Mary Jones"))
    compile_board(root)
    return root


def check_old_index_stands(root, before, found_before):
    assert index_bytes(root) == before
    index_entries((root / "quilmail" / "QUILMAIL.IDX").read_bytes())  # the tree check
    door = Door(root)
    assert door.end() == 0
    assert found(root) == found_before


# Where the compile is killed: at its start, once it has written its area
# table, while it reads the user keys and in the middle of the areas.
@pytest.mark.parametrize("after", [None, "Processed 5 areas.", "Reading User Records.",
                                   "Compiling Area :   (3)"])
def test_compile_killed_leaves_the_previous_index(big_board, after):
    door = Door(big_board)
    assert door.end() == 0
    found_before = found(big_board)
    assert len(found_before) == 60
    # A compile that gets to its end writes the same bytes again; one killed
    # earlier must leave the files as they were.
    before = index_bytes(big_board)
    comp = pexpect.spawn(QUILCOMP, ["quil.cfg", "C"], cwd=str(big_board), timeout=WAIT,
                         env=dict(os.environ, QUILCOMP_THREADS="1"))
    if after is not None:
        comp.expect_exact(after)
    comp.kill(signal.SIGKILL)
    comp.wait()
    check_old_index_stands(big_board, before, found_before)


def test_compile_that_fails_part_way_leaves_the_previous_index(big_board):
    door = Door(big_board)
    assert door.end() == 0
    found_before = found(big_board)
    # The next compile would give another index: one more message to John.
    (big_board / "mail/sysop/1.msg").write_bytes(message("John Smith"))
    before = index_bytes(big_board)
    size = 20000  # the new QUILMAIL.DAT grows past this part-way

    def limit():
        resource.setrlimit(resource.RLIMIT_FSIZE, (size, size))
    r = subprocess.run([QUILCOMP, "quil.cfg", "C"], cwd=big_board, capture_output=True, timeout=WAIT,
                       preexec_fn=limit)
    assert r.returncode == 123, r.stdout
    check_old_index_stands(big_board, before, found_before)
