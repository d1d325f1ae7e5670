"""The system calls that reading a message file costs, counted with strace
on a tiny board: a full compile, a door call's search and its reading of
the messages found. Each read of a message file is its open, the check
that it is a plain file (which gives the size too; not in a full compile,
whose listing says so), one read and the close."""

import os
import re
import subprocess
from collections import defaultdict

from conftest import QUILCOMP, QUILMAIL, Board
from test_search_scale import call

# No broadcast mail, read now, then ENTER through the list and the messages.
KEYS = b"NY" + b"\r" * 40 + b"Q"
READ_CALLS = {"openat", "newfstatat", "fstat", "read", "close"}


def board_with_mail(tmp_path):
    """John Smith's mail: three messages named as a Linux tosser names them
    (1.msg) in one area, two as a DOS tosser does (1.MSG) in the other, and
    one to someone else in each."""
    b = Board(tmp_path / "b")
    b.logon("John Smith")
    for n, to in enumerate(["John Smith", "Mary Jones", "John Smith", "John Smith"], 1):
        b.msg("mail/local", "%d.msg" % n, to)
    for n, to in enumerate(["John Smith", "John Smith", "Mary Jones"], 1):
        b.msg("mail/linux", "%d.MSG" % n, to)
    return b


def message_file_reads(traces):
    """From the logs of strace -ff (one a thread, each opening used by the
    thread that made it): the calls of each read-only opening of a message
    file, from its openat to its close, as (name, [call, ...]); the opens of
    message files that found none, by folder; and the folders listed."""
    reads, missed, listed = [], defaultdict(int), set()
    for trace in traces:
        thread_reads(trace, reads, missed, listed)
    return reads, missed, listed


def thread_reads(trace, reads, missed, listed):
    open_fds, folders = {}, {}
    for line in trace.splitlines():
        m = re.match(r"(\w+)\((.*)\) += (-?\d+)", line)
        if not m:
            continue
        call, args, result = m.group(1), m.group(2), int(m.group(3))
        if call == "openat":
            name = re.match(r'(\w+|AT_FDCWD), "([^"]*)", ([A-Z_|]+)', args)
            if name and "O_DIRECTORY" in name.group(3) and result >= 0:
                folders[result] = os.path.basename(name.group(2))
            elif name and name.group(2).lower().endswith(".msg") and "O_RDONLY" in name.group(3):
                if result >= 0:
                    open_fds[result] = (os.path.basename(name.group(2)), ["openat"])
                    reads.append(open_fds[result])
                else:
                    missed[os.path.basename(os.path.dirname(name.group(2)))] += 1
            continue
        fd = re.match(r"(\d+)[,)]?", args)
        if call == "getdents64" and fd and int(fd.group(1)) in folders:
            listed.add(folders[int(fd.group(1))])
        if fd and int(fd.group(1)) in open_fds:
            open_fds[int(fd.group(1))][1].append(call)
            if call == "close":
                del open_fds[int(fd.group(1))]


def traces(folder):
    return [p.read_text() for p in folder.iterdir()]


def traced(folder, command, cwd, env=None):
    folder.mkdir()
    r = subprocess.run(["strace", "-ff", "-qq", "-o", str(folder / "t"), *command], cwd=cwd,
                       capture_output=True, timeout=60, env=env)
    assert r.returncode == 0, r.stdout + r.stderr
    return traces(folder)


def assert_each_read_costs_at_most_four_calls(reads):
    assert reads
    for name, calls in reads:
        if "flock" in calls:
            continue  # the lock of a header being marked received, not a read
        assert calls[0] == "openat" and calls[-1] == "close" and "read" in calls, (name, calls)
        assert set(calls) <= READ_CALLS and len(calls) <= 4, (name, calls)


def test_a_full_compile_reads_each_message_file_with_three_calls(tmp_path):
    b = board_with_mail(tmp_path)
    for threads in ("1", "4"):
        trace = traced(tmp_path / threads, [QUILCOMP, "quil.cfg", "C"], b.root,
                       env={**os.environ, "QUILCOMP_THREADS": threads})
        reads, missed, _ = message_file_reads(trace)
        assert sorted(name for name, _ in reads) == ["1.MSG", "1.msg", "2.MSG", "2.msg", "3.MSG", "3.msg",
                                                     "4.msg"]
        assert_each_read_costs_at_most_four_calls(reads)
        # The listing found them plain files: no check of its own either.
        assert {tuple(calls) for _, calls in reads} == {("openat", "read", "close")}
        assert not missed  # the compile opens the names that it listed


def traced_call(b, folder, keys):
    folder.mkdir()
    code, _ = call(b, keys, ["strace", "-ff", "-qq", "-o", str(folder / "t")])
    assert code == 0
    return message_file_reads(traces(folder))


def test_a_search_finds_lower_case_names_without_listing_the_folder(tmp_path):
    b = board_with_mail(tmp_path)
    b.compile()
    reads, missed, listed = traced_call(b, tmp_path / "trace", b"NN\r")  # no broadcast mail, no reading
    assert sorted(name for name, _ in reads) == ["1.MSG", "1.msg", "2.MSG", "3.msg", "4.msg"]
    assert_each_read_costs_at_most_four_calls(reads)
    # The index names 1.MSG: tried as given once, then as the folder's first
    # lower-case name shows the tosser writes them.
    assert dict(missed) == {"local": 1}
    assert not listed & {"local", "linux"}


def test_a_call_reads_each_found_message_file_with_four_calls(tmp_path):
    b = board_with_mail(tmp_path)
    b.compile()
    reads, missed, _ = traced_call(b, tmp_path / "trace", KEYS)
    # The search reads the five headers, the reader each message whole.
    names = sorted(name for name, _ in reads)
    for name in ("1.MSG", "2.MSG", "1.msg", "3.msg", "4.msg"):
        assert names.count(name) >= 2, names
    assert "2.msg" not in names and "3.MSG" not in names
    assert_each_read_costs_at_most_four_calls(reads)
    assert dict(missed) == {"local": 1}


def test_the_found_list_is_not_synced_and_a_reply_is(tmp_path):
    b = board_with_mail(tmp_path)
    b.compile()
    trace = tmp_path / "trace"
    code, out = call(b, b"NY\r\r\rRRThanks.\r\rS" + b"Q",
                     ["strace", "-f", "-qq", "-e", "trace=openat,fsync,fdatasync", "-o", str(trace)])
    assert code == 0 and b"Saving your message in Area:" in out
    paths, synced = {}, []
    for line in trace.read_text().splitlines():
        m = re.search(r'openat\(\w+, "([^"]*)", .*\) = (\d+)$', line)
        if m:
            paths[int(m.group(2))] = os.path.relpath(m.group(1), b.root)
        m = re.search(r"f(?:data)?sync\((\d+)\) += 0", line)
        if m:
            synced.append(paths[int(m.group(1))])
    assert (b.root / "quilmail" / "QUILFND.DAT").stat().st_size > 0
    assert not [p for p in synced if p.startswith("quilmail")], synced
    # The reply: its file before it gets its name, then its folder.
    assert [p for p in synced if p.startswith("mail/local")][:2] == [
        next(p for p in synced if p.startswith("mail/local/.quil-")), "mail/local"], synced
