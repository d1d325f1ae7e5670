"""quilmail's command line, configuration test, configuration errors and the
start of a local search, run as the built program with exact output bytes."""

import os
import subprocess
from pathlib import Path

import pytest

QUILMAIL = Path(os.environ.get("QUIL_BIN", "build/bin")) / "quilmail"

SYNTAX = b"Syntax : QuilMail <DRIVE/PATH + CFGNAME> [E] [FirstName] [LastName]\r\n"


def run(args, cwd, faketime=None):
    cmd = [str(QUILMAIL), *args]
    if faketime:
        cmd = ["faketime", "-f", faketime, *cmd]
    return subprocess.run(cmd, cwd=cwd, stdin=subprocess.DEVNULL, capture_output=True, timeout=20)


def report(code, text, path):
    return (b"\r\n\r\nQuilMail v3.15 Error -=> " + text + path.encode() +
            b"\r\n\r\nQuilMail v3.15 Halt, errorlevel : " + str(code).encode() + b"\r\n\r\n")


def not_found(path):
    return report(2, b"File Not Found : ", path)


@pytest.mark.parametrize("args", [[], ["q.cfg", "a", "b", "c"], ["q.cfg", "X"], ["q.cfg", "ee"]])
def test_wrong_arguments_give_the_syntax_line(tmp_path, args):
    r = run(args, tmp_path)
    assert (r.returncode, r.stdout) == (1, SYNTAX)
    assert list(tmp_path.iterdir()) == []


@pytest.mark.parametrize("mode", [[], ["E"], ["e"], ["John", "Smith"]])
@pytest.mark.parametrize("path", ["nope.cfg", "C:\\QUIL\\NOPE.CFG", "missing/dir/q.cfg"])
def test_missing_configuration_in_every_mode(tmp_path, mode, path):
    r = run([path, *mode], tmp_path)
    assert (r.returncode, r.stdout) == (2, not_found(path))
    if path.startswith("C:"):
        assert r.stderr == b"No DRIVE_C key in the configuration for the path " + path.encode() + b"\n"


@pytest.mark.parametrize("comport", [b"COMPORT A\r\n", b"COMPORT\r\n", b""])
@pytest.mark.parametrize("mode", [[], ["e"]])
def test_bad_comport_ends_with_the_comport_error(tmp_path, comport, mode):
    (tmp_path / "quil.cfg").write_bytes(b"LOGFILE mail.log\r\n" + comport)
    r = run(["quil.cfg", *mode], tmp_path)
    assert (r.returncode, r.stdout) == (1, b"Comport Error in : quil.cfg, 0=COM1, 1=COM2 etc, etc.\r\n")


def test_folder_instead_of_configuration(tmp_path):
    (tmp_path / "quil.cfg").mkdir()
    r = run(["quil.cfg"], tmp_path)
    assert (r.returncode, r.stdout) == (5, report(5, b"File Access Denied : ", "quil.cfg"))


def test_report_in_a_local_search_is_coloured(tmp_path):
    # The local search turns ANSI on before it reads the configuration.
    (tmp_path / "quil.cfg").mkdir()
    r = run(["quil.cfg", "John", "Smith"], tmp_path)
    assert r.returncode == 5
    assert r.stdout == (b"Current Local User : John Smith\r\n" +
                        report(5, b"File Access Denied : ", "quil.cfg").replace(
                            b"\r\n\r\nQuilMail", b"\r\n\r\n\x1b[0;40;37mQuilMail", 1))


def test_local_search_shows_and_logs_the_capitalised_name(tmp_path):
    board = tmp_path / "board"
    (board / "Quil").mkdir(parents=True)
    # A configuration written on Linux, found in another letter case, naming
    # its log on drive C.
    (tmp_path / "Quil.Cfg").write_bytes(
        b"DRIVE_C " + str(board).encode() + b"\n"
        b"  logfile C:\\QUIL\\MAIL.LOG\n"
        b"COMPORT 0\n"
        b"PATH_TO_QUILMAIL C:\\QUIL\\\n")
    r = run(["QUIL.CFG", "jOHN", "o'bRIEN"], tmp_path, faketime="1990-04-04 09:05:07")
    assert r.stdout.startswith(b"Current Local User : John O'Brien\r\n")
    log = (board / "Quil" / "MAIL.LOG").read_bytes()
    assert log.startswith(b"L 04 Apr  9:05:07 QuilMail v3.15 Local search: John O'Brien\r\n")
