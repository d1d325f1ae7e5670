"""Symbolic links planted where the programs keep their work files: on a
board folder that others may write in, a link at the found list, the quote
file, the index lock, a node folder or a node folder's file must not make
the door or the compiler write, create or truncate the file it names. Each
is refused with the file error report and exit code 5 (access denied), or
for a file that a full compile builds with the compile's own report of a
file it cannot make; the victim keeps its bytes."""

import os
import pathlib
import shutil
import stat
import struct
import subprocess
import tempfile

import pytest

from conftest import QUILCOMP, call_on_stdio as call
from quilfiles import message
from test_call import WAIT, Call, johns_board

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


# ---- The index files, the journal and the reply counter ----

def copy_aside(board, tmp_path, name):
    """A copy of the board's index file name outside the board, and a link
    to it in its place: read through the link, it would serve as well."""
    aside = tmp_path / ("aside-" + name)
    aside.write_bytes(board.file("quilmail/" + name).read_bytes())
    plant(board.file("quilmail/" + name), aside)
    return aside


def journal_bytes(sizes, entries):
    """An unfinished update's journal: a roll-back header with the old sizes
    of QUILAREA.DAT, QUILMAIL.DAT and QUILMAIL.IDX, and (file, offset,
    bytes) entries of old bytes to put back."""
    def fnv(data):
        h = 2166136261
        for b in data:
            h = ((h ^ b) * 16777619) & 0xFFFFFFFF
        return h
    head = b"QUILJNL\x1a" + b"R" + b"".join(struct.pack("<Q", s) for s in sizes)
    out = head + struct.pack("<I", fnv(head))
    for file, offset, data in entries:
        entry = struct.pack("<BQI", file, offset, len(data)) + data
        out += entry + struct.pack("<I", fnv(entry))
    return out


def run_compiler(board, mode):
    return subprocess.run([QUILCOMP, "quil.cfg", mode], cwd=board.root, capture_output=True, timeout=WAIT)


COMPILER_REFUSAL = b"QuilComp v3.15  Error -=> File Access Denied : "


def test_a_link_at_the_area_table_is_not_read_by_the_door(board, tmp_path):
    copy_aside(board, tmp_path, "QUILAREA.DAT")
    code, out, _ = call(board.root, b"N")
    assert code == 5, out
    assert refusal(b"C:\\QUILMAIL\\QUILAREA.DAT") in out
    assert b"Hello" not in out


@pytest.mark.parametrize("name", ["QUILMAIL.DAT", "QUILMAIL.IDX"])
def test_a_link_at_a_mail_index_file_is_not_read_by_the_door(board, tmp_path, name):
    aside = copy_aside(board, tmp_path, name)
    before = aside.read_bytes()
    code, out, _ = call(board.root, b"N")
    # Refused as the area table is: the file error it is, not a missing index.
    assert code == 5, out
    assert refusal(b"C:\\QUILMAIL\\" + name.encode()) in out
    assert b"Please Compile" not in out
    assert aside.read_bytes() == before


@pytest.mark.parametrize("mode", ["U", "O", "C"])
@pytest.mark.parametrize("name", ["QUILAREA.DAT", "QUILMAIL.DAT", "QUILMAIL.IDX"])
def test_a_link_at_an_index_file_stops_the_compiler(board, tmp_path, mode, name):
    aside = copy_aside(board, tmp_path, name)
    before = aside.read_bytes()
    board.post("1", "John Smith", subject="Second")  # new mail for the update to add
    r = run_compiler(board, mode)
    path = b"C:\\QUILMAIL\\" + name.encode()
    # Each refusal is the run's own report of a file it cannot use.
    if mode == "C":
        code, report = 121, b"Can't create : " + path + b" check you .CFG file\n"
    elif name == "QUILAREA.DAT":
        code, report = 5, COMPILER_REFUSAL + path + b"\n"
    else:
        code, report = 122, b"Can't read : " + path + b" please do a full compile\n"
    assert r.returncode == code, r.stdout
    assert report in r.stdout
    assert aside.read_bytes() == before
    assert board.file("quilmail/" + name).is_symlink()


def unfinished_update(board, victim):
    """The journal of an update cut off after it changed QUILMAIL.DAT, with a
    link to victim in place of QUILMAIL.DAT: rolled back through the link,
    the journal's old bytes would land in victim."""
    sizes = [board.file("quilmail/" + n).stat().st_size for n in ("QUILAREA.DAT", "QUILMAIL.DAT", "QUILMAIL.IDX")]
    sizes[1] = len(VICTIM)
    board.file("quilmail/QUILMAIL.JNL").write_bytes(journal_bytes(sizes, [(1, 0, b"EVIL")]))
    plant(board.file("quilmail/QUILMAIL.DAT"), victim)


def both_refuse_the_journal(board, mode):
    """The door and quilcomp in mode each end with 5, naming the journal
    as a file they may not use."""
    code, out, _ = call(board.root, b"N")
    assert code == 5, out
    assert refusal(b"C:\\QUILMAIL\\QUILMAIL.JNL") in out
    r = run_compiler(board, mode)
    assert r.returncode == 5, r.stdout
    assert COMPILER_REFUSAL + b"C:\\QUILMAIL\\QUILMAIL.JNL\n" in r.stdout


def test_the_recovery_never_writes_through_a_link_at_an_index_file(board, tmp_path):
    victim = tmp_path / "victim"
    victim.write_bytes(VICTIM)
    unfinished_update(board, victim)
    both_refuse_the_journal(board, "U")
    assert victim.read_bytes() == VICTIM
    assert board.file("quilmail/QUILMAIL.JNL").exists()  # kept for the sysop to see


def test_a_link_at_the_journal_is_not_read(board, tmp_path):
    """A journal elsewhere, linked in as QUILMAIL.JNL, would roll the index
    back to bytes of someone's choosing: it is refused and nothing changes."""
    index = {n: board.file("quilmail/" + n).read_bytes() for n in ("QUILAREA.DAT", "QUILMAIL.DAT", "QUILMAIL.IDX")}
    planted = tmp_path / "planted.jnl"
    planted.write_bytes(journal_bytes([len(b) for b in index.values()], [(1, 0, b"EVIL")]))
    plant(board.file("quilmail/QUILMAIL.JNL"), planted)
    both_refuse_the_journal(board, "O")
    assert {n: board.file("quilmail/" + n).read_bytes() for n in index} == index


def test_a_link_at_the_reply_counter_is_not_written_through(board, tmp_path):
    board.set_key("REPLY_KLUDGES YES")
    victim = tmp_path / "victim"
    victim.write_bytes(VICTIM)
    plant(board.file("quilmail/QUILMSID.DAT"), victim)
    # Read the mail, reply "Short." and save it, then quit.
    code, out, _ = call(board.root, b"NY\r+Short.\r\rSQ")
    assert code == 0, out
    assert victim.read_bytes() == VICTIM
    # The reply is saved all the same, without the MSGID that no counter gave.
    reply = board.file("mail/sysop/2.msg").read_bytes()
    assert b"Short.\r" in reply
    assert b"\x01MSGID" not in reply


# ---- Files swapped while the caller sits at a prompt ----

def found_record(path, area):
    def field(s, width):
        b = s.encode("latin-1")
        return bytes([len(b)]) + b + bytes(width - 1 - len(b))
    return field(path, 73) + field(area, 61) + field("", 33)


@pytest.fixture
def secret():
    """A mode-0600 file outside the board that reads as a message to John,
    on a path short enough for a found record."""
    folder = pathlib.Path(tempfile.mkdtemp(prefix="quil"))
    path = folder / "secret.msg"
    path.write_bytes(message("John Smith", frm="Root", subject="Top secret", text=b"the root password\r"))
    path.chmod(0o600)
    yield path
    shutil.rmtree(folder)


@pytest.mark.parametrize("how", ["renamed over", "rewritten in place"])
def test_a_found_list_changed_at_the_read_prompt_never_leads_out_of_the_areas(board, secret, how):
    before = secret.read_bytes()
    call = Call(board)
    call.until("(y/N) ? ")
    call.type("N", "(Y/n)")
    listed = board.file("quilmail/QUILFND.DAT")
    planted = found_record(str(secret), "SECRETS")
    if how == "renamed over":
        other = board.file("quilmail/planted")
        other.write_bytes(planted)
        os.replace(other, listed)
    else:
        with open(listed, "r+b") as f:
            f.write(planted)
    call.type("Y", "Press <ENTER>")
    call.type("\r", "<Q>uit")
    if how == "renamed over":
        call.type("R", "<R>eply to this message")
    else:
        call.child.send(b"RM")  # nothing to read or mark
    call.type("Q", "Thank you for using")
    assert call.end() == 0
    assert b"Top secret" not in call.output and b"root password" not in call.output
    if how == "renamed over":  # the list the search wrote, read from its open file
        assert b"Hello John" in call.output
    else:  # the record changed in the file names no area's message: gone
        assert b" You've deleted this Msg" in call.output
    assert secret.read_bytes() == before


@pytest.mark.parametrize("how", ["renamed over", "a link"])
def test_a_quote_file_changed_in_the_editor_is_not_read_back(board, secret, how):
    call = Call(board)
    call.until("(y/N) ? ")
    call.type("N", "(Y/n)")
    call.type("Y", "Press <ENTER>")
    call.type("\r", "<Q>uit")
    call.type("+", "> ")
    quote = board.file("quilmail/QUILQUOT.CSA")
    assert b"Hello John" in quote.read_bytes()
    if how == "a link":
        plant(quote, secret)
    else:
        other = board.file("quilmail/planted")
        other.write_bytes(secret.read_bytes())
        os.replace(other, quote)
    call.type("\r", "<S>ave")
    call.child.send(b"+")
    assert call.end() == 5
    assert refusal(b"C:\\QUILMAIL\\QUILQUOT.CSA") in call.output
    assert b"root password" not in call.output
