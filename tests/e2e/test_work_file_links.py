"""Symbolic links planted where the programs keep their work files: on a
board folder that others may write in, a link at the found list, the quote
file, the index lock, a node folder or a node folder's file must not make
the door or the compiler write, create or truncate the file it names. Each
is refused with the file error report and exit code 5 (access denied), or
for a file that a full compile builds with the compile's own report of a
file it cannot make; the victim keeps its bytes."""

import os
import stat
import subprocess

import pytest

from conftest import QUILCOMP
from test_board import call
from test_call import WAIT, johns_board

VICTIM = b"the sysop's own file\r\n"
# No broadcast mail, read the mail, leave the list, reply to the first message.
REPLY_KEYS = b"NY\r+"


@pytest.fixture
def board(tmp_path):
    b = johns_board(tmp_path / "b")
    b.post("1", "John Smith", frm="Linus Tor", subject="Hello", text=b"Hello John\r\n")
    b.compile()
    return b


def plant(link, target):
    """A link at link (in place of the file the compile left there)."""
    link.parent.mkdir(parents=True, exist_ok=True)
    link.unlink(missing_ok=True)
    os.symlink(target, link)


def refusal(dos_path):
    return b"QuilMail v3.15 Error -=> File Access Denied : " + dos_path + b"\r\n"


@pytest.mark.parametrize("work_file, dos_path, keys, env", [
    ("quilmail/QUILFND.DAT", b"C:\\QUILMAIL\\QUILFND.DAT", b"N", {}),
    ("quilmail/QUILMAIL.LCK", b"C:\\QUILMAIL\\QUILMAIL.LCK", b"N", {}),
    ("quilmail/QUILQUOT.CSA", b"C:\\QUILMAIL\\QUILQUOT.CSA", REPLY_KEYS, {}),
    ("quilmail/NODE3/QUILFND.DAT", b"C:\\QUILMAIL\\NODE3\\QUILFND.DAT", b"N", {"QUILMAIL_NODE": "3"}),
    ("quilmail/NODE3/QUILQUOT.CSA", b"C:\\QUILMAIL\\NODE3\\QUILQUOT.CSA", REPLY_KEYS, {"QUILMAIL_NODE": "3"}),
])
@pytest.mark.parametrize("victim_exists", [True, False])
def test_a_link_at_a_work_file_of_the_door_is_refused(board, tmp_path, work_file, dos_path, keys, env,
                                                      victim_exists):
    victim = tmp_path / "victim"
    if victim_exists:
        victim.write_bytes(VICTIM)
    plant(board.file(work_file), victim)
    code, out, _ = call(board.root, keys, env=env)
    assert code == 5, out
    assert refusal(dos_path) in out
    assert b"QuilMail v3.15 Halt, errorlevel : 5\r\n" in out
    if victim_exists:
        assert victim.read_bytes() == VICTIM
    else:
        assert not victim.exists()  # not made through the link either
    assert board.file(work_file).is_symlink()


def test_a_link_in_place_of_a_node_folder_is_refused(board, tmp_path):
    elsewhere = tmp_path / "elsewhere"
    elsewhere.mkdir()
    plant(board.file("quilmail/NODE4"), elsewhere)
    code, out, _ = call(board.root, b"N", env={"QUILMAIL_NODE": "4"})
    assert code == 5, out
    assert refusal(b"C:\\QUILMAIL\\NODE4") in out
    assert list(elsewhere.iterdir()) == []


def test_a_node_folder_is_made_without_write_for_others(board):
    code, out, _ = call(board.root, b"NN\r", env={"QUILMAIL_NODE": "5"})
    assert code == 0, out
    folder = board.file("quilmail/NODE5")
    assert not stat.S_IMODE(folder.stat().st_mode) & 0o002
    assert (folder / "QUILFND.DAT").stat().st_size == 167


def test_a_link_at_the_index_lock_stops_the_compiler(board, tmp_path):
    victim = tmp_path / "victim"
    victim.write_bytes(VICTIM)
    plant(board.file("quilmail/QUILMAIL.LCK"), victim)
    r = subprocess.run([QUILCOMP, "quil.cfg", "C"], cwd=board.root, capture_output=True, timeout=WAIT)
    assert r.returncode == 5, r.stdout
    assert b"QuilComp v3.15  Error -=> File Access Denied : C:\\QUILMAIL\\QUILMAIL.LCK\n" in r.stdout
    assert victim.read_bytes() == VICTIM


@pytest.mark.parametrize("build_file", ["QUILAREA.DA$", "QUILMAIL.DA$", "QUILMAIL.ID$"])
def test_a_link_at_a_file_the_compile_builds_is_erased_as_a_leftover_never_followed(board, tmp_path, build_file):
    victim = tmp_path / "victim"
    victim.write_bytes(VICTIM)
    plant(board.file("quilmail/" + build_file), victim)
    r = subprocess.run([QUILCOMP, "quil.cfg", "C"], cwd=board.root, capture_output=True, timeout=WAIT)
    assert r.returncode == 0, r.stdout
    assert victim.read_bytes() == VICTIM
    assert not os.path.lexists(board.file("quilmail/" + build_file))
    assert board.file("quilmail/QUILMAIL.DAT").stat().st_size > 0
