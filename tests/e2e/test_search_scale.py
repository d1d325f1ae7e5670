"""A caller with more mail than the index and the found list can number:
33,000 messages to John Smith in one area (message files written directly,
as a tosser leaves them) and a few in another. What quilcomp reports and
indexes, what the door lists and logs, and how often one call lists each
folder (strace)."""

import os
import re
import subprocess
import threading
from pathlib import Path

import pytest

from quilfiles import area_records, mail_records, message, name_key
from test_search import LINUX, LOCAL, QUILCOMP, QUILMAIL, Board, record

MESSAGES = 33000
OTHERS = 60  # John's messages in the Linux area
GONE = range(11, OTHERS + 1)  # of them, deleted after a compile: the index's entries name no file
LIMIT = 32767
LEFT_OUT = "Left out : %d msgs above 32767 in   (2), Local chat" % (MESSAGES - LIMIT)
# The caller's keys: no broadcast mail, read it now, ENTER through every
# pause of the message list (which takes ENTER only) and on through some
# messages (each read and marked received), then Q.
KEYS = b"NY" + b"\r" * 400 + b"Q"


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
    """What an strace log of openat and getdents64 shows: {folder: [the
    getdents64 calls of each opening that read it]}, and the folders in
    which a file was opened with O_CREAT."""
    open_fd = {}
    found = {}
    created = set()
    for line in trace.splitlines():
        m = re.search(r'openat\(AT_FDCWD, "([^"]*)", ([A-Z_|]+)(?:, \d+)?\) = (\d+)', line)
        if m:
            path, flags, fd = m.group(1), m.group(2), int(m.group(3))
            open_fd[fd] = [path, 0] if "O_DIRECTORY" in flags else None
            if open_fd[fd]:
                found.setdefault(os.path.realpath(path), []).append(open_fd[fd])
            if "O_CREAT" in flags:
                created.add(os.path.realpath(os.path.dirname(path)))
            continue
        m = re.search(r"getdents64\((\d+),", line)
        if m and open_fd.get(int(m.group(1))):
            open_fd[int(m.group(1))][1] += 1
    return {path: [calls for _, calls in opened if calls] for path, opened in found.items()}, created


def test_a_call_with_32767_found_lists_each_folder_once_and_says_the_list_is_full(big, tmp_path):
    assert compile_board(big)[0] == 125
    for n in GONE:
        (big.root / "mail" / "linux" / ("%d.msg" % n)).unlink()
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
    assert big.found() == b"".join(record(area, n) for area, n in expected)

    # The line above the list, and the log's line with the number found.
    head = text[text.index(" QuilMail v3.15 Message List (rbml)"):][:200]
    assert re.sub(r"\x1b\[[0-9;]*[mf]", "", head).startswith(
        " QuilMail v3.15 Message List (rbml)" + " " * 44 + "\r\r\nOnly the first 32767 messages are listed.\r\n\r\n"
        "Area: ")
    assert text.count("Only the first 32767 messages are listed.") == 1
    assert log_lines(big, "!") == [LEFT_OUT, "Listed 32767 of %d msgs: John Smith" % (LIMIT + OTHERS - len(GONE))]

    # The search (with its 50 misses), the reader and its received marks:
    # each message folder listed once (its getdents64 calls all of one
    # opening), and no folder
    # more than once unless the door made a file in it (the index lock, the
    # found list).
    seen, created = listings(trace.read_text())
    for folder in ("local", "linux"):
        assert len(seen[os.path.realpath(big.root / "mail" / folder)]) == 1, folder
    again = {path for path, calls in seen.items() if len(calls) > 1}
    assert again <= created, again - created
