"""A caller with more mail than the index and the found list can number:
33,000 messages to John Smith in one area (message files written directly,
as a tosser leaves them) and a few in another. What quilcomp reports and
indexes, what the door lists and logs, and how often one call lists each
folder (strace)."""

import os
import re
import subprocess
import threading
import time

import pytest

from conftest import QUILCOMP, QUILMAIL, Board
from quilfiles import area_records, mail_records, message, name_key
from test_search import LINUX, LOCAL, found, record

MESSAGES = 33000
OTHERS = 60  # John's messages in the Linux area
GONE = range(11, OTHERS + 1)  # of them, deleted after a compile: the index's entries name no file
LIMIT = 32767
LEFT_OUT = "Left out : %d msgs above 32767 in   (2), Local chat" % (MESSAGES - LIMIT)
# The caller's keys: no broadcast mail, read it now, ENTER through every
# pause of the message list (which takes ENTER only) and on through some
# messages (each read and marked received); then a reply (R reads the
# message and R again replies, or R replies and the second is its text's
# first letter), saved, and Q.
KEYS = b"NY" + b"\r" * 400 + b"RRThanks.\r\rS" + b"Q"


@pytest.fixture
def big(tmp_path):
    b = Board(tmp_path / "b")
    b.logon("John Smith")
    local = b.root / "mail" / "local"
    john = message("John Smith")
    for n in range(1, MESSAGES + 1):
        (local / ("%d.msg" % n)).write_bytes(john)
    for n in range(1, OTHERS + 1):
        (b.root / "mail" / "linux" / ("%d.msg" % n)).write_bytes(john)
    return b


def compile_board(board):
    r = subprocess.run([QUILCOMP, "quil.cfg", "C"], cwd=board.root, capture_output=True, timeout=60)
    return r.returncode, r.stdout.decode("latin-1")


def log_lines(board, code):
    text = (board.root / "opus" / "QUILMAIL.LOG").read_bytes().decode("latin-1")
    return [line[18:] for line in text.split("\r\n") if line.startswith(code + " ")]


def call(board, keys, prefix=()):
    """The online door on stdio with keys typed ahead, its output read while
    it runs; prefix runs it under another program (strace)."""
    p = subprocess.Popen([*prefix, QUILMAIL, "quil.cfg"], cwd=board.root, stdin=subprocess.PIPE,
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    out = []
    reader = threading.Thread(target=lambda: out.append(p.stdout.read()))
    reader.start()
    try:
        p.stdin.write(keys)
        p.stdin.flush()
        code = p.wait(timeout=120)
    finally:
        p.kill()
        reader.join()
        p.stdin.close()
    return code, out[0]


def test_the_compile_leaves_out_what_the_index_cannot_number_and_says_so(big):
    code, out = compile_board(big)
    assert code == 125
    assert "Compiling Area :   (2), Local chat\n" + LEFT_OUT + "\n" in out
    assert out.count("Left out : ") == 1
    assert log_lines(big, "!") == [LEFT_OUT]
    _, records = mail_records((big.root / "quilmail" / "QUILMAIL.DAT").read_bytes())
    areas = [a["folder"] for a in area_records((big.root / "quilmail" / "QUILAREA.DAT").read_bytes())]
    john = name_key("John Smith")
    local = [n for k, a, n in records if k == john and areas[a] == LOCAL[0]]
    linux = [n for k, a, n in records if k == john and areas[a] == LINUX[0]]
    assert sorted(local) == list(range(1, LIMIT + 1))
    assert sorted(linux) == list(range(1, OTHERS + 1))


def test_an_update_leaves_out_new_files_above_32767_and_says_so(big):
    local = big.root / "mail" / "local"
    for n in range(32001, MESSAGES + 1):
        (local / ("%d.msg" % n)).unlink()
    assert compile_board(big)[0] == 0
    john = message("John Smith")
    for n in range(32001, MESSAGES + 1):
        (local / ("%d.msg" % n)).write_bytes(john)
    r = subprocess.run([QUILCOMP, "quil.cfg", "O"], cwd=big.root, capture_output=True, timeout=60)
    assert r.returncode == 125
    assert "Updating Area :   (2), Local chat\n" + LEFT_OUT + "\n" in r.stdout.decode("latin-1")
    assert log_lines(big, "!") == [LEFT_OUT]
    _, records = mail_records((big.root / "quilmail" / "QUILMAIL.DAT").read_bytes())
    assert sorted(n for _, _, n in records) == sorted(list(range(1, LIMIT + 1)) + list(range(1, OTHERS + 1)))


def listings(trace):
    """What an strace log of openat and getdents64 shows: {folder: number
    of listings (openings that were read)}, and the folders listed a second
    time with no file made in them (opened with O_CREAT) in between."""
    open_fd = {}
    count = {}
    listed_since_made = set()
    again = set()
    for line in trace.splitlines():
        m = re.search(r'openat\(AT_FDCWD, "([^"]*)", ([A-Z_|]+)(?:, \d+)?\) = (\d+)', line)
        if m:
            path, flags, fd = os.path.realpath(m.group(1)), m.group(2), int(m.group(3))
            open_fd[fd] = [path, False] if "O_DIRECTORY" in flags else None
            if "O_CREAT" in flags:
                listed_since_made.discard(os.path.dirname(path))
            continue
        m = re.search(r"getdents64\((\d+),", line)
        opening = open_fd.get(int(m.group(1))) if m else None
        if opening and not opening[1]:
            opening[1] = True
            path = opening[0]
            count[path] = count.get(path, 0) + 1
            if path in listed_since_made:
                again.add(path)
            listed_since_made.add(path)
    return count, again


def test_a_call_with_32767_found_lists_each_folder_once_and_says_the_list_is_full(big, tmp_path):
    assert compile_board(big)[0] == 125
    for n in GONE:
        (big.root / "mail" / "linux" / ("%d.msg" % n)).unlink()
    # The folders' last changes lie seconds back, as when a call comes a while
    # after the toss and the compile: a listing made within a clock tick of a
    # change is read again for a name it lacks (a change in the same tick
    # leaves the folder's time as it was), which is not what this counts.
    back = time.time() - 10
    for folder in ("quilmail", "mail", "mail/local", "mail/linux"):
        os.utime(big.root / folder, (back, back))
    trace = tmp_path / "trace"
    code, out = call(big, KEYS, ["strace", "-f", "-qq", "-e", "trace=openat,getdents64", "-o", str(trace)])
    assert code == 0
    text = out.decode("latin-1")

    # The found list: the first 32767 of John's messages, in index order
    # (area by area as compiled, each in directory order).
    order = [a["folder"] for a in area_records((big.root / "quilmail" / "QUILAREA.DAT").read_bytes())]
    mail = {LOCAL[0]: [(LOCAL, n) for n in range(1, LIMIT + 1)],
            LINUX[0]: [(LINUX, n) for n in range(1, OTHERS + 1) if n not in GONE]}
    expected = [r for folder in order for r in mail.get(folder, [])][:LIMIT]
    assert found(big) == b"".join(record(area, n) for area, n in expected)

    # The line above the list, and the log's line with the number found.
    head = text[text.index(" QuilMail v3.15 Message List (rbml)"):][:200]
    assert re.sub(r"\x1b\[[0-9;]*[mf]", "", head).startswith(
        " QuilMail v3.15 Message List (rbml)" + " " * 44 + "\r\r\nOnly the first 32767 messages are listed.\r\n\r\n"
        "Area: ")
    assert text.count("Only the first 32767 messages are listed.") == 1
    assert log_lines(big, "!") == [LEFT_OUT, "Listed 32767 of %d msgs: John Smith" % (LIMIT + OTHERS - len(GONE))]

    # The search (with its 50 misses), the reader, its received marks and
    # the reply: each message folder listed, and no folder listed again
    # unless the door made a file in it since (the index lock, the found
    # list, the reply).
    count, again = listings(trace.read_text())
    assert count[os.path.realpath(big.root / "mail" / "linux")] == 1
    assert count[os.path.realpath(big.root / "mail" / "local")] >= 1
    assert again == set()
    assert (big.root / "mail" / "local" / ("%d.msg" % (MESSAGES + 1))).exists()  # the reply
