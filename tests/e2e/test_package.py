"""cpack -G DEB on the build: a Debian package of the three programs, their
manual pages, the README and the service examples, with the control fields
that dpkg needs; unpacked into a scratch folder its programs run and compile
a board, and its systemd units pass systemd-analyze where that is installed."""

import shutil
import subprocess
from pathlib import Path

import pytest

from conftest import BIN

BUILD = BIN.parent
WAIT = 120
EXAMPLES = "usr/share/doc/quilmail/examples/"
FILES = {  # path in the package: mode
    "usr/bin/quilboard": 0o755, "usr/bin/quilcomp": 0o755, "usr/bin/quilmail": 0o755,
    "usr/share/man/man1/quilboard.1": 0o644, "usr/share/man/man8/quilcomp.8": 0o644,
    "usr/share/man/man8/quilmail.8": 0o644, "usr/share/doc/quilmail/README.md": 0o644,
    EXAMPLES + "call": 0o755, EXAMPLES + "echotoss-tag.sh": 0o755, EXAMPLES + "inetd.conf": 0o644, EXAMPLES + "quilmail.logrotate": 0o644,
    EXAMPLES + "quilmail.socket": 0o644, EXAMPLES + "quilmail@.service": 0o644,
}


@pytest.fixture(scope="module")
def package(tmp_path_factory):
    out = tmp_path_factory.mktemp("package")
    r = subprocess.run(["cpack", "-G", "DEB", "-B", str(out)], cwd=BUILD, capture_output=True, timeout=WAIT)
    assert r.returncode == 0, r.stdout + r.stderr
    [deb] = out.glob("*.deb")
    return deb


@pytest.fixture(scope="module")
def unpacked(package, tmp_path_factory):
    root = tmp_path_factory.mktemp("root")
    subprocess.run(["dpkg-deb", "-x", str(package), str(root)], check=True, timeout=WAIT)
    return root


def field(package, name):
    return subprocess.run(["dpkg-deb", "-f", str(package), name], capture_output=True, check=True,
                          text=True).stdout.strip()


def test_the_control_fields_name_the_package_and_what_it_needs(package):
    arch = subprocess.run(["dpkg", "--print-architecture"], capture_output=True, text=True).stdout.strip()
    assert package.name == "quilmail_3.15_%s.deb" % arch
    assert (field(package, "Package"), field(package, "Version"), field(package, "Architecture")) == \
        ("quilmail", "3.15", arch)
    assert field(package, "Section") == "net" and "@" in field(package, "Maintainer")
    depends = [d.split()[0] for d in field(package, "Depends").split(", ")]
    assert "libc6" in depends and "libstdc++6" in depends
    assert field(package, "Description").startswith(
        "personal-mail scanner door and index compiler for a bulletin board\n QuilMail finds")


def test_the_package_holds_the_programs_pages_readme_and_examples(package):
    listing = subprocess.run(["dpkg-deb", "-c", str(package)], capture_output=True, text=True,
                             check=True).stdout.splitlines()
    files = {}
    for line in listing:
        mode, owner, _size, _date, _time, path = line.split(None, 5)
        assert owner == "root/root", line
        if not mode.startswith("d"):
            files[path[2:]] = mode
    modes = {path: "-" + "".join("rwx"[i % 3] if mode >> (8 - i) & 1 else "-" for i in range(9))
             for path, mode in FILES.items()}
    assert files == modes


def test_the_unpacked_programs_run_and_compile_a_board(unpacked, tmp_path):
    bin_ = unpacked / "usr" / "bin"
    for program, version in [("quilmail", b"QuilMail v3.15\n"), ("quilcomp", b"QuilComp v3.15\n"),
                             ("quilboard", b"quilboard, the board of QuilMail v3.15\n")]:
        r = subprocess.run([str(bin_ / program), "--version"], capture_output=True, timeout=WAIT)
        assert (r.returncode, r.stdout, r.stderr) == (0, version, b"")
    board = tmp_path / "board"
    assert subprocess.run([str(bin_ / "quilboard"), "init", str(board)], capture_output=True).returncode == 0
    r = subprocess.run([str(bin_ / "quilcomp"), "quil.cfg", "C"], cwd=board, capture_output=True, timeout=WAIT)
    assert (r.returncode, r.stderr) == (0, b"")
    assert b"\nProcessed 5 areas.\n" in r.stdout
    assert (board / "quilmail" / "QUILAREA.DAT").stat().st_size == 5 * 242
    assert (unpacked / "usr/share/doc/quilmail/README.md").read_bytes() == \
        (Path(__file__).resolve().parents[1].parent / "README.md").read_bytes()


def test_the_examples_run_the_door_on_the_connection(unpacked):
    examples = unpacked / EXAMPLES
    socket_unit = (examples / "quilmail.socket").read_text()
    service = (examples / "quilmail@.service").read_text()
    assert "\nAccept=yes\n" in socket_unit and "\nListenStream=2323\n" in socket_unit
    for line in ["Environment=QUILMAIL_LINE=stdio", "Environment=QUILMAIL_NODE=auto",
                 "ExecStart=/usr/bin/quilmail quil.cfg",
                 "StandardInput=socket", "StandardOutput=socket", "StandardError=journal"]:
        assert "\n" + line + "\n" in service
    [inetd] = [line for line in (examples / "inetd.conf").read_text().splitlines() if not line.startswith("#")]
    assert inetd.split() == ["2323", "stream", "tcp", "nowait", "bbs", "/usr/local/lib/quilmail/call", "call"]
    call = (examples / "call").read_text()
    assert call.startswith("#!/bin/sh\n") and "\nQUILMAIL_LINE=stdio exec quilmail quil.cfg\n" in call
    assert "\n/srv/board/opus/QUILMAIL.LOG {\n" in (examples / "quilmail.logrotate").read_text()


@pytest.mark.skipif(shutil.which("systemd-analyze") is None, reason="systemd-analyze is not installed")
def test_systemd_takes_the_units(unpacked, tmp_path):
    # The units name the programs where the package puts them: point them at
    # the unpacked ones, which systemd-analyze checks exist.
    for name in ["quilmail.socket", "quilmail@.service"]:
        text = (unpacked / EXAMPLES / name).read_text().replace("/usr/bin/", str(unpacked / "usr/bin") + "/")
        (tmp_path / name).write_text(text)
    r = subprocess.run(["systemd-analyze", "verify", str(tmp_path / "quilmail.socket"),
                        str(tmp_path / "quilmail@.service")], capture_output=True, text=True, timeout=WAIT)
    assert (r.returncode, r.stderr) == (0, "")
