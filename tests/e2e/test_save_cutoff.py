"""A reply save cut off at each of its steps: the whole call traced by
strace for the order of the save's writes, syncs and renames, then run again
with a signal (SIGKILL, SIGTERM, SIGHUP) injected at each of them. No half
message, no link to a missing reply, no half tag; a termination signal
waits for the whole save or comes before it."""

import os
import re

import pexpect

import test_call
from conftest import leftovers, snapshot
from fixedclock import clock_env
from test_call import Terminal
from test_faults import call_board, header_words, to_linux_talk  # noqa: F401  (call_board is a fixture)

WAIT = 20


class TracedCall(Terminal):
    """The call of FaultCall run under strace with options, on a clock that
    stands still (so every run writes the same bytes)."""

    def __init__(self, board, *options):
        super().__init__(pexpect.spawn("strace", ["-f", *options, "--", test_call.QUILMAIL, "quil.cfg"],
                                       cwd=str(board.root), dimensions=(25, 80), timeout=WAIT,
                                       env=clock_env(test_call.NOW)))


def reply_and_quit(call):
    """The call to the first message of Linux Talk, a reply of one line saved,
    and Q; as far as the door gets."""
    try:
        to_linux_talk(call)
        call.type("R", "> ")
        for key in "Short.":            # a key at a time: the same writes in every run
            call.type(key, key)
        call.type("\r", "> ")
        call.type("\r", "<H>elp")
        call.type("S", "<Q>uit")
        call.child.send(b"Q")
    except (pexpect.EOF, OSError):
        pass
    return call.end()


def restore(root, files):
    """Puts the board back to the snapshot files."""
    for path in list(root.rglob("*")):
        if path.is_file() and str(path.relative_to(root)) not in files:
            path.unlink()
    for name, data in files.items():
        (root / name).write_bytes(data)


def save_steps(trace):
    """From a trace of the whole call: for write, fsync, renameat2 and link the
    ordinals (counted from the call's start, as strace's when= counts) of the
    calls that make the reply save, from the write that shows " Saving your
    message" to the one of the "R" log line; and the save's steps in order."""
    ordinal = {}
    fds = {}
    window = {"write": [], "fsync": [], "renameat2": [], "link": []}
    steps = []
    inside = False
    for line in trace.splitlines():
        m = re.match(r"(?:\d+ +)?(\w+)\((\w+)", line)
        if not m:
            continue
        name, fd = m.groups()
        call = line[m.start(1):]
        if name == "openat" and " = " in call:
            path = call.split('"')[1]
            if fd in fds:  # a name in a folder held open: openat(FOLDER_FD, "NAME", ...)
                path = os.path.join(fds[fd], path)
            fds[call.rsplit(" = ", 1)[1].split()[0]] = path
        if name not in window:
            continue
        ordinal[name] = ordinal.get(name, 0) + 1
        if name == "write" and "Saving your message" in call:
            inside = True
        if inside:
            window[name].append(ordinal[name])
            target = fds.get(fd, "")
            if name in ("renameat2", "link"):   # a file system without the first puts a file in place by the second
                target = call.split('"')[3]
            steps.append((name, os.path.basename(target) if ".quil-" in target or name in ("renameat2", "link")
                          else target))
        if name == "write" and "replied on a message from" in call:
            break
    return window, steps


def test_a_reply_save_cut_off_at_any_step_leaves_no_half_message_and_signals_wait_for_it_whole(call_board):
    root = call_board.root
    linux = root / "mail" / "linux"
    board = snapshot(root)
    trace = root.parent / "trace"
    assert reply_and_quit(TracedCall(call_board, "-o", str(trace), "-s", "256",
                                      "-e", "trace=openat,write,fsync,renameat2,link")) == 0
    reply = (linux / "3.msg").read_bytes()
    window, steps = save_steps(trace.read_text(errors="replace"))
    trace.unlink()
    # The reply is synced before it gets its name, and its folder after.
    temp = next(t for n, t in steps if t.startswith(".quil-"))
    folder = str(linux)
    at = steps.index(("write", temp))
    assert steps[at:at + 4] == [("write", temp), ("fsync", temp), ("renameat2", "3.msg"), ("fsync", folder)]
    assert ("fsync", str(root / "opus" / "ECHOTOSS.LOG")) in steps[at:]

    outcomes = set()
    for syscall, ordinals in window.items():
        for when in ([ordinals[0] - 1] + ordinals + [ordinals[-1] + 1] if syscall == "write" else ordinals):
            for sig in ("SIGKILL", "SIGTERM", "SIGHUP"):
                restore(root, board)
                code = reply_and_quit(TracedCall(call_board, "-o", "/dev/null",
                                                 "-e", "inject=%s:signal=%s:when=%d" % (syscall, sig, when)))
                case = (syscall, when, sig)
                saved = (linux / "3.msg").exists()
                if saved:
                    assert (linux / "3.msg").read_bytes() == reply, case    # never half a message
                linked = header_words(linux / "1.msg")[3]
                assert linked in (0, 3), case
                assert saved or not linked, case                           # never a link to no file
                tag = call_board.file("opus/ECHOTOSS.LOG")
                tagged = tag.exists() and tag.read_bytes() == b"LINUX_TALK\r\n"
                assert tagged or not tag.exists() or tag.read_bytes() == b"", case
                logged = "RJohn Smith replied on a message from Linus Tor" in call_board.call_log()
                if sig == "SIGKILL":
                    continue
                # A termination signal waits for the whole save, or came before it.
                assert code == 1, case
                assert (saved, bool(linked), tagged, logged) in ((True,) * 4, (False,) * 4), case
                assert leftovers(root) == [], case
                outcomes.add(saved)
    assert outcomes == {True, False}      # the sweep began before the save and ended inside it
