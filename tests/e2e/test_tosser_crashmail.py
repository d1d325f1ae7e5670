"""The door and quilcomp between two real FidoNet nodes run by crashmail.

Node 2:280/5 (a crashmail set-up of its own) sends netmail and echomail;
the board's crashmail (2:280/1) tosses it into the *.msg folders of a board
made by quilboard, its message filter adding the tag of each area with
tossed echomail to the EchoToss log (scripts/echotoss-tag.sh), and its scan
of the areas that log names writes its high-water mark, 1.msg. quilcomp
indexes the mail, the caller finds, reads and answers it in the door, and
crashmail exports the reply to 2:280/5, whose crashmail tosses it into its
own area. This is the set-up that the README describes."""

import shutil
import struct
import subprocess
from pathlib import Path

import pytest

from conftest import QUILBOARD, QUILCOMP, indexed_mail
from quilfiles import name_key
from test_call import RULE, Call

ECHOTOSS_TAG = Path(__file__).resolve().parents[2] / "scripts" / "echotoss-tag.sh"
WAIT = 20

pytestmark = pytest.mark.skipif(shutil.which("crashmail") is None, reason="crashmail is not installed")

BOARD_NODE, PEER_NODE = "2:280/1", "2:280/5"
JOHN, MARY, ALL = name_key("John Smith"), name_key("Mary Jones"), name_key("All")
# Area record numbers of the board's areas in QUILAREA.DAT (all five listed).
NETMAIL, LOCAL, FIDO_SYSOP, LINUX_TALK = 0, 2, 3, 4
ORIGIN = " * Origin: QuilBoard, a board for QuilMail (2:280/1)"


def run(*cmd, cwd=None):
    r = subprocess.run([str(c) for c in cmd], cwd=cwd, stdin=subprocess.DEVNULL, capture_output=True,
                       timeout=WAIT)
    assert r.returncode == 0, (cmd, r.stdout, r.stderr)
    return r.stdout.decode("latin-1")


class Node:
    """A crashmail set-up in root: its inbound, outbound and work folders and
    its configuration. areas: (kind, tag, folder) with kind NETMAIL or AREA;
    echo areas are linked to the other node. With echotoss_log, tossed
    echomail adds its area's tag to that file."""

    def __init__(self, root, aka, link, areas, echotoss_log=None):
        self.root = root
        for d in ("inb", "outb", "tmp", "bad"):
            (root / d).mkdir(parents=True)
        lines = ['SYSOP "Sam Sysop"', f'LOGFILE "{root}/crashmail.log"', "LOGLEVEL 3",
                 # crashwrite numbers its message ids by its packets within
                 # the second, so two packets of one test can share an id.
                 f'DUPEFILE "{root}/dupes" 200', "DUPEMODE IGNORE", f'INBOUND "{root}/inb"',
                 f'OUTBOUND "{root}/outb"', f'TEMPDIR "{root}/tmp"', f'CREATEPKTDIR "{root}/tmp"',
                 f'PACKETDIR "{root}/outb"', f'STATSFILE "{root}/stats"', "DEFAULTZONE 2",
                 f"AKA {aka}.0", 'DOMAIN "FidoNet"', "MSG_HIGHWATER", "IMPORTSEENBY",
                 f'NODE {link}.0 "" ""', f'AREA "BAD" {aka}.0 MSG "{root}/bad"']
        for kind, tag, folder in areas:
            lines.append(f'{kind} "{tag}" {aka}.0 MSG "{folder}"')
            if kind == "AREA":
                lines.append(f"EXPORT {link}.0")
        if echotoss_log:
            lines += ["FILTER SOURCE=TOSSED and TYPE=ECHOMAIL",
                      f'EXECUTE "{ECHOTOSS_TAG} {echotoss_log} %a"']
        self.prefs = root / "crashmail.prefs"
        self.prefs.write_text("\n".join(lines) + "\n")

    def crashmail(self, *args):
        out = run("crashmail", "SETTINGS", self.prefs, *args)
        assert list((self.root / "bad").iterdir()) == [], out
        return out


class Mail:
    """The board made by quilboard and its crashmail, and the other node, all
    in one short folder: crashmail cuts its paths at 80 characters."""

    def __init__(self, top, high_water=None):
        self.top = top
        self.board = top / "board"
        run(QUILBOARD, "init", self.board)
        run(QUILBOARD, "user", self.board, "Mary Jones")
        # Linux talk asks for WORTHY, also of broadcast mail.
        run(QUILBOARD, "logon", self.board, "John Smith", "--priv", "WORTHY")
        config = (self.board / "quil.cfg").read_text().replace("ECHO_HIGHWATER NO\n", "")
        config += "DELETE_MESSAGES YES\nDELETE_ECHOTOSS YES\n"
        if high_water:
            config += f"ECHO_HIGHWATER {high_water}\n"
        (self.board / "quil.cfg").write_text(config)
        self.echotoss = self.board / "opus" / "ECHOTOSS.LOG"
        mail = self.board / "mail"
        self.ours = Node(top / "a", BOARD_NODE, PEER_NODE,
                         [("NETMAIL", "NETMAIL", mail / "netmail"), ("AREA", "LINUX_TALK", mail / "linux"),
                          ("AREA", "FIDO_SYSOP", mail / "fidosys")], echotoss_log=self.echotoss)
        self.peer = Node(top / "b", PEER_NODE, BOARD_NODE,
                         [("NETMAIL", "NETMAIL", top / "b" / "netmail"),
                          ("AREA", "LINUX_TALK", top / "b" / "linux")])
        self.root = self.board  # for test_call's Call

    def send(self, to, subject, text, area=None, frm="Peter van Dijk"):
        """The other node writes a packet for the board (netmail when area is None)."""
        path = self.top / "text.txt"
        path.write_text(text)
        args = ["FROMNAME", frm, "FROMADDR", PEER_NODE, "TONAME", to, "TOADDR", BOARD_NODE,
                "SUBJECT", subject, "TEXT", path, "PKTFROMADDR", PEER_NODE, "PKTTOADDR", BOARD_NODE]
        if area:
            args += ["AREA", area, "ORIGIN", "Penguin Point"]
        run("crashwrite", "DIR", self.top / "a" / "inb", *args)

    def toss(self):
        self.ours.crashmail("TOSS")
        assert list((self.top / "a" / "inb").iterdir()) == []

    def scan(self):
        """The mail run's export: crashmail scans the areas that the EchoToss
        log names (and writes their high-water marks)."""
        self.ours.crashmail("SCANLIST", self.echotoss)

    def quilcomp(self, mode):
        return run(QUILCOMP, "quil.cfg", mode, cwd=self.board)

    def indexed(self):
        return sorted(indexed_mail(self.board / "quilmail"))

    def folder(self, name):
        return self.board / "mail" / name

    def number(self, folder, subject):
        """The number of the one message in folder with that subject."""
        [n] = [int(p.name.split(".")[0]) for p in folder.iterdir()
               if p.read_bytes()[72:144].split(b"\0")[0] == subject.encode()]
        return n


def names(folder):
    return sorted(p.name for p in folder.iterdir())


def text_of(path):
    """A stored message's text up to its NUL."""
    return path.read_bytes()[190:].split(b"\0")[0]


KERNEL = "John,\nWhich kernel do you run on the board machine?\nPeter\n"


def first_mail(mail):
    """Netmail and echomail to John, to All, to a stranger and to Mary,
    tossed, exported (nothing to export yet: the scan writes the marks),
    fully compiled and updated, as a mail run ends."""
    mail.send("John Smith", "Your point number", "John,\nyour point is 2:280/1.1\nPeter\n")
    mail.send("Kim Stranger", "Not for this board", "Kim,\nhello\n")
    mail.send("John Smith", "Kernel question", KERNEL, area="LINUX_TALK")
    mail.send("All", "Install party", "Everybody,\ncome on Saturday.\n", area="LINUX_TALK")
    mail.send("Kim Stranger", "For a stranger", "Kim,\nwelcome.\n", area="LINUX_TALK")
    mail.send("Mary Jones", "Nodelist", "Mary,\nthe new nodelist is out.\n", area="FIDO_SYSOP")
    mail.toss()
    assert mail.echotoss.read_bytes() == b"LINUX_TALK\r\nFIDO_SYSOP\r\n"
    mail.scan()
    mail.quilcomp("C")
    mail.quilcomp("U")  # reads the EchoToss log and deletes it
    assert not mail.echotoss.exists()


def expect_high_water_mark(path, number):
    """The tosser's mark: from CrashMail II to All, subject HighWater mark,
    private and sent, the number of the highest message in its reply-to word."""
    data = path.read_bytes()
    assert data[0:36].split(b"\0")[0] == b"CrashMail II"
    assert data[36:72].split(b"\0")[0] == b"All"
    assert data[72:144].split(b"\0")[0] == b"HighWater mark"
    assert struct.unpack_from("<HH", data, 184) == (number, 0x0009)


def test_tossed_mail_is_found_read_answered_and_exported_to_the_next_node(top):
    mail = Mail(top)
    first_mail(mail)
    linux, netmail = mail.folder("linux"), mail.folder("netmail")
    kernel, party, stranger = (mail.number(linux, s) for s in ("Kernel question", "Install party", "For a stranger"))
    point = mail.number(netmail, "Your point number")
    nodelist = mail.number(mail.folder("fidosys"), "Nodelist")
    # The tosser's folders: lower-case names, its mark in 1.msg of each echo area.
    assert names(linux) == ["1.msg", "2.msg", "3.msg", "4.msg"] and 1 not in (kernel, party, stranger)
    expect_high_water_mark(linux / "1.msg", 4)
    expect_high_water_mark(mail.folder("fidosys") / "1.msg", 2)
    tossed = text_of(linux / f"{kernel}.msg")
    assert tossed.startswith(b"\x01MSGID: 2:280/5.0 ") and b"\rSEEN-BY: 280/1 5\r\x01PATH: 280/1" in tossed

    # The index: the mail to John, to All and to Mary; not the mail to the
    # stranger, nor the marks to All.
    assert mail.indexed() == sorted([(NETMAIL, point, JOHN), (LINUX_TALK, kernel, JOHN),
                                     (LINUX_TALK, party, ALL), (FIDO_SYSOP, nodelist, MARY)])

    # The call: John asks for broadcast mail too and is shown his two and All's one.
    call = Call(mail)
    call.until("(y/N) ? ")
    call.type("Y", "(Y/n) ?\r\n")
    call.type("\r", "Press <ENTER> to continue. . .")
    assert call.rows() == [" QuilMail v3.15 Message List (rbml)", "",
                           "Area:   (0), Netmail", f"Msg. Nr.(s): {point}", "",
                           "Area:   (4), Linux Talk", f"Msg. Nr.(s): {kernel}, {party}", "",
                           " Press <ENTER> to continue. . ."]
    call.type("\r", "<Q>uit")
    call.type("N", "<Q>uit")
    assert call.rows()[:4] == [" Message : 2 of 3  Area :   (4), Linux Talk", " By : Peter van Dijk",
                               " To : John Smith", " Re : Kernel question"]
    # Reading shows the text, tear and origin lines, but no kludge and no SEEN-BY line.
    call.type("R", "<N>ext Message ")
    assert call.rows()[6:] == [RULE, "John,", "Which kernel do you run on the board machine?", "Peter",
                               "--- CrashWrite II/Linux 1.7", " * Origin: Penguin Point (2:280/5.0)",
                               " <R>eply to this message <N>ext Message"]
    assert b"SEEN-BY" not in call.output and b"PATH" not in call.output and b"MSGID" not in call.output

    # The reply, quoting the question; the quote file holds no kludge or SEEN-BY line.
    call.type("R", "> ")
    assert (mail.board / "quilmail" / "QUILQUOT.CSA").read_bytes() == (
        b" \r\nIn a message of <" + (linux / f"{kernel}.msg").read_bytes()[144:163].rstrip(b"\0") +
        b">, Peter van Dijk writes :\r\n \r\n > John,\r\n > Which kernel do you run on the board machine?\r\n"
        b" > Peter\r\n > --- CrashWrite II/Linux 1.7\r\n > * Origin: Penguin Point (2:280/5.0)\r\n")
    call.type("A stock 6.1, built here.\r", "> ")
    call.type("\r", "<H>elp")
    call.type("+", "<Q> to quit")
    call.type("+", "<ENTER> = 2 : ")
    call.type("5\r", "<ENTER> = 5 : ")
    call.type("\r", "<H>elp")
    call.type("S", "<Q>uit")
    call.type("Q", "QuilMail v3.15")
    assert call.end() == 0

    # The reply: a lower-case .msg beside the tosser's files, its tag in the
    # EchoToss log, which the door made anew.
    reply = kernel + 3
    assert names(linux) == ["1.msg", "2.msg", "3.msg", "4.msg", f"{reply}.msg"]
    text = (b"A stock 6.1, built here.\r\n\r\n > Which kernel do you run on the board machine?\r\n\r\n"
            b"\r\n \r\n--- QuilMail v3.15\r\n" + ORIGIN.encode())
    assert text_of(linux / f"{reply}.msg") == text + b"\r\n"
    assert mail.echotoss.read_bytes() == b"LINUX_TALK\r\n"

    # The mail run exports it: one packet for 2:280/5, the reply marked sent.
    mail.scan()
    [packet] = list((top / "a" / "outb").glob("*.pkt"))
    assert struct.unpack_from("<H", (linux / f"{reply}.msg").read_bytes(), 186)[0] == 0x0108
    expect_high_water_mark(linux / "1.msg", reply)

    # The other node tosses the packet into its own area: the reply arrives
    # whole, its text followed by the lines the tossers add.
    packet.rename(top / "b" / "inb" / packet.name)
    mail.peer.crashmail("TOSS")
    [arrived] = [p for p in (top / "b" / "linux").iterdir() if p.name != "1.msg"]
    data = arrived.read_bytes()
    assert [data[a:a + w].split(b"\0")[0] for a, w in ((0, 36), (36, 36), (72, 72))] == \
        [b"John Smith", b"Peter van Dijk", b"Re: Kernel question"]
    assert data[144:163] == b"23 Dec 26 10:00:00\0"  # the door's date, under the test's clock
    assert text_of(arrived) == text + b"\r\nSEEN-BY: 280/1 5\r\x01PATH: 280/1 5\r"


def updated_areas(out):
    return [line for line in out.splitlines() if line.startswith("Updating Area")]


def test_an_update_indexes_only_the_new_mail_of_the_areas_the_echotoss_log_names(top):
    mail = Mail(top)
    first_mail(mail)
    before = mail.indexed()
    # New mail: tossed netmail and LINUX_TALK echomail, to John and to a
    # stranger; and, not through the tosser, a message in FIDO_SYSOP (an echo
    # area that the log will not name) and one in the local area.
    mail.send("John Smith", "Second question", "John,\nand the modem?\n", area="LINUX_TALK")
    mail.send("Kim Stranger", "Hello Kim", "Kim,\nhi.\n", area="LINUX_TALK")
    mail.send("John Smith", "Another netmail", "John,\nping.\n")
    run(QUILBOARD, "post", mail.board, FIDO_SYSOP, "--from", "Sam Sysop", "--to", "John Smith", "--subject", "Local")
    run(QUILBOARD, "post", mail.board, LOCAL, "--from", "Sam Sysop", "--to", "Mary Jones", "--subject", "Coffee")
    mail.toss()
    assert mail.echotoss.read_bytes() == b"LINUX_TALK\r\n"

    out = mail.quilcomp("U")
    assert updated_areas(out) == ["Updating Area :   (0), Netmail", "Updating Area :   (1), Messages to the SysOp",
                                  "Updating Area :   (2), Local chat", "Updating Area :   (4), Linux talk"]
    linux, netmail = mail.folder("linux"), mail.folder("netmail")
    # The update indexes every new message of the areas it looks at, whoever
    # it is addressed to; the FIDO_SYSOP message waits for the next compile.
    assert sorted(set(mail.indexed()) - set(before)) == sorted([
        (NETMAIL, mail.number(netmail, "Another netmail"), JOHN),
        (LINUX_TALK, mail.number(linux, "Second question"), JOHN),
        (LINUX_TALK, mail.number(linux, "Hello Kim"), name_key("Kim Stranger")),
        (LOCAL, 1, MARY)])
    assert len(mail.indexed()) == len(before) + 4
    assert not mail.echotoss.exists()  # DELETE_ECHOTOSS YES

    # Run again without new mail: nothing more.
    mail.quilcomp("U")
    assert len(mail.indexed()) == len(before) + 4


def list_screen(mail):
    """The found-mail list of a call by John, who asks for broadcast mail."""
    call = Call(mail)
    call.until("(y/N) ? ")
    call.type("Y", "(Y/n) ?\r\n")
    call.type("\r", "Press <ENTER> to continue. . .")
    rows = call.rows()
    call.type("\r", "<Q>uit")
    call.type("Q", "QuilMail v3.15")
    assert call.end() == 0
    return rows


@pytest.mark.parametrize("rule", ["YES", "NO"])
def test_the_tossers_high_water_mark_is_no_mail_unless_echo_highwater_is_no(top, rule):
    mail = Mail(top, high_water=rule)
    mail.quilcomp("C")  # LINUX_TALK is empty: its next message file is 1
    mail.send("John Smith", "Kernel question", KERNEL, area="LINUX_TALK")
    mail.toss()
    mail.scan()  # writes the mark, to All, into 1.msg
    linux = mail.folder("linux")
    assert names(linux) == ["1.msg", "2.msg"]
    expect_high_water_mark(linux / "1.msg", 2)
    # The next mail run: export (nothing new), toss (the log names
    # LINUX_TALK again), update.
    mail.scan()
    mail.send("Mary Jones", "Nodelist", "Mary,\nout now.\n", area="LINUX_TALK")
    mail.toss()
    mail.quilcomp("U")

    mark = [(LINUX_TALK, 1, ALL)] if rule == "NO" else []
    expected = sorted(mark + [(LINUX_TALK, 2, JOHN), (LINUX_TALK, 3, MARY)])
    assert mail.indexed() == expected
    mail.quilcomp("C")
    assert mail.indexed() == expected

    # John's message, and with NO the mark, as broadcast mail.
    assert list_screen(mail) == [" QuilMail v3.15 Message List (rbml)", "", "Area:   (4), Linux Talk",
                                 "Msg. Nr.(s): 2" + (", 1" if rule == "NO" else ""), "",
                                 " Press <ENTER> to continue. . ."]


def test_an_echotoss_log_that_cannot_be_written_stops_the_toss_and_keeps_the_packet(top):
    mail = Mail(top)
    mail.echotoss.mkdir()  # a folder where the log should be
    mail.send("John Smith", "Kernel question", KERNEL, area="LINUX_TALK")
    [packet] = list((top / "a" / "inb").iterdir())
    mail.ours.crashmail("TOSS")
    assert list((top / "a" / "inb").iterdir()) == [packet]
    assert names(mail.folder("linux")) == []
    # Mended, the next mail run tosses it.
    mail.echotoss.rmdir()
    mail.toss()
    assert names(mail.folder("linux")) == ["2.msg"]
    assert mail.echotoss.read_bytes() == b"LINUX_TALK\r\n"
