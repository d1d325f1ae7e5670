"""The drop files as the caller source, end to end: a board made by
quilboard, a DOOR32.SYS or DOOR.SYS laid out as the boards write them that
names another caller than the board's last-caller record, the door run with
QUILMAIL_DROPFILE on a socket, a pseudo-terminal or its standard input and
output, and what the caller sees and the found list holds; then every
malformed drop file and node number with its screen line and exit code."""

import os
import select
import socket
import struct
import subprocess
import time
import tty

import pytest

from conftest import QUILCOMP, QUILMAIL, SocketTranscript, call_on_stdio, quilboard
from quilfiles import message

WAIT = 20
# The broadcast question and the read question: no and no.
KEYS = b"NN\r"
FOUND = 167


def drop_file(comm="2", handle="0", name="Mary Jones", security="96", emulation="1", node="7", end="\r\n",
              lines=None):
    fields = [comm, handle, "38400", "QuilBoard 3.15", "4", name, "mary", security, "60", emulation, node]
    return end.join(fields[:lines] if lines is not None else fields).encode() + end.encode()


PASSWORD = "Sesame99"


def door_sys(com="COM1:", node="7", name="Mary Jones", security="96", graphics="GR", end="\r\n", lines=52):
    """A DOOR.SYS with the 52 lines of its layout (older boards write only
    the first 31 or so: lines)."""
    fields = [com, "38400", "8", node, "38400", "Y", "N", "Y", "Y", name, "Springfield", "555-1234", "555-5678",
              PASSWORD, security, "12", "12/20/26", "3600", "60", graphics, "24", "N", "1,2,3", "1", "12/31/99",
              "4", "Z", "0", "0", "0", "999999", "01/01/80", "C:\\BBS\\MAIN", "C:\\BBS\\GEN", "Sam Sysop",
              "mary", "00:05", "Y", "N", "Y", "7", "60", "12/20/26", "10:00", "09:00", "999", "0", "0", "0",
              "None", "0", "0"]
    assert len(fields) == 52
    return (end.join(fields[:lines]) + end).encode()


class StdioDoor(SocketTranscript):
    """The door run as a board runs a stdio door: its standard input and
    output are the board's end of a socket pair, and standard error a file
    of its own (or, with joined, the connection too). The test is the
    caller at the other end. QUILMAIL_LINE of this process is left out."""

    def __init__(self, board, env=None, args=(), joined=False):
        door_env = dict(os.environ)
        door_env.pop("QUILMAIL_LINE", None)
        door_env.update(env or {})
        caller, board_end = socket.socketpair()
        super().__init__(caller)
        self.err = open(board.parent / "door.err", "w+b")
        self.proc = subprocess.Popen([QUILMAIL, "quil.cfg", *args], cwd=board, stdin=board_end, stdout=board_end,
                                     stderr=board_end if joined else self.err, env=door_env)
        board_end.close()

    def end(self):
        """Waits for the door's end: (exit code, all the caller got,
        standard error)."""
        self.sock.settimeout(WAIT)
        while True:
            try:
                chunk = self.sock.recv(65536)
            except OSError:
                chunk = b""
            if not chunk:
                break
            self.got += chunk
        code = self.proc.wait(timeout=WAIT)
        self.sock.close()
        self.err.seek(0)
        err = self.err.read()
        self.err.close()
        return code, self.got, err

    def call(self, keys=KEYS):
        """A whole call with keys typed at once: (exit code, line, error)."""
        try:
            self.sock.sendall(keys)
        except (BrokenPipeError, ConnectionResetError):
            pass  # a door that ends at start-up reads none of its keys
        return self.end()


@pytest.fixture
def board(tmp_path):
    root = tmp_path / "b"
    quilboard("init", root)
    quilboard("logon", root, "John Smith")
    quilboard("user", root, "Mary Jones")
    with open(root / "quil.cfg", "ab") as f:
        f.write(b"CHECK_PRIV_ALWAYS YES\n")
    # Mail for Mary in area 2 (privilege 48) and area 4 (96), for John in 2.
    (root / "mail/local/1.msg").write_bytes(message("Mary Jones"))
    (root / "mail/local/2.msg").write_bytes(message("John Smith"))
    (root / "mail/linux/1.msg").write_bytes(message("Mary Jones"))
    r = subprocess.run([QUILCOMP, "quil.cfg", "C"], cwd=root, capture_output=True, timeout=WAIT)
    assert r.returncode == 0, r.stdout
    return root


def read_all(fd, proc):
    """What the door sent on fd until it ended and the line went quiet."""
    out = b""
    deadline = time.monotonic() + WAIT
    while time.monotonic() < deadline:
        ready, _, _ = select.select([fd], [], [], 0.1)
        if ready:
            try:
                chunk = os.read(fd, 65536)
            except OSError:  # a pseudo-terminal whose last holder has gone
                chunk = b""
            if not chunk:
                break
            out += chunk
        elif proc.poll() is not None:
            break
    return out


def run_door(board, comm, drop, extra_env=None, args=(), keys=KEYS):
    """The door with QUILMAIL_DROPFILE naming a DOOR32.SYS of drop(handle)
    (bytes), where handle is the descriptor of the caller's line: a socket
    (comm 2), a pseudo-terminal (comm 1) or none (comm 0: the line is
    standard input and output). Returns (exit code, what the caller's line
    got, the local screen)."""
    env = dict(os.environ, QUILMAIL_DROPFILE=str(board / "DOOR32.SYS"))
    env.pop("QUILMAIL_LINE", None)
    env.update(extra_env or {})
    if comm == 0:
        (board / "DOOR32.SYS").write_bytes(drop(0))
        code, line, _ = StdioDoor(board, env).call(keys)
        return code, line, b""
    if comm == 2:
        ours, theirs = socket.socketpair()
        fd, keep = ours.fileno(), theirs.fileno()
    else:
        fd, keep = os.openpty()
        tty.setraw(keep)
    (board / "DOOR32.SYS").write_bytes(drop(keep))
    proc = subprocess.Popen([QUILMAIL, "quil.cfg", *args], cwd=board, stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env, pass_fds=[keep])
    if comm == 2:
        theirs.close()
    else:
        os.close(keep)
    try:
        os.write(fd, keys)
        got = read_all(fd, proc)
        code = proc.wait(timeout=WAIT)
    finally:
        proc.kill()
        if comm == 2:
            ours.close()
        else:
            os.close(fd)
    return code, got, proc.stdout.read()


def found_paths(board, node="7"):
    data = (board / "quilmail" / ("NODE" + node) / "QUILFND.DAT").read_bytes()
    assert len(data) % FOUND == 0
    return [data[at + 1:at + 1 + data[at]].decode() for at in range(0, len(data), FOUND)]


MARY_ALL = ["C:\\MAIL\\LOCAL\\1.MSG", "C:\\MAIL\\LINUX\\1.MSG"]


@pytest.mark.parametrize("comm, emulation, security, end, found", [
    (2, "1", "96", "\r\n", MARY_ALL),
    (2, "0", "96", "\n", MARY_ALL),
    (1, "1", "0", "\n", []),
    (1, "0", "255", "\r\n", MARY_ALL),
    (0, "1", "300", "\r\n", MARY_ALL),  # cut to 255, not 300 - 256 = 44
    (2, "1", "50", "\r\n", ["C:\\MAIL\\LOCAL\\1.MSG"]),
    (2, "3", " 96 ", "\r\n", MARY_ALL),  # 3 (RIP) is ANSI too; blanks round a number
])
def test_drop_file_gives_caller_line_and_node(board, comm, emulation, security, end, found):
    code, line, screen = run_door(board, comm, lambda handle: drop_file(
        comm=str(comm), handle=str(handle), security=security, emulation=emulation, end=end))
    assert code == 0, screen
    seen = line
    assert b"Thank you for using QuilMail v3.15\r\n" in line
    assert found_paths(board) == found
    assert not (board / "quilmail" / "QUILFND.DAT").exists()
    # The name is the drop file's, not the last-caller record's.
    assert b"QuilMail v3.15 Online search: Mary Jones\r\n" in (board / "opus" / "QUILMAIL.LOG").read_bytes()
    assert (b"\x1b[" in seen) == (emulation != "0")


def test_control_characters_of_the_drop_files_name_reach_neither_the_caller_nor_the_log(board):
    code, line, _ = run_door(board, 2, lambda handle: drop_file(handle=str(handle), name="Mary\x1b]0;X\x07Jones"))
    assert code == 0, line
    assert b"\x1b]" not in line and b"\x07" not in line
    log = (board / "opus" / "QUILMAIL.LOG").read_bytes()
    assert b"QuilMail v3.15 Online search: Mary ]0;x jones\r\n" in log
    assert b"\x1b" not in log and b"\x07" not in log


def run_door_locally(board, env):
    env = dict(os.environ, **env)
    env.pop("QUILMAIL_LINE", None)
    return subprocess.run([QUILMAIL, "quil.cfg"], cwd=board, input=KEYS, capture_output=True, env=env,
                          timeout=WAIT)


def run_door_on_stdio(board, env):
    """The door with stdio as the caller's line, kept open until it ends."""
    code, out, _ = call_on_stdio(board, KEYS, timeout=WAIT, env=dict({"QUILMAIL_LINE": "stdio"}, **env))
    return code, out


@pytest.mark.parametrize("name, drop, wrong", [("DOOR32.SYS", drop, wrong) for drop, wrong in [
    (b"", "0 lines, 11 needed"),
    (drop_file(lines=10), "10 lines, 11 needed"),
    (drop_file(lines=10, end="\n").replace(b"\n", b"\r"), "1 lines, 11 needed"),  # CR alone ends no line
    (drop_file(comm="x"), "line 1 is not a number"),
    (drop_file(comm="3"), "line 1 is no comm type (0 local, 1 serial, 2 telnet)"),
    (drop_file(handle="fd:3"), "line 2 is not a number"),
    (drop_file(handle="-"), "line 2 is not a number"),
    (drop_file(handle="--1"), "line 2 is not a number"),
    (drop_file(comm="1", handle="99999999999"), "line 2 is not a number"),
    (drop_file(name=" "), "line 6 holds no name"),
    (drop_file(security="high"), "line 8 is not a number"),
    (drop_file(security="-5"), "line 8 is not a number"),
    (drop_file(emulation="ANSI"), "line 10 is not a number"),
    (drop_file(node="0"), "line 11 is no node number (1 to 255)"),
    (drop_file(node="256"), "line 11 is no node number (1 to 255)"),
    (drop_file(node="7a"), "line 11 is no node number (1 to 255)"),
    (drop_file(node=""), "line 11 is no node number (1 to 255)"),
]] + [("door.sys", drop, wrong) for drop, wrong in [
    (door_sys(lines=19), "19 lines, 20 needed"),
    (door_sys(lines=19, end="\r"), "1 lines, 11 needed"),  # CR alone ends no line: no "COMn" line 1
    (door_sys(node="0"), "line 4 is no node number (1 to 255)"),
    (door_sys(node="node 2"), "line 4 is no node number (1 to 255)"),
    (door_sys(name=""), "line 10 holds no name"),
    (door_sys(security="SYSOP"), "line 15 is not a number"),
    (door_sys(graphics="RIP"), "line 20 is no graphics mode (GR, NG or 7E)"),
    (door_sys(graphics=""), "line 20 is no graphics mode (GR, NG or 7E)"),
    # Line 1 tells the kind: without "COMn" the file is read as DOOR32.SYS.
    (door_sys(com="COM:"), "line 1 is not a number"),
    (door_sys(com="LOCAL"), "line 1 is not a number"),
]])
def test_a_malformed_drop_file_stops_the_door_with_exit_code_111(board, name, drop, wrong):
    (board / name).write_bytes(drop)
    path = str(board / name)
    r = run_door_locally(board, {"QUILMAIL_DROPFILE": path})
    assert (r.returncode, r.stdout, r.stderr) == (111, ("Drop file error in : %s, %s\r\n" % (path, wrong)).encode(),
                                                  b"")
    assert not (board / "quilmail" / "NODE7").exists()


def test_missing_drop_file_is_file_not_found_with_exit_code_2(board):
    r = run_door_locally(board, {"QUILMAIL_DROPFILE": "DOOR32.SYS"})
    assert (r.returncode, r.stdout) == (2, b"\r\n\r\nQuilMail v3.15 Error -=> File Not Found : DOOR32.SYS\r\n\r\n"
                                           b"QuilMail v3.15 Halt, errorlevel : 2\r\n\r\n")


def test_drop_file_key_of_the_configuration_and_the_environment_over_it(board):
    (board / "d1.sys").write_bytes(drop_file(comm="0", node="3"))
    (board / "d2.sys").write_bytes(drop_file(comm="0", node="4"))
    with open(board / "quil.cfg", "ab") as f:
        f.write(b"QUILMAIL_DROPFILE d1.sys\n")
    assert StdioDoor(board).call()[0] == 0
    assert found_paths(board, "3") == MARY_ALL
    assert StdioDoor(board, {"QUILMAIL_DROPFILE": "d2.sys"}).call()[0] == 0
    assert found_paths(board, "4") == MARY_ALL


def test_line_of_the_environment_overrides_the_drop_files_handle(board):
    (board / "DOOR32.SYS").write_bytes(drop_file(comm="2", handle="250"))
    code, out = run_door_on_stdio(board, {"QUILMAIL_DROPFILE": "DOOR32.SYS"})
    assert code == 0
    assert b"Thank you for using QuilMail v3.15\r\n" in out
    assert found_paths(board) == MARY_ALL


@pytest.mark.parametrize("node", ["0", "256", "x7", "-1"])
def test_bad_node_number_of_the_environment_stops_the_door(board, node):
    r = run_door_locally(board, {"QUILMAIL_NODE": node, "QUILMAIL_LINE": "stdio"})
    assert (r.returncode, r.stdout) == (111, (
        "Node number error in : quil.cfg, QUILMAIL_NODE %s is not 1 to 255 or auto\r\n" % node).encode())
    assert sorted(os.listdir(board / "quilmail")) == ["QUILAREA.DAT", "QUILMAIL.DAT", "QUILMAIL.IDX", "QUILMAIL.LCK",
                                                      "QUIL_NO.BBS", "QUIL_NO.GBS", "QUIL_YES.BBS", "QUIL_YES.GBS"]


def test_node_number_without_drop_file_moves_the_work_files(board):
    code, _ = run_door_on_stdio(board, {"QUILMAIL_NODE": "12"})
    assert code == 0
    # John Smith of the last-caller record, with privilege NORMAL (80).
    assert found_paths(board, "12") == ["C:\\MAIL\\LOCAL\\2.MSG"]
    assert not (board / "quilmail" / "QUILFND.DAT").exists()


def test_editor_mode_takes_its_caller_from_the_drop_file_without_lastusename(board):
    cfg = (board / "quil.cfg").read_bytes()
    (board / "quil.cfg").write_bytes(b"".join(line for line in cfg.splitlines(True)
                                              if not line.startswith(b"LASTUSENAME")))
    code, line, _ = run_door(board, 2, lambda handle: drop_file(handle=str(handle)), args=["E"], keys=b"N")
    assert code == 0
    assert b"Do you want to leave a message to the SysOp (Sam Sysop) (Y/n) ? " in line


def test_online_search_with_a_drop_file_needs_neither_lastusename_nor_the_board_folder(board):
    cfg = (board / "quil.cfg").read_bytes()
    (board / "quil.cfg").write_bytes(b"".join(line for line in cfg.splitlines(True)
                                              if not line.startswith((b"LASTUSENAME", b"PATH_TO_SYSTEMDAT"))))
    code, _, screen = run_door(board, 2, lambda handle: drop_file(handle=str(handle)))
    assert code == 0, screen
    assert found_paths(board) == MARY_ALL
    # Without the drop file the key is missed as before.
    r = subprocess.run([QUILMAIL, "quil.cfg"], cwd=board, capture_output=True, timeout=WAIT,
                       env={k: v for k, v in os.environ.items() if k != "QUILMAIL_DROPFILE"})
    assert (r.returncode, r.stdout) == (110, b"Configuration Error in : quil.cfg, missing PATH_TO_SYSTEMDAT, "
                                             b"LASTUSENAME\r\n")


# ---- drop files without a handle: the line is standard input and output ----

NOT_OPEN = b"quilmail: the drop file's handle 250 (line 2) is not open; the line is QUILMAIL_LINE stdio\n"


@pytest.mark.parametrize("comm, handle, note", [
    ("2", "-1", b""),   # a Linux board's stdio door
    ("0", "-1", b""),   # the same, written as a local call
    ("1", "-1", b""),
    ("2", "-7", b""),   # any negative number is no handle
    ("0", "0", b""),    # comm type 0 never uses its handle
    ("2", "250", NOT_OPEN),
])
def test_door32_without_a_usable_handle_runs_the_call_on_stdio(board, comm, handle, note):
    (board / "DOOR32.SYS").write_bytes(drop_file(comm=comm, handle=handle, end="\n"))
    code, line, err = StdioDoor(board, {"QUILMAIL_DROPFILE": "DOOR32.SYS"}).call()
    assert (code, err) == (0, note), line
    assert line.endswith(b"Thank you for using QuilMail v3.15\r\n")
    assert found_paths(board) == MARY_ALL
    assert b"QuilMail v3.15 Online search: Mary Jones\r\n" in (board / "opus" / "QUILMAIL.LOG").read_bytes()


LOCAL_ONLY = ["C:\\MAIL\\LOCAL\\1.MSG"]


@pytest.mark.parametrize("com, node, security, graphics, end, lines, found", [
    ("COM1:", "7", "96", "GR", "\r\n", 52, MARY_ALL),     # the whole layout, CR LF
    ("COM0:", "12", "255", "NG", "\n", 52, MARY_ALL),     # a local call, LF alone
    ("COM2:", "3", "50", "7E", "\r\n", 31, LOCAL_ONLY),   # an older board's 31 lines
    ("com1", "7", "1000", " gr ", "\r\n", 20, MARY_ALL),  # 1000 counts as 255; the first 20 lines are enough
])
def test_door_sys_as_boards_write_it_gives_a_whole_call_on_stdio(board, com, node, security, graphics, end, lines,
                                                                  found):
    (board / "DOOR.SYS").write_bytes(door_sys(com=com, node=node, security=security, graphics=graphics, end=end,
                                              lines=lines))
    code, line, err = StdioDoor(board, {"QUILMAIL_DROPFILE": "DOOR.SYS"}).call()
    assert (code, err) == (0, b""), line
    assert line.endswith(b"Thank you for using QuilMail v3.15\r\n")
    assert found_paths(board, node) == found
    assert not (board / "quilmail" / "QUILFND.DAT").exists()
    log = (board / "opus" / "QUILMAIL.LOG").read_bytes()
    assert b"QuilMail v3.15 Online search: Mary Jones\r\n" in log
    assert (b"\x1b[" in line) == (graphics.strip().upper() == "GR")
    assert PASSWORD.encode() not in line + log


@pytest.mark.parametrize("written, named, content", [
    ("door32.sys", "DOOR32.SYS", drop_file(comm="2", handle="-1")),
    ("DOOR32.SYS", "door32.sys", drop_file(comm="2", handle="-1")),
    ("door.sys", "DOOR.SYS", door_sys()),
    # The kind is told by the content, not by the name.
    ("door32.sys", "DOOR32.SYS", door_sys()),
    ("DOOR.SYS", "DOOR.SYS", drop_file(comm="0", handle="-1")),
])
def test_the_drop_file_is_found_in_any_case_and_read_by_its_content(board, written, named, content):
    (board / "drops").mkdir()
    (board / "drops" / written).write_bytes(content)
    code, line, err = StdioDoor(board, {"QUILMAIL_DROPFILE": str(board / "drops" / named)}).call()
    assert (code, err) == (0, b""), line
    assert found_paths(board) == MARY_ALL


@pytest.mark.parametrize("drop", [drop_file(comm="2", handle="-1"), door_sys()])
def test_the_line_of_the_configuration_is_the_line_of_a_drop_file_without_a_handle(board, drop):
    (board / "DOOR.SYS").write_bytes(drop)
    with open(board / "quil.cfg", "ab") as f:
        f.write(b"QUILMAIL_LINE /dev/quil-no-such-line\n")
    code, line, err = StdioDoor(board, {"QUILMAIL_DROPFILE": "DOOR.SYS"}).call()
    assert code == 6
    assert line.endswith(b"Error initialising the fossil.\r\nCheck the comport in the CFG (0=COM1, 1=COM2 etc.\x07\r\n")
    assert err == (b"quilmail: cannot open the line /dev/quil-no-such-line (QUILMAIL_LINE of the configuration): "
                   b"No such file or directory\n")


@pytest.mark.parametrize("drop", [drop_file(comm="2", handle="-1"), door_sys(graphics="GR")])
def test_a_caller_reads_his_mail_through_a_stdio_door_of_each_kind(board, drop):
    (board / "drop.sys").write_bytes(drop)
    door = StdioDoor(board, {"QUILMAIL_DROPFILE": "drop.sys"})
    door.until("(y/N) ? ")
    door.send("N", "(Y/n) ?")
    door.send("\r", "Press <ENTER> to continue. . .")
    listed = door.send("\r", "<Q>uit")
    assert b"Mary Jones" in listed
    assert b"Hi there." in door.send("R", "<R>eply to this message <N>ext Message")
    door.sock.sendall(b"Q")
    code, line, err = door.end()
    assert (code, err) == (0, b""), line
    assert line.endswith(b"Thank you for using QuilMail v3.15\r\n")
    log = (board / "opus" / "QUILMAIL.LOG").read_bytes().decode("cp437")
    assert [line[0] + line[18:] for line in log.split("\r\n") if line and "QuilComp" not in line][-2:] == [
        "OQuilMail v3.15 Online search: Mary Jones", "+Mary Jones read mail"]
    # The message read is marked received.
    attribute = struct.unpack_from("<H", (board / "mail" / "local" / "1.msg").read_bytes(), 186)[0]
    assert attribute & 0x0004
