"""Many callers at once: quilboard serve --nodes on a real socket, each call
on a node of its own with its own DOOR32.SYS, callers beyond the nodes
turned away; the area definition files quilboard area writes; and the load
of 16 telnet callers reading and replying in one echo area at once while
quilcomp updates in a loop and one full compile runs in the middle."""

import os
import re
import signal
import socket
import struct
import subprocess
import threading
import time
from pathlib import Path

import pexpect
import pytest

import test_call
from conftest import QUILCOMP, QUILMAIL, Serve, SocketTranscript, call_on_stdio, quilboard, snapshot
from quilfiles import area_file, area_records, index_entries

WAIT = 60


def quilcomp(root, mode):
    return subprocess.run([QUILCOMP, "quil.cfg", mode], cwd=root, capture_output=True, timeout=WAIT)


class Caller(SocketTranscript):
    """A telnet caller on a plain socket: what it was sent, read up to the
    text each step waits for."""

    def __init__(self, port, source="127.0.0.1"):
        """Connects from the loopback address source (all of 127/8 is this
        machine's), which serve counts as the caller's address."""
        super().__init__(socket.create_connection(("127.0.0.1", port), timeout=WAIT, source_address=(source, 0)))

    def rest(self):
        """Everything until the board closes the connection."""
        while True:
            chunk = self.sock.recv(65536)
            if not chunk:
                break
            self.got += chunk
        self.sock.close()
        return self.got[self.seen:]


def door32(root, node):
    return (root / ("node%d" % node) / "DOOR32.SYS").read_bytes().split(b"\r\n")


def test_each_call_gets_the_lowest_free_node_and_a_caller_beyond_gets_a_busy_line(tmp_path):
    root = tmp_path / "b"
    quilboard("init", root)
    assert quilcomp(root, "C").returncode == 0
    serve = Serve(root, "--nodes", "2", "--priv", "WORTHY", "--no-ansi")
    try:
        first, second = Caller(serve.port), Caller(serve.port)
        assert first.until("Your name: ") == b"\r\nQuilBoard\r\nYour name: "
        assert second.until("Your name: ") == b"\r\nQuilBoard\r\nYour name: "
        first.send("Mary Jones\r\n", "(y/N) ? ")
        second.send("Bob Brown\r\n", "(y/N) ? ")
        # A caller beyond the nodes logs on as well, and only then hears that
        # no node is free.
        third = Caller(serve.port)
        third.until("Your name: ")
        third.sock.sendall(b"Sam Sysop\r\n")
        assert third.rest() == b"\r\nAll 2 nodes are busy, please call again later.\r\n"
        serve.logons_ended(1)
        for node, name in ((1, b"Mary Jones"), (2, b"Bob Brown")):
            lines = door32(root, node)
            assert lines[0] == b"2" and lines[1].isdigit()
            assert lines[2:] == [b"38400", b"quilboard", b"1", name, name, b"96", b"60", b"0", b"%d" % node, b""]
        # Node 1 is free again once its call has ended, and is the lowest.
        first.send("N", "Press <ENTER> to continue. . .")
        first.send("\r", "Thank you for using QuilMail v3.15\r\n")
        first.rest()
        serve.ended(1)
        fourth = Caller(serve.port)
        fourth.send("Ann Able\r\n", "(y/N) ? ")
        assert door32(root, 1)[5] == b"Ann Able"
        fourth.sock.close()
        second.sock.close()
        assert serve.ended(3)[0] == "Node 1: The door ended with exit code 0"
    finally:
        err = serve.stop()
    log = (root / "opus" / "QUILMAIL.LOG").read_bytes()
    assert b"Online search: Mary Jones\r\n" in log and b"Online search: Bob Brown\r\n" in log
    assert err == b""


def test_area_writes_the_area_file_that_quilcomp_reads(tmp_path):
    root = tmp_path / "b"
    quilboard("init", root)
    cfg = (root / "quil.cfg").read_bytes()
    out = quilboard("area", root, "10", "--name", "Linux news", "--folder", "C:\\MAIL\\NEWS", "--echo", "LINUX_NEWS",
                    "--priv", "DISGRACE")
    assert out.decode() == ("Area 10: %s written\n" % (root / "opus" / "SYSTEM0A.DAT") +
                   "Area 10: folder %s made\n" % (root / "mail" / "news") +
                   "Area 10: added to SYSTEMDATNRSDEC_1 in %s\n" % (root / "quil.cfg"))
    assert (root / "opus" / "SYSTEM0A.DAT").read_bytes() == area_file("Linux news", "C:\\MAIL\\NEWS", "LINUX_NEWS",
                                                                      48, echo=True)
    # Only the area list changed.
    assert (root / "quil.cfg").read_bytes() == cfg.replace(b"SYSTEMDATNRSDEC_1 0 1 2 3 4\n",
                                                           b"SYSTEMDATNRSDEC_1 0 1 2 3 4 10\n")
    quilboard("post", root, "10", "--from", "Linus Tor", "--to", "Sam Sysop", "--subject", "News")
    assert quilcomp(root, "C").returncode == 0
    area = area_records((root / "quilmail" / "QUILAREA.DAT").read_bytes())[-1]
    assert (area["folder"], area["tag"], area["priv"], area["echo"]) == ("C:\\MAIL\\NEWS", "LINUX_NEWS", 48, 1)
    assert (root / "mail" / "news" / "1.msg").exists()
    # Written again: the folder and the list entry stand already.
    assert quilboard("area", root, "10", "--name", "Linux news", "--folder", "C:\\MAIL\\NEWS").decode() == \
        "Area 10: %s written\nArea 10: listed in the configuration already\n" % (root / "opus" / "SYSTEM0A.DAT")
    # An entry counts as quilcomp reads it: $0B is area 11.
    with open(root / "quil.cfg", "a") as f:
        f.write("SYSTEMDATNRSDEC_2 $0B\n")
    assert quilboard("area", root, "11", "--name", "More news", "--folder", "C:\\MAIL\\NEWS").decode().endswith(
        "Area 11: listed in the configuration already\n")
    # Another board's system folder: no quil.cfg there, the file goes into it.
    other = tmp_path / "other"
    other.mkdir()
    assert quilboard("area", other, "0", "--name", "Netmail", "--folder", "D:\\FD\\NETMAIL").decode() == \
        "Area 0: %s written\n" % (other / "SYSTEM00.DAT") + \
        "Area 0: list it in SYSTEMDATNRSDEC_1 of the configuration and make its folder D:\\FD\\NETMAIL\n"
    assert (other / "SYSTEM00.DAT").read_bytes() == area_file("Netmail", "D:\\FD\\NETMAIL")
    assert sorted(p.name for p in other.iterdir()) == ["SYSTEM00.DAT"]


def test_area_counts_the_last_line_of_a_list_as_quilcomp_does(tmp_path):
    # The first SYSTEMDATNRSDEC_2 line names area 11 but the second one
    # counts: area 11 is in no list that quilcomp reads, so it is listed.
    root = tmp_path / "b"
    quilboard("init", root)
    with open(root / "quil.cfg", "a") as f:
        f.write("SYSTEMDATNRSDEC_2 11\nSYSTEMDATNRSDEC_2 4\n")
    out = quilboard("area", root, "11", "--name", "Late news", "--folder", "C:\\MAIL\\LATE")
    assert out.decode().endswith("Area 11: added to SYSTEMDATNRSDEC_1 in %s\n" % (root / "quil.cfg"))
    assert b"SYSTEMDATNRSDEC_1 0 1 2 3 4 11\n" in (root / "quil.cfg").read_bytes()
    assert quilcomp(root, "C").returncode == 0
    folders = [area["folder"] for area in area_records((root / "quilmail" / "QUILAREA.DAT").read_bytes())]
    assert folders.count("C:\\MAIL\\LATE") == 1


# ---- The load: 16 callers at once ----

CALLERS = 16


def caller_name(i):
    return "Caller %02d" % i


def call_and_reply(serve, i, result, reached_list):
    """One caller's whole call, from an address of its own: logon, the
    search, its mail list, the message read, a reply typed and saved,
    goodbye."""
    c = Caller(serve.port, source="127.0.0.%d" % (i + 1))
    c.until("Your name: ")
    c.send(caller_name(i) + "\r\n", "(y/N) ? ")
    found = serve.until(rb"Node (\d+): %s is logged on" % caller_name(i).encode())
    result["node"] = int(found.group(1))
    c.send("N", "(Y/n) ?")
    result["list"] = c.send("\r", "Press <ENTER> to continue. . .")
    reached_list.release()
    result["message"] = c.send("\r", "<Q>uit")
    c.send("R", "<M>enu or <Q>uit ")
    c.send("R", "> ")
    c.send(result["text"] + "\r", "> ")
    c.send("\r", "<H>elp")
    result["saved"] = c.send("S", "<Q>uit")
    c.send("Q", "QuilMail v3.15")
    result["end"] = c.rest()


def test_sixteen_callers_reply_in_one_echo_area_while_quilcomp_runs(tmp_path):
    root = tmp_path / "b"
    quilboard("init", root)
    with open(root / "quil.cfg", "ab") as f:
        f.write(b"USE_ECHOTOSS YES\nPATH_NAME_ECHOTOSS C:\\OPUS\\ECHOTOSS.LOG\n")
    text = root / "t.txt"
    # Message 1 of the echo area is no caller's: tossers keep their mark there.
    text.write_bytes(b"High water.\n")
    quilboard("post", root, 4, "--from", "Sam Sysop", "--to", "Tosser", "--subject", "mark", "--text", text)
    for i in range(1, CALLERS + 1):
        quilboard("user", root, caller_name(i))
        text.write_bytes(b"Message for caller %d.\n" % i)
        quilboard("post", root, 4, "--from", "Sam Sysop", "--to", caller_name(i), "--subject", "Topic %02d" % i,
                  "--text", text)
    assert quilcomp(root, "C").returncode == 0
    echo = root / "mail" / "linux"
    originals = {i: i + 1 for i in range(1, CALLERS + 1)}  # caller i's message is (i + 1).msg

    # quilcomp U in a loop while the calls go on, one quilcomp C among them.
    calls_done = threading.Event()
    compiles = []

    def update_loop():
        while not calls_done.is_set():
            compiles.append(("U", quilcomp(root, "U")))

    serve = Serve(root, "--nodes", str(CALLERS), "--priv", "WORTHY")
    updater = threading.Thread(target=update_loop)
    updater.start()
    reached_list = threading.Semaphore(0)
    results = {i: {"text": "Reply of caller %d, typed on its own node." % i} for i in range(1, CALLERS + 1)}
    errors = []

    def run(i):
        try:
            call_and_reply(serve, i, results[i], reached_list)
        except Exception as e:  # noqa: BLE001 - reported below with the caller
            errors.append((i, repr(e)))
            reached_list.release()

    threads = [threading.Thread(target=run, args=(i,)) for i in results]
    try:
        for t in threads:
            t.start()
        for _ in range(CALLERS // 2):
            assert reached_list.acquire(timeout=WAIT)
        compiles.append(("C", quilcomp(root, "C")))  # half the callers are reading
        for t in threads:
            t.join(timeout=WAIT)
            assert not t.is_alive()
        ended = serve.ended(CALLERS)
    finally:
        calls_done.set()
        updater.join(timeout=WAIT)
        serve_err = serve.stop()
    assert errors == []
    assert serve_err == b""

    # No door ended with an error, and no compile.
    assert sorted(ended) == sorted("Node %d: The door ended with exit code 0" % r["node"] for r in results.values())
    assert [(mode, r.returncode) for mode, r in compiles if r.returncode != 0] == []
    assert ("C", 0) in [(mode, r.returncode) for mode, r in compiles]

    # Each caller saw only its own mail: one message, its own.
    for i, r in results.items():
        shown = re.sub(rb"\x1b\[[0-9;]*[A-Za-z]", b"", r["list"])
        assert re.findall(rb"Msg\. Nr\.\(s\): ([0-9, ]+)", shown) == [b"%d" % originals[i]], shown
        assert b"Topic %02d" % i in r["message"], i
        assert b"Topic" not in r["message"].replace(b"Topic %02d" % i, b""), i

    # Each node's own work files hold its caller's found list and quote (a
    # node that served two calls holds the second one's).
    nodes = [r["node"] for r in results.values()]
    for i, r in results.items():
        if nodes.count(r["node"]) == 1:
            folder = root / "quilmail" / ("NODE%d" % r["node"])
            found = (folder / "QUILFND.DAT").read_bytes()
            assert found[1:1 + found[0]] == b"C:\\MAIL\\LINUX\\%d.MSG" % originals[i] and len(found) == 167, i
            assert b"Message for caller %d." % i in (folder / "QUILQUOT.CSA").read_bytes(), i
    assert not (root / "quilmail" / "QUILFND.DAT").exists()
    assert not (root / "quilmail" / "QUILQUOT.CSA").exists()

    # 16 replies with 16 numbers, each with the text its caller typed, each
    # original linked to its own reply and still marked received.
    replies = {}
    for path in echo.iterdir():
        number = int(path.stem)
        if number > CALLERS + 1:
            data = path.read_bytes()
            replies[number] = data
    assert len(replies) == CALLERS
    for i, number in originals.items():
        original = (echo / ("%d.msg" % number)).read_bytes()
        reply_to, attribute, next_reply = struct.unpack_from("<HHH", original, 184)
        assert attribute & 0x0004, i
        reply = replies[next_reply]
        assert reply[0:36].rstrip(b"\0") == caller_name(i).encode(), i
        assert reply[36:72].rstrip(b"\0") == b"Sam Sysop"
        assert reply[190:].startswith(results[i]["text"].encode() + b"\r\n"), i
        assert struct.unpack_from("<H", reply, 184)[0] == number  # its reply-to is the original

    # The log holds 16 whole R lines; the EchoToss log holds the tag once.
    log = (root / "opus" / "QUILMAIL.LOG").read_bytes().split(b"\r\n")
    r_lines = [line for line in log if line.startswith(b"R ")]
    assert sorted(line[18:] for line in r_lines) == sorted(
        b"%s replied on a message from Sam Sysop" % caller_name(i).encode() for i in results)
    assert all(re.fullmatch(rb"[A-Z+\-! ] \d\d \w\w\w [ \d]\d:\d\d:\d\d .*", line) for line in log if line), log
    assert (root / "opus" / "ECHOTOSS.LOG").read_bytes() == b"LINUX_TALK\r\n"

    # The index passes the tree check, and after the next update the SysOp
    # finds the 16 replies.
    index_entries((root / "quilmail" / "QUILMAIL.IDX").read_bytes())
    assert quilcomp(root, "U").returncode == 0
    (root / "sysop.sys").write_bytes(b"0\r\n0\r\n38400\r\nquilboard\r\n1\r\nSam Sysop\r\nSam\r\n255\r\n60\r\n1\r\n99\r\n")
    # Comm type 0: the sysop's call runs on standard input and output.
    code, out, _ = call_on_stdio(root, b"NN\r", timeout=WAIT, env={"QUILMAIL_DROPFILE": "sysop.sys"})
    assert code == 0, out
    found = (root / "quilmail" / "NODE99" / "QUILFND.DAT").read_bytes()
    paths = [found[at + 1:at + 1 + found[at]].decode() for at in range(0, len(found), 167)]
    assert sorted(paths) == sorted("C:\\MAIL\\LINUX\\%d.MSG" % n for n in replies)


@pytest.mark.parametrize("node, busy", [
    (None, "QuilMail is busy: another QuilMail runs without a node number (C:\\QUILMAIL\\QUILFND.DAT)."),
    ("3", "Node 3 is busy: another QuilMail runs on it (C:\\QUILMAIL\\NODE3\\QUILFND.DAT)."),
])
def test_a_second_door_on_a_node_ends_at_once_with_112_and_changes_nothing(tmp_path, node, busy):
    board = test_call.johns_board(tmp_path / "b")
    board.post(4, "John Smith", frm="Linus Tor", subject="Kernel build", text=b"It builds.\n")
    board.compile()
    env = dict(os.environ, **({"QUILMAIL_NODE": node} if node else {}))

    def door(*args, **extra):
        return test_call.Terminal(pexpect.spawn(QUILMAIL, ["quil.cfg", *args], cwd=str(board.root),
                                                dimensions=(25, 80), timeout=WAIT, env=dict(env, **extra)))

    first = door()
    first.until("(y/N) ? ")                      # on the node, its start-up log line written
    before = snapshot(board.root)
    for args in ([], ["Sam", "Sysop"]):          # the board's next caller, and the SysOp's local search
        second = subprocess.run([QUILMAIL, "quil.cfg", *args], cwd=board.root, env=env, capture_output=True,
                                timeout=WAIT)
        assert second.returncode == 112
        assert second.stdout.endswith(busy.encode() + b"\r\n")
        assert snapshot(board.root) == before
    if node:
        other = door(QUILMAIL_NODE="4")          # a door on another node runs beside it
        other.until("(y/N) ? ")
        other.child.terminate(force=True)
    first.child.kill(signal.SIGHUP)              # the first caller hangs up
    assert first.end() == 1
    again = door()                               # the node is free again
    again.until("(y/N) ? ")
    again.child.terminate(force=True)


def listening(port):
    """Something listens on 127.0.0.1:port (the kernel's table, so that no
    probe starts a call)."""
    with open("/proc/net/tcp") as f:
        return any(fields[1] == "0100007F:%04X" % port and fields[3] == "0A"
                   for fields in (line.split() for line in f.readlines()[1:]))


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


@pytest.mark.parametrize("listener", ["systemd-socket-activate", "socat"])
def test_three_callers_at_once_through_the_shipped_call_script_each_get_a_node(tmp_path, listener):
    root = tmp_path / "b"
    quilboard("init", root)
    quilboard("user", root, "Guest User")
    quilboard("post", root, "2", "--from", "Sam Sysop", "--to", "Guest User", "--subject", "Welcome")
    assert quilcomp(root, "C").returncode == 0
    # The script as shipped, with the board folder of the test.
    shipped = (Path(os.environ.get("QUIL_SOURCE", Path(__file__).resolve().parents[2])) / "packaging" / "examples"
               / "call").read_text()
    assert " QUILMAIL_NODE=auto " in shipped
    script = tmp_path / "call"
    script.write_text(shipped.replace("/srv/board", str(root)))
    script.chmod(0o755)
    path = "%s:%s" % (Path(QUILMAIL).parent, os.environ["PATH"])
    port = free_port()
    if listener == "socat":
        cmd = ["socat", "TCP-LISTEN:%d,bind=127.0.0.1,reuseaddr,fork" % port, "EXEC:%s" % script]
    else:
        cmd = ["systemd-socket-activate", "--inetd", "-a", "-l", "127.0.0.1:%d" % port, "-E", "PATH=" + path,
               str(script)]
    with open(tmp_path / "listener.err", "wb") as err:
        proc = subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=err, stderr=err,
                                env=dict(os.environ, PATH=path), start_new_session=True)
    try:
        deadline = time.monotonic() + WAIT
        while not listening(port):
            assert proc.poll() is None and time.monotonic() < deadline, (tmp_path / "listener.err").read_bytes()
            time.sleep(0.02)
        callers = [Caller(port) for _ in range(3)]
        # All three are at their first question at the same time.
        for caller in callers:
            caller.until("(y/N) ? ")
        for caller in callers:
            caller.send("N", "(Y/n) ?")
        for caller in callers:
            caller.send("N", "Thank you for using QuilMail v3.15\r\n")
            caller.rest()
        for caller in callers:
            assert b"busy" not in caller.got
    finally:
        os.killpg(proc.pid, signal.SIGTERM)
        proc.wait(timeout=WAIT)
    for node in (1, 2, 3):
        found = (root / "quilmail" / ("NODE%d" % node) / "QUILFND.DAT").read_bytes()
        assert found[1:1 + found[0]] == b"C:\\MAIL\\LOCAL\\1.MSG" and len(found) == 167, node
    assert not (root / "quilmail" / "NODE4").exists()
    log = (root / "opus" / "QUILMAIL.LOG").read_bytes().split(b"\r\n")
    assert sum(line.endswith(b" QuilMail v3.15 Online search: Guest User") for line in log) == 3
    assert sum(line.endswith(b" Guest User didn't read mail") for line in log) == 3
    assert (root / "opus" / "quilmail.notes").read_bytes() == b""
