"""The door's notes for the sysop never reach the caller: a board that joins
standard error to the caller's connection (inetd, systemd with
StandardError=socket, a board's 2>&1, a pseudo-terminal) gets them as "!"
lines of the activity log, with the call otherwise unchanged; a separate
standard error still gets them."""

import os
import socket
import subprocess

import pexpect
import pytest

from conftest import QUILCOMP, QUILMAIL, quilboard
from test_dropfile import StdioDoor, drop_file

WAIT = 30
KEYS = b"NN\r"  # no broadcast mail; nothing to read
THANKS = b"Thank you for using QuilMail v3.15\r\n"

CONFIG_NOTE = "quilmail: quil.cfg, line 36: DELETE_MESAGES is no key; did you mean DELETE_MESSAGES?"
ENV_NOTE = ("quilmail: QUILMAIL_TIMEOUT 3O of the environment is no number of seconds from 1 to 65535; the "
            "time-out before it (180 unless set) is kept")
# The same notes as "!" lines of the log: 62 characters of text each at most,
# a note split at a blank and continued two blanks in.
LOGGED = ["!quilmail: quil.cfg, line 36: DELETE_MESAGES is no key; did you",
          "!  mean DELETE_MESSAGES?",
          "!quilmail: QUILMAIL_TIMEOUT 3O of the environment is no number",
          "!  of seconds from 1 to 65535; the time-out before it (180",
          "!  unless set) is kept"]
CALL = ["OQuilMail v3.15 Online search: Sam Sysop", "NSam Sysop has no mail"]


@pytest.fixture
def board(tmp_path):
    root = tmp_path / "b"
    quilboard("init", root)
    quilboard("logon", root, "Sam Sysop")
    r = subprocess.run([QUILCOMP, "quil.cfg", "C"], cwd=root, capture_output=True, timeout=WAIT)
    assert r.returncode == 0, r.stdout
    with open(root / "quil.cfg", "ab") as f:
        f.write(b"DELETE_MESAGES YES\n")
    assert (root / "quil.cfg").read_bytes().count(b"\n") == 36
    return root


def door_log(board):
    """The log lines after the compile's, each its code and its text."""
    lines = (board / "opus" / "QUILMAIL.LOG").read_bytes().decode("cp437").split("\r\n")
    assert lines.pop() == ""
    assert all(len(line) <= 80 for line in lines)
    return [line[0] + line[18:] for line in lines if "QuilComp" not in line]


def env_of(**extra):
    env = dict(os.environ, QUILMAIL_TIMEOUT="3O", **extra)
    env.pop("QUILMAIL_DROPFILE", None)
    return env


def call_on_joined_pipe(board, env):
    """A board that joins the door's standard error to its output pipe."""
    p = subprocess.Popen([QUILMAIL, "quil.cfg"], cwd=board, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                         stderr=subprocess.STDOUT, env=env)
    try:
        p.stdin.write(KEYS)
        p.stdin.flush()
        code = p.wait(timeout=WAIT)
    finally:
        p.kill()
        p.stdin.close()
    return code, p.stdout.read()


def call_on_pty(board, env):
    """The door on a pseudo-terminal that is its standard input, output and
    error, as a board that runs its doors in a pty does."""
    child = pexpect.spawn(QUILMAIL, ["quil.cfg"], cwd=str(board), env=env, timeout=WAIT)
    child.expect_exact(b"(y/N) ? ")
    got = child.before + child.after
    child.send(KEYS)
    child.expect(pexpect.EOF)
    got += child.before
    child.close()
    return child.exitstatus, got


def call_on_fd(board, env, joined):
    """The board's socket handed over as a descriptor of its own
    (QUILMAIL_LINE fd:N), and as standard error too when joined."""
    caller, board_end = socket.socketpair()
    fd = board_end.fileno()
    p = subprocess.Popen([QUILMAIL, "quil.cfg"], cwd=board, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                         stderr=fd if joined else subprocess.DEVNULL, env=dict(env, QUILMAIL_LINE="fd:%d" % fd),
                         pass_fds=[fd])
    board_end.close()
    caller.sendall(KEYS)
    got = b""
    caller.settimeout(WAIT)
    while chunk := caller.recv(65536):
        got += chunk
    caller.close()
    return p.wait(timeout=WAIT), got


@pytest.mark.parametrize("how", ["socket on 0, 1 and 2", "pipe with 2>&1", "pseudo-terminal", "fd:N as 2"])
def test_notes_go_to_the_log_when_standard_error_is_the_callers_line(board, how):
    env = env_of()
    if how == "socket on 0, 1 and 2":
        door = StdioDoor(board, env, joined=True)
        code, line, _ = door.call(KEYS)
    elif how == "pipe with 2>&1":
        code, line = call_on_joined_pipe(board, dict(env, QUILMAIL_LINE="stdio"))
    elif how == "pseudo-terminal":
        code, line = call_on_pty(board, dict(env, QUILMAIL_LINE="stdio"))
    else:
        code, line = call_on_fd(board, env, joined=True)
    assert code == 0, line
    assert line.endswith(THANKS)
    assert b"quilmail:" not in line and b"DELETE_MESAGES" not in line
    assert door_log(board) == LOGGED + CALL


@pytest.mark.parametrize("how", ["socket with its own standard error", "fd:N with its own standard error"])
def test_notes_stay_on_a_standard_error_of_its_own(board, how):
    env = env_of()
    if how == "socket with its own standard error":
        code, line, err = StdioDoor(board, env).call(KEYS)
        assert err.decode() == CONFIG_NOTE + "\n" + ENV_NOTE + "\n"
    else:
        code, line = call_on_fd(board, env, joined=False)
    assert code == 0 and line.endswith(THANKS)
    assert b"quilmail:" not in line
    assert door_log(board) == CALL


def test_without_a_log_the_notes_of_a_joined_standard_error_are_dropped(board):
    with open(board / "quil.cfg", "ab") as f:
        f.write(b"LOGFILE NONE\n")
    code, line, _ = StdioDoor(board, env_of(), joined=True).call(KEYS)
    assert code == 0 and line.endswith(THANKS)
    assert b"quilmail:" not in line
    assert door_log(board) == []


def test_the_notes_of_a_door_that_stops_at_start_go_to_the_log_too(board):
    # No last-caller record: the report is the caller's (the door's screen is
    # the line), the host path note the sysop's.
    (board / "opus" / "LASTUSER.BBS").unlink()
    code, line, _ = StdioDoor(board, env_of(), joined=True).call(KEYS)
    assert code == 2
    assert line.endswith(b"QuilMail v3.15 Error -=> File Not Found : C:\\OPUS\\LASTUSER.BBS\r\n\r\n"
                         b"QuilMail v3.15 Halt, errorlevel : 2\r\n\r\n")
    assert b"quilmail:" not in line
    log = door_log(board)
    assert log[:len(LOGGED)] == LOGGED
    rest = log[len(LOGGED):]
    assert rest[0].startswith("!quilmail: C:\\OPUS\\LASTUSER.BBS is")
    assert all(piece.startswith("!  ") for piece in rest[1:])
    note = "quilmail: C:\\OPUS\\LASTUSER.BBS is %s/opus/LASTUSER.BBS: No such file or directory" % board
    assert "".join(piece[1:] for piece in rest).replace(" ", "") == note.replace(" ", "")


def test_a_drop_file_without_a_handle_sends_the_notes_of_a_joined_standard_error_to_the_log(board):
    (board / "DOOR32.SYS").write_bytes(drop_file(comm="2", handle="-1", name="Sam Sysop", node="4"))
    code, line, _ = StdioDoor(board, env_of(QUILMAIL_DROPFILE="DOOR32.SYS"), joined=True).call(KEYS)
    assert code == 0 and line.endswith(THANKS)
    assert b"quilmail:" not in line
    assert door_log(board) == LOGGED + CALL
