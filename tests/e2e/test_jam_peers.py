"""JAM bases between quilboard and real JAM programs.

Debian's i386 jamnntpd (fetched by scripts/fetch-jamnntpd.sh; the amd64
build reads every second index record only) serves a board's JAM areas over
NNTP on loopback: what quilboard posts reads back through it with the right
From, To, subject and text, and what it posts (a message and an answer) is
read by the JAM module (the jam_dump tool) with its index CRC and reply link
right; the door's reply to what jamnntpd posted reads back through it.
crashmail tosses echomail into a JAM area that quilboard made; its index
CRCs are not to be trusted, so quilcomp and the door find the messages by
the recipients in their headers; the door's answer is exported by
crashmail's scan."""

import email.header
import os
import shutil
import socket
import subprocess
import time
from pathlib import Path

import pytest

from conftest import BIN, QUILBOARD, QUILCOMP, call_on_stdio, indexed_mail
from quilfiles import area_records, name_key

SOURCE = Path(os.environ.get("QUIL_SOURCE", Path(__file__).resolve().parents[2]))
FETCH = SOURCE / "scripts" / "fetch-jamnntpd.sh"
JAM_DUMP = BIN / "jam_dump"
PEERS = BIN.parent / "peers" / "jamnntpd"
WAIT = 20


def run(*cmd, cwd=None):
    r = subprocess.run([c if isinstance(c, bytes) else str(c) for c in cmd], cwd=cwd, stdin=subprocess.DEVNULL, capture_output=True,
                       timeout=WAIT)
    assert r.returncode == 0, (cmd, r.stdout, r.stderr)
    return r.stdout.decode("latin-1")


@pytest.fixture(scope="module")
def jamnntpd():
    """The unpacked i386 jamnntpd; skips when it cannot be had here."""
    r = subprocess.run(["sh", str(FETCH), str(PEERS)], capture_output=True, timeout=600)
    if r.returncode != 0:
        pytest.skip("Debian's i386 jamnntpd cannot be fetched: " + r.stderr.decode(errors="replace").strip())
    probe = subprocess.run([str(PEERS / "lib" / "ld-linux.so.2"), "--library-path",
                            str(PEERS / "lib" / "i386-linux-gnu"), str(PEERS / "usr" / "sbin" / "jamnntpd"),
                            "-h"], capture_output=True, timeout=WAIT)
    if b"JamNNTPd" not in probe.stdout + probe.stderr:
        pytest.fail("the i386 jamnntpd does not run on this machine: %r" % (probe.stdout + probe.stderr))
    return PEERS


def jam_board(top, tag="JAM_ECHO"):
    """A board with echo area 5 as a JAM base C:\\MAIL\\JAMECHO."""
    board = top / "board"
    run(QUILBOARD, "init", board)
    out = run(QUILBOARD, "area", board, "5", "--name", "JAM echo", "--folder", "C:\\MAIL\\JAMECHO",
              "--echo", tag, "--jam")
    assert f"Area 5: JAM base {board}/mail/jamecho.jhr made\n" in out
    return board, board / "mail" / "jamecho"


def post(board, frm, to, subject, text, *flags):
    path = board / "t.txt"
    path.write_bytes(text)
    return run(QUILBOARD, "post", board, "5", "--from", frm, "--to", to, "--subject", subject, "--text", path,
               *flags)


def dump(base):
    """The live messages of base as jam_dump reads them: dicts of fields,
    names and texts as bytes, subfields as (id, bytes) pairs."""
    messages, head = [], None
    for line in run(JAM_DUMP, base).splitlines():
        key, _, value = line.partition(" ")
        if key == "base":
            head = value
        elif key == "number":
            messages.append({"number": int(value), "subfields": []})
        elif key == "subfield":
            sid, _, data = value.partition(" ")
            messages[-1]["subfields"].append((int(sid), bytes.fromhex(data)))
        elif key in ("from", "to", "subject", "text"):
            messages[-1][key] = bytes.fromhex(value)
        else:
            messages[-1][key] = int(value, 16) if key in ("attribute", "tocrc") else int(value)
    return head, messages


def index_records(base):
    data = (base.parent / (base.name + ".jdx")).read_bytes()
    return [(int.from_bytes(data[i:i + 4], "little"), int.from_bytes(data[i + 4:i + 8], "little"))
            for i in range(0, len(data) - len(data) % 8, 8)]


class Nntp:
    """jamnntpd serving base as newsgroup tag on a free loopback port."""

    def __init__(self, root, top, base, tag="JAM_ECHO"):
        self.dir = top / "jamnntpd"
        self.dir.mkdir()
        (self.dir / "groups").write_text(f"{tag} A 2:280/1 {base}\n")
        (self.dir / "allow").write_text("127.0.0.1 * *\n")
        (self.dir / "users").write_text("")
        xlat = (root / "etc" / "jamnntpd.xlat").read_text()
        (self.dir / "xlat").write_text(xlat.replace("/usr/share/jamnntpd", str(root / "usr/share/jamnntpd")))
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            self.port = s.getsockname()[1]
        self.process = subprocess.Popen(
            [str(root / "lib" / "ld-linux.so.2"), "--library-path", str(root / "lib" / "i386-linux-gnu"),
             str(root / "usr" / "sbin" / "jamnntpd"), "-p", str(self.port), "-g", "groups", "-a", "allow",
             "-u", "users", "-x", "xlat", "-l", "log", "-noecholog"],
            cwd=self.dir, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + WAIT
        while True:
            try:
                self.sock = socket.create_connection(("127.0.0.1", self.port), timeout=WAIT)
                break
            except OSError:
                assert time.monotonic() < deadline and self.process.poll() is None, "jamnntpd did not start"
                time.sleep(0.05)
        self.file = self.sock.makefile("rb")
        assert self.line().startswith("200 ")

    def line(self):
        return self.file.readline().decode("latin-1").rstrip("\r\n")

    def command(self, text):
        self.sock.sendall(text.encode("latin-1") + b"\r\n")
        return self.line()

    def article(self, number):
        """The headers (name: decoded value) and the body lines (bytes) of an article."""
        assert self.command(f"ARTICLE {number}").startswith("220 ")
        raw = []
        while (line := self.file.readline()) != b".\r\n":
            raw.append(line[:-2])
        cut = raw.index(b"")
        headers = {}
        for h in raw[:cut]:
            name, _, value = h.decode("latin-1").partition(": ")
            headers[name] = "".join(part.decode(charset or "latin-1") if isinstance(part, bytes) else part
                                    for part, charset in email.header.decode_header(value))
        return headers, [b[1:] if b.startswith(b"..") else b for b in raw[cut + 1:]]

    def post(self, headers, body):
        assert self.command("POST").startswith("340 ")
        self.sock.sendall(headers.encode("latin-1") + b"\r\n" + body + b".\r\n")
        assert self.line().startswith("240 ")

    def stop(self):
        self.command("QUIT")
        self.sock.close()
        self.process.terminate()
        self.process.wait(timeout=WAIT)


@pytest.fixture
def nntp_of(jamnntpd, top):
    servers = []

    def start(base):
        servers.append(Nntp(jamnntpd, top, base))
        return servers[-1]

    yield start
    for server in servers:
        server.stop()


def test_what_quilboard_posts_reads_back_through_jamnntpd(top, nntp_of):
    board, base = jam_board(top)
    assert post(board, "Sam Sysop", "J\u00f6rg M\u00fcller", "Gr\u00fc\u00dfe",
                "Hello J\u00f6rg,\nthe board runs JAM now.\n\nSam\n".encode(), "--local") == \
        f"{base}.jhr message 1\n"
    long_line = " ".join(["word"] * 30)
    assert post(board, "Ann Other", "Sam Sysop", "Second", (long_line + "\r\nend\r\n").encode(), "--private") == \
        f"{base}.jhr message 2\n"
    nntp = nntp_of(base)
    assert nntp.command("GROUP JAM_ECHO").startswith("211 2 1 2 JAM_ECHO")
    headers, body = nntp.article(1)
    assert headers["X-JAM-From"] == "Sam Sysop"
    assert headers["X-Comment-To"] == "J\u00f6rg M\u00fcller"
    assert headers["Subject"] == "Gr\u00fc\u00dfe"
    assert headers["X-JAM-Attributes"] == "Local TypeEcho"
    assert body == ["Hello J\u00f6rg,".encode("latin-1"), b"the board runs JAM now.", b"", b"Sam"]
    headers, body = nntp.article(2)
    assert (headers["X-JAM-From"], headers["X-Comment-To"], headers["Subject"]) == ("Ann Other", "Sam Sysop",
                                                                                     "Second")
    assert headers["X-JAM-Attributes"] == "Private TypeEcho"
    # The line broken at its last blank before 80 characters, as in a
    # message file; the flowed format shows the break as a trailing blank.
    assert b"".join(body[:2]).replace(b" ", b"") == long_line.replace(" ", "").encode() and body[2] == b"end"
    # The index CRCs are those of the lower-cased recipients.
    assert index_records(base) == [(0x8BD5A3FA, 1024), (0x6DC63923, index_records(base)[1][1])]


def test_what_jamnntpd_posts_is_read_with_its_index_crc_and_reply_link(top, nntp_of):
    board, base = jam_board(top)
    nntp = nntp_of(base)
    nntp.post("From: Peter van Dijk <peter@example.org>\r\nNewsgroups: JAM_ECHO\r\nSubject: Kernel question\r\n"
              "Content-Type: text/plain; charset=iso-8859-1\r\n",
              "To: John Smith\r\nJohn,\r\nwhich kernel do you run? Gr\u00fc\u00dfe\r\n".encode("latin-1"))
    nntp.post("From: John Smith <john@example.org>\r\nNewsgroups: JAM_ECHO\r\nSubject: Re: Kernel question\r\n"
              "References: <1$JAM_ECHO@JamNNTPd>\r\n", b"Linux 6.1\r\n")
    # quilboard appends after jamnntpd's messages, under the same lock.
    assert post(board, "Sam Sysop", "All", "Welcome", b"Hello all\n") == f"{base}.jhr message 3\n"

    head, (question, answer, welcome) = dump(base)
    assert head == "1 active 3 modcounter 4"
    assert (question["from"], question["to"], question["subject"]) == (b"Peter van Dijk", b"John Smith",
                                                                       b"Kernel question")
    assert question["text"].startswith(b"John,\rwhich kernel do you run? Gr\x81\xe1e\r")
    assert (answer["from"], answer["to"], answer["replyto"]) == (b"John Smith", b"Peter van Dijk", 1)
    assert question["reply1st"] == 2 and answer["replynext"] == 0
    assert answer["text"].startswith(b"Linux 6.1\r")
    assert dict(answer["subfields"])[5] == dict(question["subfields"])[4]  # REPLYID: the question's MSGID
    assert (welcome["from"], welcome["to"], welcome["text"]) == (b"Sam Sysop", b"All", b"Hello all\r")
    # jamnntpd and the module agree on every index CRC.
    assert [crc for crc, _ in index_records(base)] == [m["tocrc"] for m in (question, answer, welcome)]

    assert nntp.command("GROUP JAM_ECHO").startswith("211 3 1 3 JAM_ECHO")
    headers, body = nntp.article(3)
    assert (headers["X-JAM-From"], headers["X-Comment-To"], headers["Subject"]) == ("Sam Sysop", "All", "Welcome")
    assert body == [b"Hello all"]


@pytest.mark.skipif(shutil.which("crashmail") is None, reason="crashmail is not installed")
def test_crashmail_tosses_into_a_jam_area_and_the_recipients_are_read_from_the_headers(top):
    board, base = jam_board(top, tag="LINUX_TALK")
    node = top / "a"
    for d in ("inb", "outb", "tmp", "bad"):
        (node / d).mkdir(parents=True)
    prefs = node / "crashmail.prefs"
    prefs.write_text("\n".join([
        'SYSOP "Sam Sysop"', f'LOGFILE "{node}/crashmail.log"', "LOGLEVEL 3", f'DUPEFILE "{node}/dupes" 200',
        "DUPEMODE IGNORE", f'INBOUND "{node}/inb"', f'OUTBOUND "{node}/outb"', f'TEMPDIR "{node}/tmp"',
        f'CREATEPKTDIR "{node}/tmp"', f'PACKETDIR "{node}/outb"', f'STATSFILE "{node}/stats"', "DEFAULTZONE 2",
        "AKA 2:280/1.0", 'DOMAIN "FidoNet"', 'NODE 2:280/5.0 "" ""', f'AREA "BAD" 2:280/1.0 MSG "{node}/bad"',
        f'AREA "LINUX_TALK" 2:280/1.0 JAM "{base}"', "EXPORT 2:280/5.0"]) + "\n")
    sent = [("John Smith", "Kernel question", "John,\nwhich kernel?\n"),
            ("J\x94rg M\x81ller", "Gr\x81\xe1e", "J\x94rg,\nhallo.\n"),
            ("All", "Install party", "Everybody,\ncome on Saturday.\n")]
    for to, subject, text in sent:
        path = top / "text.txt"
        path.write_bytes(text.encode("latin-1"))
        run("crashwrite", "DIR", node / "inb", "FROMNAME", "Peter van Dijk", "FROMADDR", "2:280/5",
            "TONAME", to.encode("latin-1"), "TOADDR", "2:280/1", "SUBJECT", subject.encode("latin-1"), "TEXT", path, "PKTFROMADDR", "2:280/5",
            "PKTTOADDR", "2:280/1", "AREA", "LINUX_TALK", "ORIGIN", "Penguin Point")
    run("crashmail", "SETTINGS", prefs, "TOSS")
    assert list((node / "bad").iterdir()) == []

    head, messages = dump(base)
    assert head == "1 active 3 modcounter 3"
    found = {m["to"]: m for m in messages}
    assert sorted(found) == sorted(to.encode("latin-1") for to, _, _ in sent)
    for to, subject, text in sent:
        m = found[to.encode("latin-1")]
        assert m["from"] == b"Peter van Dijk" and m["subject"] == subject.encode("latin-1")
        assert m["text"].startswith(text.replace("\n", "\r").encode("latin-1")), m["text"]
        assert m["attribute"] & 0x01000000  # TypeEcho
    # The headers name every recipient; the index is not asked (its CRCs of
    # a name with bytes above 0x7F are a tosser's guess).
    assert len(index_records(base)) == 3

    # quilcomp indexes the mail of the board's users and the broadcast name
    # (not John, who is none here) from the headers' recipients, and the
    # door finds it: Jörg's message too, whatever CRC crashmail gave it.
    run(QUILBOARD, "user", board, "J\u00f6rg M\u00fcller")
    run(QUILBOARD, "logon", board, "J\u00f6rg M\u00fcller")
    out = run(QUILCOMP, "quil.cfg", "C", cwd=board)
    assert "Compiling Area :   (5), JAM echo\n" in out
    [jam] = [r for r, a in enumerate(area_records((board / "quilmail" / "QUILAREA.DAT").read_bytes()))
             if a["folder"] == "C:\\MAIL\\JAMECHO"]
    number = {m["to"]: m["number"] for m in messages}
    assert sorted((area, n, key) for area, n, key in indexed_mail(board / "quilmail") if area == jam) == sorted(
        (jam, number[to.encode("latin-1")], name_key(to)) for to in ("J\x94rg M\x81ller", "All"))
    code, screen, _ = call_on_stdio(board, b"NN")
    assert code == 0 and b"Found some mail.. do you want to read it..(Y/n) ?" in screen, screen
    # The found list names the message by its base and number.
    found = (board / "quilmail" / "QUILFND.DAT").read_bytes()
    assert len(found) == 167 and found[1:1 + found[0]] == b"C:\\MAIL\\JAMECHO:%d" % number[b"J\x94rg M\x81ller"]

    # Jörg answers; crashmail's scan of its JAM areas exports the answer
    # (LOCAL and not SENT) and marks it SENT.
    from types import SimpleNamespace

    from test_call import Call

    call = Call(SimpleNamespace(root=board))
    call.until("(y/N) ? ")
    call.type("\r", "(Y/n) ?")
    call.type("\r", "Press <ENTER> to continue. . .")
    call.type("\r", "<Q>uit")
    call.type("+", "> ")
    call.type("Hallo Peter, danke.\r", "> ")
    call.type("\r", "<H>elp")
    call.type("S", "<]> ")
    call.type("Q", "QuilMail v3.15")
    assert call.end() == 0
    _, messages = dump(base)
    answer = messages[-1]
    assert (answer["from"], answer["to"], answer["subject"]) == (b"J\x94rg M\x81ller", b"Peter van Dijk",
                                                                 b"Re: Gr\x81\xe1e")
    run("crashmail", "SETTINGS", prefs, "SCAN")
    packets = b"".join(p.read_bytes() for p in (node / "outb").rglob("*") if p.is_file())
    assert b"Hallo Peter, danke.\r" in packets and b"Re: Gr\x81\xe1e" in packets
    assert dump(base)[1][-1]["attribute"] & 0x10  # SENT, by crashmail


def test_the_doors_reply_to_what_jamnntpd_posted_reads_back_through_jamnntpd(top, nntp_of):
    from test_call import Call, johns_board

    board = johns_board(top / "b")
    board.set_key("REPLY_KLUDGES YES")
    run(QUILBOARD, "area", board.root, "5", "--name", "JAM echo", "--folder", "C:\\MAIL\\JAMECHO", "--echo",
        "JAM_ECHO", "--jam")
    base = board.file("mail/jamecho")
    nntp = nntp_of(base)
    nntp.post("From: Peter van Dijk <peter@example.org>\r\nNewsgroups: JAM_ECHO\r\nSubject: Kernel question\r\n",
              b"To: John Smith\r\nJohn,\r\nwhich kernel do you run?\r\n")
    board.file("quilmail/QUIL_YES.GBS").write_bytes(b"Read it now (Y/n) ?\r\n")
    board.compile()

    call = Call(board)
    call.until("(y/N) ? ")
    call.type("\r", "(Y/n) ?\r\n")
    call.type("\r", "Press <ENTER> to continue. . .")
    assert "Msg. Nr.(s): 1" in call.rows()
    call.type("\r", "<Q>uit")
    assert call.rows()[1:4] == [" By : Peter van Dijk", " To : John Smith                 (Last Message)",
                                " Re : Kernel question"]
    call.type("R", "<M>enu or <Q>uit ")
    assert call.rows()[7:9] == ["John,", "which kernel do you run?"]
    call.type("R", "> ")
    call.type("Linux 6.1, Peter.\r", "> ")
    call.type("\r", "<H>elp")
    call.type("S", "<]> ")
    # Back on the message answered, which now leads to its answer.
    assert call.rows()[-1].endswith("<H>elp <C>redits <Q>uit <]>")
    call.type("Q", "QuilMail v3.15")
    assert call.end() == 0

    assert nntp.command("GROUP JAM_ECHO").startswith("211 2 1 2 JAM_ECHO")
    question, _ = nntp.article(1)
    headers, body = nntp.article(2)
    assert (headers["X-JAM-From"], headers["X-Comment-To"], headers["Subject"]) == (
        "John Smith <2:280/1>", "Peter van Dijk", "Re: Kernel question")  # its origin as OADDRESS gives it
    assert headers["X-JAM-Attributes"] == "Local TypeEcho"
    assert headers["References"] == question["Message-ID"]
    assert body[:2] == [b"Linux 6.1, Peter.", b""]
    # A line that begins with a blank gets one more in the flowed format.
    assert body[-2:] == [b"--- QuilMail v3.15", b"  * Origin: QuilBoard, a board for QuilMail (2:280/1)"]
    # The message answered links to its answer.
    _, (asked, answer) = dump(base)
    assert (asked["reply1st"], answer["replyto"]) == (2, 1)
    assert dict(answer["subfields"])[5] == dict(asked["subfields"])[4]  # REPLYID: the question's MSGID

