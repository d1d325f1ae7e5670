"""The crashmail set-up of docs/tosser.md, followed literally on a new board:
its shell blocks are taken from the page and run as they stand, then mail from
the uplink is tossed, found and answered in the door, and the mail run sends
the replies, netmail and echomail, to the uplink."""

import os
import re
import shutil
import subprocess
import tempfile
import types
from pathlib import Path

import pytest

from conftest import BIN, indexed_mail
from quilfiles import name_key
from test_call import Call
from test_tosser_crashmail import Node, names

SOURCE = Path(__file__).resolve().parents[2]
WAIT = 30

pytestmark = pytest.mark.skipif(shutil.which("crashmail") is None, reason="crashmail is not installed")


def section_blocks(readme, heading):
    """The ```sh blocks of a Markdown page's section under heading, up to the next
    heading of its level or above (a "#" line inside a block is none)."""
    level = len(heading.split()[0])
    blocks, block, inside, fence = [], None, False, False
    for line in readme.split("\n"):
        if line.startswith("```"):
            fence = not fence
            if inside and block is not None and not fence:
                blocks.append("\n".join(block) + "\n")
                block = None
            elif inside and fence and line == "```sh":
                block = []
            continue
        if not fence and re.match(r"#{1,%d} " % level, line):
            if inside:
                break
            inside = line == heading
        elif block is not None:
            block.append(line)
    return blocks


@pytest.fixture
def home():
    # crashmail cuts its paths at 80 characters: a short home.
    path = Path(tempfile.mkdtemp(prefix="qm"))
    yield path
    shutil.rmtree(path)


def test_the_crashmail_section_works_as_written(home):
    blocks = section_blocks((SOURCE / "docs" / "tosser.md").read_text(), "## crashmail, step by step")
    assert len(blocks) == 4
    env = dict(os.environ, HOME=str(home), PATH=str(BIN) + os.pathsep + os.environ["PATH"])
    env.pop("BBS", None)
    r = subprocess.run(["bash", "-e", "-c", "\n".join(blocks)], cwd=SOURCE, env=env, capture_output=True,
                       text=True, timeout=WAIT)
    assert (r.returncode, r.stderr) == (0, ""), r.stdout
    bbs = home / "bbs"
    mailrun = bbs / "bin" / "mailrun.sh"

    def mail_run():
        r = subprocess.run([str(mailrun)], env=env, capture_output=True, text=True, timeout=WAIT)
        assert (r.returncode, r.stderr) == (0, ""), r.stdout
        assert "Unable to open" not in r.stdout and "No routing" not in r.stdout, r.stdout
        assert list((bbs / "mail" / "bad").iterdir()) == []
        return r.stdout

    # The first run on the new board: nothing to export, nothing to toss.
    assert "Update End" in mail_run()

    # The uplink sends Sam (the board's logged-on caller) a netmail and an echomail.
    uplink = Node(home / "up", "2:280/5", "2:280/1", [("NETMAIL", "NETMAIL", home / "up" / "netmail"),
                                                      ("AREA", "LINUX_TALK", home / "up" / "linux")])
    for subject, area in [("Your point", None), ("Kernel question", "LINUX_TALK")]:
        text = home / "text.txt"
        text.write_text("Sam,\nhello from the uplink.\n")
        args = ["FROMNAME", "Peter van Dijk", "FROMADDR", "2:280/5", "TONAME", "Sam Sysop", "TOADDR", "2:280/1",
                "SUBJECT", subject, "TEXT", text, "PKTFROMADDR", "2:280/5", "PKTTOADDR", "2:280/1"]
        args += ["AREA", area, "ORIGIN", "Penguin Point"] if area else []
        subprocess.run(["crashwrite", "DIR", bbs / "crashmail" / "inbound", *map(str, args)], check=True,
                       capture_output=True, timeout=WAIT)
    mail_run()
    sam = name_key("Sam Sysop")
    assert sorted((area, key) for area, _n, key in indexed_mail(bbs / "quilmail")) == [(0, sam), (4, sam)]

    # Sam answers both in the door.
    call = Call(types.SimpleNamespace(root=bbs))
    call.until("(y/N) ? ")
    call.type("N", "(Y/n) ?")
    call.type("\r", "Press <ENTER> to continue. . .")
    call.type("\r", "<Q>uit")
    for _ in range(2):
        call.type("R", "<R>eply to this message")
        call.type("R", "> ")
        call.type("Thanks, Peter.\r", "> ")
        call.type("\r", "<H>elp")
        call.type("S", "<Q>uit")
    call.type("Q", "QuilMail v3.15")
    assert call.end() == 0
    # The replies: the netmail beside the tosser's, the echomail after its mark.
    assert names(bbs / "mail" / "netmail")[-1] == "3.msg" and names(bbs / "mail" / "linux")[-1] == "3.msg"
    assert (bbs / "opus" / "ECHOTOSS.LOG").read_bytes() == b"LINUX_TALK\r\n"

    # The next mail run sends both replies to the uplink, which tosses them:
    # the echomail packet and the netmail packet of the uplink's outbound
    # file, as a mailer hands them over.
    mail_run()
    outbound = bbs / "crashmail" / "outbound"
    packets = sorted(outbound.glob("*.pkt")) + sorted(outbound.glob("*.out"))
    assert len(packets) == 2
    for packet in packets:
        packet.rename(uplink.root / "inb" / (packet.stem + ".pkt"))
    uplink.crashmail("TOSS")
    subjects = {folder: sorted(p.read_bytes()[72:144].split(b"\0")[0] for p in (uplink.root / folder).iterdir()
                               if p.name != "1.msg")
                for folder in ("netmail", "linux")}
    assert subjects == {"netmail": [b"Re: Your point"], "linux": [b"Re: Kernel question"]}
