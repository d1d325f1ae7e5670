"""quilmail's command line, configuration test, configuration errors and the
start of a local search, run as the built program with exact output bytes."""

import os
import subprocess
from pathlib import Path

import pytest

from fixedclock import clock_env

QUILMAIL = Path(os.environ.get("QUIL_BIN", "build/bin")) / "quilmail"

SYNTAX = b"Syntax : QuilMail <DRIVE/PATH + CFGNAME> [E] [FirstName] [LastName]\r\n"


def run(args, cwd, faketime=None):
    cmd = [str(QUILMAIL), *args]
    env = clock_env(faketime) if faketime else None
    return subprocess.run(cmd, cwd=cwd, stdin=subprocess.DEVNULL, capture_output=True, timeout=20, env=env)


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


@pytest.mark.parametrize("help, version", [("--help", "--version"), ("-h", "-V")])
def test_help_and_version_on_standard_output(tmp_path, help, version):
    r = run([help], tmp_path)
    assert (r.returncode, r.stderr) == (0, b"")
    text = r.stdout.decode()
    assert text.startswith("Usage: quilmail CONFIG [E | Q | FIRSTNAME LASTNAME]\n")
    for mode in ("  quilmail CONFIG      ", "  quilmail CONFIG E   ", "  quilmail CONFIG Q   ",
                 "  quilmail CONFIG FIRSTNAME LASTNAME   "):
        assert "\n" + mode in text
    for code in ("0 a normal end", "6 the line", "110 a configuration"):
        assert code in text
    r = run([version], tmp_path)
    assert (r.returncode, r.stdout, r.stderr) == (0, b"QuilMail v3.15\n", b"")
    assert list(tmp_path.iterdir()) == []


def folder_state(root):
    return sorted((str(p.relative_to(root)), p.stat().st_size, p.stat().st_mtime_ns) for p in root.rglob("*"))


@pytest.mark.parametrize("mode, keys, screen", [
    ([], b"", b"Configuration Error in : quil.cfg, missing PATH_TO_QUILMAIL, PATH_TO_SYSTEMDAT, LASTUSENAME\r\n"),
    ([], b"PATH_TO_QUILMAIL C:\\\r\nLASTUSENAME\tLASTUSER.BBS\t\r\n",
     b"Configuration Error in : quil.cfg, missing PATH_TO_SYSTEMDAT\r\n"),
    (["e"], b"PATH_TO_QUILMAIL C:\\\r\n", b"Configuration Error in : quil.cfg, missing PATH_TO_SYSTEMDAT, LASTUSENAME\r\n"),
    (["John", "Smith"], b"PATH_TO_SYSTEMDAT C:\\\r\n",
     b"Current Local User : John Smith\r\nConfiguration Error in : quil.cfg, missing PATH_TO_QUILMAIL\r\n"),
])
def test_a_missing_key_stops_before_any_file_is_touched(tmp_path, mode, keys, screen):
    # With the log on drive C, a run that went on would write it.
    (tmp_path / "quil.cfg").write_bytes(b"DRIVE_C " + str(tmp_path).encode() + b"\r\nCOMPORT 0\r\n"
                                        b"LOGFILE C:\\MAIL.LOG\r\n" + keys)
    before = folder_state(tmp_path)
    r = run(["quil.cfg", *mode], tmp_path)
    assert (r.returncode, r.stdout) == (110, screen)
    assert folder_state(tmp_path) == before


@pytest.mark.parametrize("mode, screen", [
    ([], b""), (["E"], b""), (["John", "Smith"], b"Current Local User : John Smith\r\n")])
def test_a_file_without_known_keys_is_no_configuration(tmp_path, mode, screen):
    r = run(["/bin/ls", *mode], tmp_path)
    assert (r.returncode, r.stdout) == (
        110, screen + b"Configuration Error in : /bin/ls, no known key; is it the configuration file?\r\n")
    assert list(tmp_path.iterdir()) == []
