"""The README as a sysop pastes it: the shell blocks of its board sections
run as they stand on a new home folder, its service examples are the files
the package ships, and its links lead to files that exist."""

import os
import re
import subprocess
import tempfile
from pathlib import Path

import pytest

from conftest import BIN, indexed_mail
from quilfiles import name_key
from test_readme_crashmail import section_blocks

SOURCE = Path(__file__).resolve().parents[2]
README = (SOURCE / "README.md").read_text()
WAIT = 60


def fenced_blocks(text):
    """Every fenced block of text as (info string, body)."""
    return re.findall(r"^```(\w*)\n(.*?)^```$", text, re.M | re.S)


@pytest.fixture
def home():
    path = Path(tempfile.mkdtemp(prefix="quil-readme-"))
    yield path
    subprocess.run(["rm", "-rf", str(path)], check=True)


def run(blocks, home):
    env = dict(os.environ, HOME=str(home), PATH=str(BIN) + os.pathsep + os.environ["PATH"])
    r = subprocess.run(["bash", "-e", "-c", "\n".join(blocks)], cwd=home, env=env, capture_output=True, text=True,
                       timeout=WAIT)
    assert (r.returncode, r.stderr) == (0, ""), r.stdout
    return r.stdout


def test_the_board_sections_work_as_written(home):
    board_blocks = section_blocks(README, "### A board to try it on: quilboard")
    area_blocks = section_blocks(README, "### Areas of your own")
    assert (len(board_blocks), len(area_blocks)) == (2, 1)
    out = run(board_blocks + area_blocks, home)
    board = home / "board"
    assert "Area 5: folder %s made\n" % (board / "mail" / "modems") in out
    assert "Area 5: added to SYSTEMDATNRSDEC_1 in %s\n" % (board / "quil.cfg") in out
    assert "\nProcessed 6 areas.\n" in out
    assert (board / "mail" / "modems").is_dir() and (board / "opus" / "SYSTEM05.DAT").is_file()
    # The message posted to Mary Jones is the netmail area's first, indexed.
    assert (0, 1, name_key("Mary Jones")) in indexed_mail(board / "quilmail")


@pytest.mark.parametrize("name", ["quilmail.socket", "quilmail@.service", "call", "inetd.conf"])
def test_the_readme_shows_the_shipped_examples(name):
    shipped = (SOURCE / "packaging" / "examples" / name).read_text()
    assert shipped in [body for _, body in fenced_blocks(README)]


def test_the_readme_and_the_documents_link_to_what_exists():
    for document in [SOURCE / "README.md", SOURCE / "HACKING.md", *sorted((SOURCE / "docs").glob("*.md"))]:
        text = document.read_text()
        anchors = {re.sub(r"[^\w\- ]", "", h.strip().lower()).replace(" ", "-")
                   for h in re.findall(r"^#+ (.*)$", re.sub(r"^```.*?^```$", "", text, flags=re.M | re.S), re.M)}
        for target in re.findall(r"\]\(([^)\s]+)\)", text):
            path, _, anchor = target.partition("#")
            if path:
                assert (document.parent / path).exists(), (document.name, target)
            elif anchor:
                assert anchor in anchors, (document.name, target)


def test_the_readme_stays_a_sysops_entry():
    lines = README.count("\n")
    assert lines <= 540, lines
    # Developer matters live in HACKING.md.
    for word in ["fuzz/", "MemoryFileSystem", "_test.cpp", "ctest", "bench/"]:
        assert word not in README, word
