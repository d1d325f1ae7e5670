"""cmake --install into a temporary prefix: the three programs, their
manual pages, the README and the service examples, nothing else, in the
usual places; the installed programs run
from there (quilboard's serve finds the installed door beside it) and man
renders each page without a warning."""

import os
import re
import socket
import subprocess
from pathlib import Path

import pytest

BIN = Path(os.environ.get("QUIL_BIN", Path(__file__).resolve().parents[2] / "build" / "bin"))
BUILD = BIN.parent
WAIT = 60

PAGES = {"share/man/man8/quilmail.8.gz": ("QUILMAIL(8)", "quilmail - personal-mail scanner door for a bulletin board"),
         "share/man/man8/quilcomp.8.gz": ("QUILCOMP(8)", "quilcomp - mail index compiler of the QuilMail door"),
         "share/man/man1/quilboard.1.gz": ("QUILBOARD(1)",
                                        "quilboard - a stand-in bulletin board for trying and testing QuilMail"),
         "share/man/man5/quil.cfg.5.gz": ("QUIL.CFG(5)", "quil.cfg - configuration file of the QuilMail door and the QuilComp compiler")}


@pytest.fixture(scope="module")
def prefix(tmp_path_factory):
    root = tmp_path_factory.mktemp("prefix") / "usr"
    r = subprocess.run(["cmake", "--install", str(BUILD), "--prefix", str(root)], capture_output=True,
                       timeout=WAIT)
    assert r.returncode == 0, r.stderr
    return root


REFERENCE = ["configuration.md", "faults.md", "files.md", "line.md", "nodes.md", "offline.md", "quilboard.md", "tosser.md"]
DOCS = ["share/doc/quilmail/README.md", "share/doc/quilmail/copyright", "share/doc/quilmail/changelog.gz",
        *["share/doc/quilmail/docs/" + name for name in REFERENCE],
        "share/doc/quilmail/examples/call",
        "share/doc/quilmail/examples/echotoss-tag.sh",
        "share/doc/quilmail/examples/inetd.conf", "share/doc/quilmail/examples/quilmail.logrotate",
        "share/doc/quilmail/examples/quilmail.socket", "share/doc/quilmail/examples/quilmail@.service"]


def test_the_programs_and_their_pages_are_installed_and_nothing_else(prefix):
    installed = sorted(str(p.relative_to(prefix)) for p in prefix.rglob("*") if p.is_file())
    assert installed == sorted(["bin/quilboard", "bin/quilcomp", "bin/quilmail", *PAGES, *DOCS])
    for name in ["quilboard", "quilcomp", "quilmail"]:
        assert os.access(prefix / "bin" / name, os.X_OK)


@pytest.mark.parametrize("program, version", [("quilmail", b"QuilMail v3.15\n"),
                                              ("quilcomp", b"QuilComp v3.15\n"),
                                              ("quilboard", b"quilboard, the board of QuilMail v3.15\n")])
def test_the_installed_programs_run(prefix, program, version):
    r = subprocess.run([str(prefix / "bin" / program), "--version"], capture_output=True, timeout=WAIT)
    assert (r.returncode, r.stdout, r.stderr) == (0, version, b"")


def test_the_installed_board_runs_the_installed_door(prefix, tmp_path):
    bin_ = prefix / "bin"
    board = tmp_path / "board"
    assert subprocess.run([str(bin_ / "quilboard"), "init", str(board)], capture_output=True).returncode == 0
    r = subprocess.run([str(bin_ / "quilcomp"), "quil.cfg", "C"], cwd=board, capture_output=True, timeout=WAIT)
    assert r.returncode == 0, r.stdout
    serve = subprocess.Popen([str(bin_ / "quilboard"), "serve", str(board), "Sam Sysop", "--port", "0", "--once"],
                             stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        port = int(re.match(rb"Waiting for callers on 127\.0\.0\.1 port (\d+) ", serve.stdout.readline()).group(1))
        with socket.create_connection(("127.0.0.1", port), timeout=WAIT) as caller:
            caller.settimeout(WAIT)
            seen = b""
            while b"(y/N) ? " not in seen:
                data = caller.recv(4096)
                assert data, seen
                seen += data
            caller.sendall(b"N")  # no broadcast mail; no mail: ENTER ends the call
            while b"Press <ENTER> to continue" not in seen:
                data = caller.recv(4096)
                assert data, seen
                seen += data
            caller.sendall(b"\r")
            while caller.recv(4096):
                pass
        out, err = serve.communicate(timeout=WAIT)
    finally:
        serve.kill()
    assert serve.returncode == 0, err
    assert out.endswith(b"The door ended with exit code 0\n")
    log = (board / "opus" / "QUILMAIL.LOG").read_bytes()
    assert b"Online search: Sam Sysop\r\n" in log


@pytest.mark.parametrize("page", sorted(PAGES))
def test_man_renders_each_page_without_a_warning(prefix, page):
    env = dict(os.environ, MANWIDTH="80", MANPAGER="cat", LANG="C.UTF-8")
    r = subprocess.run(["man", "--warnings", "-l", str(prefix / page)], capture_output=True, env=env, timeout=WAIT)
    assert (r.returncode, r.stderr) == (0, b"")
    text = r.stdout.decode()
    title, name = PAGES[page]
    assert text.startswith(title)
    assert " ".join(text.split("\nNAME\n", 1)[1].split("\n\n", 1)[0].split()) == name
    for section in ["SYNOPSIS", "DESCRIPTION", "EXIT STATUS" if page[-4] != "5" else "KEYS", "SEE ALSO"]:
        assert "\n" + section + "\n" in text
    # The page is found by its name where it was installed.
    name, section = Path(page).name.removesuffix(".gz").rsplit(".", 1)
    r = subprocess.run(["man", "-M", str(prefix / "share/man"), section, name], capture_output=True,
                       env=env, timeout=WAIT)
    assert r.stdout.decode() == text
