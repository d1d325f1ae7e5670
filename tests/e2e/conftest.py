"""Helpers that every end-to-end test shares: where the built programs are,
quilboard run as the board's tool that makes and fills boards, the Board
that it makes and quilcomp compiles, and Serve, quilboard serve taking
calls on a real socket."""

import os
import re
import shutil
import signal
import subprocess
import tempfile
import time
from pathlib import Path

import pytest

from fixedclock import clock_env
from quilfiles import area_file, area_records, index_entries, index_key, mail_records, message

BIN = Path(os.environ.get("QUIL_BIN", Path(__file__).resolve().parents[2] / "build" / "bin"))
QUILBOARD = str(BIN / "quilboard")
QUILCOMP = str(BIN / "quilcomp")
QUILMAIL = str(BIN / "quilmail")

WAIT = 60  # seconds: far beyond what any step of a helper takes


def quilboard(*args, env=None, cwd=None, timeout=60):
    """Runs quilboard with args (each made a string), asserts that it ended
    with exit code 0 and returns what it wrote to standard output (bytes)."""
    r = subprocess.run([QUILBOARD, *map(str, args)], capture_output=True, timeout=timeout, env=env, cwd=cwd)
    assert r.returncode == 0, r.stderr
    return r.stdout


def call_on_stdio(board, keys, faketime=None, timeout=20, env=None, prefix=()):
    """The online door in the board folder, after the command prefix (as
    setpriv or strace), on its caller's line (stdio) with keys typed; the
    line stays open until the door ends, as a caller's does. env holds
    variables for the door beside this process's. Returns (exit code, what
    the caller got, standard error)."""
    env = dict(os.environ, **(env or {}))
    if faketime:
        env = clock_env(faketime, env)
    p = subprocess.Popen([*prefix, QUILMAIL, "quil.cfg"], cwd=board, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE, env=env)
    try:
        try:
            p.stdin.write(keys)
            p.stdin.flush()
        except BrokenPipeError:
            pass  # a door that ends at start-up reads none of its keys
        code = p.wait(timeout=timeout)
    finally:
        p.kill()
        try:
            p.stdin.close()
        except BrokenPipeError:
            pass
    return code, p.stdout.read(), p.stderr.read()


def snapshot(folder):
    """Every file under folder by its path and bytes."""
    return {str(p.relative_to(folder)): p.read_bytes() for p in sorted(folder.rglob("*")) if p.is_file()}


def leftovers(folder):
    """Temporary files of an atomic write left anywhere under folder."""
    return sorted(str(p.relative_to(folder)) for p in folder.rglob(".quil-*"))


@pytest.fixture
def shared_tmp():
    """A scratch folder that the user nobody can reach (pytest's own lies
    under a folder only root may enter)."""
    path = Path(tempfile.mkdtemp(prefix="quil-faults-", dir="/tmp"))
    os.chmod(path, 0o755)
    yield path
    for folder, dirs, _ in os.walk(path):
        for d in dirs:
            os.chmod(os.path.join(folder, d), 0o755)
    shutil.rmtree(path)


@pytest.fixture
def top():
    """A scratch folder with a short path, for peers that cut their paths
    at 80 characters (crashmail): pytest's tmp_path grows with the run
    count and the test's name."""
    path = Path(tempfile.mkdtemp(prefix="quil-", dir="/tmp"))
    try:
        yield path
    finally:
        shutil.rmtree(path, ignore_errors=True)


def indexed_mail(folder):
    """The messages indexed in folder's QUILMAIL.DAT as (area record, message
    number, name key), in the order of QUILMAIL.IDX, after checking that the
    index holds one entry per record under the index key of its name key."""
    header, records = mail_records((folder / "QUILMAIL.DAT").read_bytes())
    assert header[:3] == (-1, 0, 0)
    entries = index_entries((folder / "QUILMAIL.IDX").read_bytes())
    assert sorted(n for _, n in entries) == list(range(1, len(records) + 1))
    assert entries == sorted(entries)
    out = []
    for key, n in entries:
        name_k, area, number = records[n - 1]
        assert key == index_key(name_k)
        out.append((area, number, name_k))
    return out


class SocketTranscript:
    """What a caller's socket (self.sock) was sent, read up to the text each
    step waits for: got holds it all, seen is where the steps so far end."""

    encoding = "cp437"

    def __init__(self, sock):
        self.sock = sock
        self.got = b""
        self.seen = 0

    def until(self, text):
        """Reads until the other end has sent text; what came since the last step."""
        text = text.encode(self.encoding) if isinstance(text, str) else text
        deadline = time.monotonic() + WAIT
        while self.got.find(text, self.seen) < 0:
            assert time.monotonic() < deadline, self.got[self.seen:]
            self.sock.settimeout(max(0.1, deadline - time.monotonic()))
            try:
                chunk = self.sock.recv(65536)
            except TimeoutError:
                chunk = None
            assert chunk, (text, self.got[self.seen:])
            self.got += chunk
        start = self.seen
        self.seen = self.got.find(text, self.seen) + len(text)
        return self.got[start:self.seen]

    def send(self, keys, until):
        self.sock.sendall(keys.encode(self.encoding) if isinstance(keys, str) else keys)
        return self.until(until)


class Board:
    """A board that quilboard init makes in root, with the users given added
    to USER.IDX; quilboard runs under env (this process's when None, or a
    fixed clock). Drive C is root: opus holds USER.IDX, the area files and
    the logs, mail the message folders, and the folder index (quilmail,
    unless a test's configuration says otherwise) the index files."""

    def __init__(self, root, users=(), env=None):
        self.root = root
        self.env = env
        quilboard("init", root, env=env)
        for user in users:
            quilboard("user", root, user, env=env)
        self.base_config = (root / "quil.cfg").read_text()
        self.index = "quilmail"
        self.broadcast = "All Users"  # the BROADCASTNAME of config
        self.extra = ""               # lines config adds to every configuration

    def file(self, name):
        return self.root / name

    def set_key(self, line):
        """Appends a configuration line; the last line of a key wins."""
        with open(self.root / "quil.cfg", "ab") as f:
            f.write(line.encode("latin-1") + b"\n")

    def config(self, list1, list2="", extra=""):
        """Writes the configuration of init with the areas of the lists, the
        logs in C:\\OPUS, the index in C:\\MAIL and no EchoToss log, then
        self.extra and extra."""
        text = self.base_config + (
            "LOGFILE C:\\OPUS\\QUIL.LOG\r\nPATH_TO_OPUS C:\\OPUS\\\r\nPATH_TO_QUILMAIL C:\\MAIL\r\n"
            "USE_ECHOTOSS NO\r\nBROADCASTNAME %s\r\nSYSTEMDATNRSDEC_1 %s\r\nSYSTEMDATNRSDEC_2 %s\r\n"
            % (self.broadcast, list1, list2))
        text += self.extra + extra
        (self.root / "quil.cfg").write_text(text)
        return str(self.root / "quil.cfg")

    def logon(self, name, priv="NORMAL", ansi=True):
        quilboard("logon", self.root, name, "--priv", priv, *([] if ansi else ["--no-ansi"]), env=self.env)

    def area(self, number, name, folder, tag="", priv=0, echo=False, make_folder=True):
        """Writes SYSTEMnn.DAT of area number for C:\\folder, and the folder."""
        (self.root / "opus" / ("SYSTEM%02X.DAT" % number)).write_bytes(
            area_file(name, "C:\\" + folder, tag, priv, echo))
        if make_folder:
            (self.root / folder.rstrip("\\")).mkdir(exist_ok=True)

    def post(self, area, to, frm="Sam Sysop", subject="Hello", text=None, private=False, received=False):
        """Posts the next message of area with quilboard (text written to
        t.txt in the board first); returns its path."""
        args = ["post", self.root, area, "--from", frm, "--to", to, "--subject", subject]
        if text is not None:
            path = self.root / "t.txt"
            path.write_bytes(text)
            args += ["--text", path]
        args += ["--private"] if private else []
        args += ["--received"] if received else []
        return Path(quilboard(*args, env=self.env).decode("latin-1").strip().splitlines()[-1].split()[-1])

    def msg(self, folder, name, to, attribute=0):
        """Writes a message file of that name into folder."""
        path = self.root / folder / name
        path.write_bytes(message(to, attribute=attribute))
        return path

    def remove(self, folder, n):
        """Erases message n of folder, whatever the case of its name."""
        [path] = [p for p in (self.root / folder).iterdir() if p.name.upper() == "%d.MSG" % n]
        path.unlink()

    def run(self, mode, env=None, preexec_fn=None):
        """quilcomp in mode with env beside this process's: (exit code,
        screen text)."""
        # Run in the board folder, as its configuration path is cut at 72 characters.
        p = subprocess.run([QUILCOMP, "quil.cfg", mode], capture_output=True, cwd=self.root, timeout=WAIT,
                           env=None if env is None else {**os.environ, **env}, preexec_fn=preexec_fn)
        return p.returncode, p.stdout.decode("latin-1")

    def compile(self):
        code, out = self.run("C")
        assert code == 0, out

    def areas(self):
        return area_records((self.root / self.index / "QUILAREA.DAT").read_bytes())

    def mail(self):
        """The indexed messages as indexed_mail gives them."""
        return indexed_mail(self.root / self.index)

    def mail_set(self):
        return sorted(self.mail())

    def log(self):
        """The text of the log C:\\OPUS\\QUIL.LOG of config, "" when there is none."""
        p = self.root / "opus" / "QUIL.LOG"
        return p.read_bytes().decode("latin-1") if p.exists() else ""

    def call_log(self):
        """The door's log lines after the compile's, each as its code and its
        text, without the date between them."""
        lines = self.file("opus/QUILMAIL.LOG").read_bytes().decode("cp437").split("\r\n")
        assert lines.pop() == ""
        door = lines[max(i for i, line in enumerate(lines) if "QuilComp" in line) + 1:]
        assert all(line[1:2] == " " and line[17] == " " for line in door), door
        return [line[0] + line[18:] for line in door]


class Serve:
    """quilboard serve root with args on a free port, under env (this
    process's when None). It runs in a process group of its own (with the
    doors it starts, and faketime's library when env preloads it), which
    stop ends whole. Its standard output (and the doors' local screens) and
    its standard error go to files beside the board folder."""

    def __init__(self, root, *args, env=None):
        self.root = root
        self.out = root.parent / (root.name + ".serve.out")
        self.err = root.parent / (root.name + ".serve.err")
        with open(self.out, "wb") as out, open(self.err, "wb") as err:
            self.proc = subprocess.Popen([QUILBOARD, "serve", str(root), "--port", "0", *args],
                                         stdin=subprocess.DEVNULL, stdout=out, stderr=err, env=env,
                                         start_new_session=True)
        found = self.until(rb"Waiting for callers on (\S+) port (\d+) ")
        self.address = found.group(1).decode()
        self.port = int(found.group(2))

    def text(self):
        """What serve has written to standard output so far."""
        return self.out.read_bytes()

    @property
    def lines(self):
        """Its whole lines after the first, in code page 437."""
        lines = self.text().decode("cp437").split("\n")[1:]
        return lines[:-1] if self.proc.poll() is None or not lines[-1] else lines

    def until(self, pattern, count=1):
        """Waits until the output holds pattern count times; the last match."""
        deadline = time.monotonic() + WAIT
        while True:
            ended = self.proc.poll() is not None
            found = list(re.finditer(pattern, self.text()))
            if len(found) >= count:
                return found[-1]
            assert not ended and time.monotonic() < deadline, f"serve never wrote {pattern!r}: {self.text()!r}"
            time.sleep(0.02)

    def ended(self, count):
        """Waits until count calls have ended; their lines."""
        self.until(rb"The door ended", count)
        return [line for line in self.lines if "The door ended" in line]

    def logons_ended(self, count):
        """Waits until count logons have ended without a call; their lines."""
        self.until(rb"the logon ended without a call", count)
        return [line for line in self.lines if "the logon ended without a call" in line]

    def door_pid(self):
        """The door that serve runs now: the quilmail in the board folder."""
        deadline = time.monotonic() + WAIT
        while time.monotonic() < deadline:
            for entry in Path("/proc").iterdir():
                try:
                    if (entry.name.isdigit() and Path(entry, "cwd").resolve() == self.root.resolve()
                            and Path(entry, "cmdline").read_bytes().split(b"\0")[0].endswith(b"quilmail")):
                        return int(entry.name)
                except OSError:
                    pass
            time.sleep(0.02)
        raise AssertionError("serve runs no door")

    def stop(self):
        """Ends the board and every door still running under it with SIGTERM
        (SIGKILL, and a failed test, when that does not end them); returns
        what serve wrote to standard error."""
        try:
            os.killpg(self.proc.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass  # the group has ended
        try:
            self.proc.wait(timeout=WAIT)
        except subprocess.TimeoutExpired:
            os.killpg(self.proc.pid, signal.SIGKILL)
            self.proc.wait()
            raise AssertionError("serve did not end on SIGTERM")
        return self.err.read_bytes()
