"""A sysop's mistakes in the configuration and the board are named on
standard error, in the file's and the host's terms, and change nothing that
the programs do: the same screens, files and log as without the mistake."""

import os
import re
import shutil
import subprocess

from conftest import QUILCOMP, QUILMAIL, quilboard
from fixedclock import clock_env

CLOCK = "2026-12-23 10:00:00"  # standing still, so that two runs write the same bytes

# Lines of a sysop's typing: each takes what the board's own lines take
# (DELETE_MESSAGES NO, QUILMAIL_TIMEOUT 180, LOCK_GROUP_PRIV TWIT,
# CALLER_CHARSET CP437, DELETE_ECHOTOSS NO), or is read by no program.
MISTAKES = (b"DELETE_MESAGES YES\n"
            b"delete_messages Y\n"
            b"QUILMAIL_TIMEOUT 3O\n"
            b"; LOCK_GROUP_PRIV is one of TWIT, DISGRACE, NORMAL, WORTHY\n"
            b"LOCK_GROUP_PRIV SYSOP\n"
            b"CALLER_CHARSET LATIN1\n"
            b"DELETE_ECHOTOSS NOPE\n")


def run(args, cwd, keys=b"", env=None):
    """Exit code, screen (the host's free memory left out) and standard error.
    The keys are typed on standard input, which stays open until the program
    ends, as a caller's line does. env: variables beside this process's."""
    p = subprocess.Popen(args, cwd=cwd, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                         env=clock_env(CLOCK, dict(os.environ, **(env or {}))))
    try:
        p.stdin.write(keys)
        p.stdin.flush()
        code = p.wait(timeout=30)
    finally:
        p.kill()
        p.stdin.close()
    return code, re.sub(rb"(Memory stats\(\d\): )\d+", rb"\1N", p.stdout.read()), p.stderr.read().decode()


def outcome(board):
    """A full compile, then the logged-on caller's call (no broadcast mail,
    N at the mail-found screen): exit codes, screens, and every file."""
    compiled = run([QUILCOMP, "quil.cfg", "C"], board)
    called = run([QUILMAIL, "quil.cfg"], board, keys=b"NN")
    files = {str(p.relative_to(board)): p.read_bytes() for p in sorted(board.rglob("*"))
             if p.is_file() and p.name != "quil.cfg"}
    return compiled, called, files


def test_mistakes_are_named_and_change_nothing(tmp_path):
    board = tmp_path / "b"
    quilboard("init", board)
    quilboard("post", board, "2", "--from", "Mary Jones", "--to", "Sam Sysop", "--subject", "Hi")
    # An area written and listed, whose folder the sysop then removed.
    quilboard("area", board, "10", "--name", "News", "--folder", "C:\\MAIL\\NEWS")
    (board / "mail" / "news").rmdir()
    config = (board / "quil.cfg").read_bytes()
    first = config.count(b"\n") + 1  # the line number of the first mistake
    pristine = tmp_path / "pristine"
    shutil.copytree(board, pristine)

    plain = outcome(board)
    shutil.rmtree(board)
    shutil.copytree(pristine, board)
    (board / "quil.cfg").write_bytes(config + MISTAKES)
    mistaken = outcome(board)

    (code, screen, errors), (door_code, door_screen, door_errors), files = mistaken
    assert (code, screen) == plain[0][:2] and (door_code, door_screen) == plain[1][:2] and files == plain[2]
    assert code == 0 and door_code == 0
    assert b"Found some mail.. do you want to read it..(Y/n) ?" in door_screen
    # The missing folder: on the screen and in the log as without the
    # mistakes, the host's path on standard error.
    assert b"\nNo Folder : C:\\MAIL\\NEWS of area 10, not compiled\n" in screen
    assert b"! 23 Dec 10:00:00 No Folder : C:\\MAIL\\NEWS of area 10, not compiled\r\n" in files["opus/QUILMAIL.LOG"]
    folder_note = "quilcomp: C:\\MAIL\\NEWS is %s/mail/NEWS: No such file or directory\n" % board
    assert plain[0][2] == folder_note

    def line(n, text, program):
        return "%s: quil.cfg, line %d: %s\n" % (program, first + n, text)

    assert errors == (line(0, "DELETE_MESAGES is no key; did you mean DELETE_MESSAGES?", "quilcomp") +
                      line(6, "DELETE_ECHOTOSS NOPE is neither YES nor NO; NO is taken", "quilcomp") +
                      folder_note)
    assert door_errors == (
        line(0, "DELETE_MESAGES is no key; did you mean DELETE_MESSAGES?", "quilmail") +
        line(1, "DELETE_MESSAGES Y is neither YES nor NO; NO is taken", "quilmail") +
        line(2, "QUILMAIL_TIMEOUT 3O is no number of seconds from 1 to 65535; the time-out before it "
                "(180 unless set) is kept", "quilmail") +
        line(4, "LOCK_GROUP_PRIV SYSOP is none of TWIT, DISGRACE, NORMAL, WORTHY; the lock-group privilege "
                "before it (none unless set) is kept", "quilmail") +
        line(5, "CALLER_CHARSET LATIN1 is neither CP437 nor UTF8; the character set before it (CP437 unless set) "
                "is kept", "quilmail"))
    assert plain[1][2] == ""


def test_file_errors_name_the_host_path_tried(tmp_path):
    board = tmp_path / "b"
    quilboard("init", board)
    # A wrong drive mapping: the report names the DOS path, the note the host's.
    config = (board / "quil.cfg").read_bytes()
    (board / "quil.cfg").write_bytes(config.replace(b"DRIVE_C " + str(board).encode(),
                                                    b"DRIVE_C " + str(tmp_path).encode() + b"/elsewhere"))
    code, screen, errors = run([QUILMAIL, "quil.cfg"], board)
    assert code == 3
    assert b"Path Not Found : C:\\OPUS\\LASTUSER.BBS" in screen
    assert errors == "quilmail: C:\\OPUS\\LASTUSER.BBS is %s/elsewhere/OPUS/LASTUSER.BBS: " \
                     "No such file or directory\n" % tmp_path
    # An update before the first full compile.
    (board / "quil.cfg").write_bytes(config)
    code, screen, errors = run([QUILCOMP, "quil.cfg", "U"], board)
    assert code == 2
    assert b"File Not Found : C:\\QUILMAIL\\QUILAREA.DAT" in screen
    assert errors == "quilcomp: Not compiled yet : run 'quilcomp quil.cfg C' first\n" \
                     "quilcomp: C:\\QUILMAIL\\QUILAREA.DAT is %s/quilmail/QUILAREA.DAT: " \
                     "No such file or directory\n" % board
    # The door before the first compile.
    code, screen, errors = run([QUILMAIL, "quil.cfg"], board, keys=b"N")
    assert code == 2 and b"Error -=> File Not Found : C:\\QUILMAIL\\QUILAREA.DAT\r\n" in screen
    assert errors == "quilmail: C:\\QUILMAIL\\QUILAREA.DAT is %s/quilmail/QUILAREA.DAT: " \
                     "No such file or directory\n" % board
    # A configuration named on the command line is a host path itself.
    code, screen, errors = run([QUILCOMP, "nothere.cfg", "C"], board)
    assert (code, errors) == (2, "quilcomp: nothere.cfg: No such file or directory\n")


def test_a_bad_value_of_the_environment_is_named_and_changes_nothing(tmp_path):
    board = tmp_path / "b"
    quilboard("init", board)
    assert run([QUILCOMP, "quil.cfg", "C"], board)[0] == 0
    plain = run([QUILMAIL, "quil.cfg"], board, keys=b"N\r")
    assert plain[0] == 0 and plain[2] == ""
    named = run([QUILMAIL, "quil.cfg"], board, keys=b"N\r", env={"QUILMAIL_TIMEOUT": "3O", "CALLER_CHARSET": "latin1"})
    assert named[:2] == plain[:2]
    assert named[2] == (
        "quilmail: CALLER_CHARSET latin1 of the environment is neither CP437 nor UTF8; the character set before "
        "it (CP437 unless set) is kept\n"
        "quilmail: QUILMAIL_TIMEOUT 3O of the environment is no number of seconds from 1 to 65535; the time-out "
        "before it (180 unless set) is kept\n")
