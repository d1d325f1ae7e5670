"""quilboard makes boards that the door reads: its files byte for byte, a
caller logged on and seen by quilmail's online start, the SysOp area of the
editor mode, and posted messages."""

import os
import struct
import subprocess
from pathlib import Path

import pytest

from conftest import call_on_stdio
from fixedclock import clock_env
from quilfiles import area_file, name_key

BIN = Path(os.environ.get("QUIL_BIN", "build/bin"))
QUILBOARD = BIN / "quilboard"
QUILMAIL = BIN / "quilmail"
FAKETIME = "1990-04-04 09:05:07"


def run(program, args, faketime=None, timeout=20, cwd=None):
    cmd = [str(program), *map(str, args)]
    env = clock_env(faketime) if faketime else None
    return subprocess.run(cmd, stdin=subprocess.DEVNULL, capture_output=True, timeout=timeout, cwd=cwd, env=env)


def door(board, *args, **kw):
    """quilmail run in the board folder: its configuration path is cut at 72
    characters, so the door is given the short relative one."""
    return run(QUILMAIL, ["quil.cfg", *args], cwd=board, **kw)


# The online door's keys on a board without mail: no broadcast mail, then N
# and ENTER end the dialogue after the search.
NO_MAIL_KEYS = b"NN\r"


def nul_field(text, width):
    b = text.encode("latin-1")
    return b + bytes(width - len(b))


def last_caller(name, priv, attributes):
    r = bytearray(1083)
    r[0:36] = nul_field(name, 36)
    r[138] = priv
    struct.pack_into("<H", r, 146, attributes)
    return bytes(r)


def user_keys(board):
    data = (board / "opus" / "USER.IDX").read_bytes()
    assert len(data) % 4 == 0
    return [struct.unpack_from("<I", data, at)[0] for at in range(0, len(data), 4)]


@pytest.fixture
def board(tmp_path):
    b = tmp_path / "board"
    r = run(QUILBOARD, ["init", b])
    assert r.returncode == 0, r.stderr
    return b


def set_key(board, line):
    """Appends a configuration line; the last line of a key wins."""
    with open(board / "quil.cfg", "ab") as f:
        f.write(line.encode() + b"\n")


def test_init_writes_configuration_areas_users_and_folders(board):
    cfg = (board / "quil.cfg").read_text()
    assert f"DRIVE_C {board}\n" in cfg
    for line in ["PATH_TO_SYSTEMDAT C:\\OPUS\n", "PATH_TO_OPUS C:\\OPUS\n", "PATH_TO_QUILMAIL C:\\QUILMAIL\n",
                 "LASTUSENAME LASTUSER.BBS\n", "SYSOP_MSG_AREA 1\n", "SYSTEMDATNRSDEC_1 0 1 2 3 4\n",
                 "COMPORT 0\n", "QUILMAIL_LINE stdio\n", "YOUR_NAME Sam Sysop\n", "BROADCASTNAME All\n"]:
        assert line in cfg
    opus = board / "opus"
    assert (opus / "SYSTEM00.DAT").read_bytes() == area_file("Netmail", "C:\\MAIL\\NETMAIL", priv=16)
    assert (opus / "SYSTEM03.DAT").read_bytes() == area_file(
        "FidoNet SysOp chat", "C:\\MAIL\\FIDOSYS", "FIDO_SYSOP", 80, echo=True)
    assert (opus / "SYSTEM04.DAT").read_bytes() == area_file(
        "Linux talk", "C:\\MAIL\\LINUX", "LINUX_TALK", 96, echo=True)
    assert user_keys(board) == [name_key("Sam Sysop")]
    for folder in ["netmail", "sysop", "local", "fidosys", "linux"]:
        assert list((board / "mail" / folder).iterdir()) == []
    assert (board / "quilmail").is_dir()
    # A board is not made twice over.
    r = run(QUILBOARD, ["init", board])
    assert r.returncode == 1 and b"holds a board already" in r.stderr


def test_a_folder_path_too_long_for_the_configuration_is_refused(tmp_path):
    # A path key takes a path as long as the host takes (4096): a DRIVE_C
    # line longer than the 255 characters of other lines is fine.
    deep = tmp_path / ("d" * (230 - len(str(tmp_path))))
    deep.mkdir()
    fits = deep / ("b" * (247 - len(str(deep)) - 1)) / ("c" * 100)
    assert run(QUILBOARD, ["init", fits]).returncode == 0
    assert f"DRIVE_C {fits}\n" in (fits / "quil.cfg").read_text()
    too_long = "/" + "/".join(["e" * 200] * 21)
    assert len(too_long) > 4096
    r = run(QUILBOARD, ["init", too_long])
    assert r.returncode == 1 and b"longer than a configuration line allows" in r.stderr
    assert not Path("/" + "e" * 200).exists()


def test_users_are_added_once(board):
    assert run(QUILBOARD, ["user", board, "Mary Jones"]).stdout == b"Added user Mary Jones\n"
    assert run(QUILBOARD, ["user", board, "MARY JONES"]).stdout == b"MARY JONES is a user already\n"
    assert user_keys(board) == [name_key("Sam Sysop"), name_key("Mary Jones")]


def test_online_start_logs_the_caller_that_logged_on(board):
    r = run(QUILBOARD, ["logon", board, "MARY ANN VAN DYKE", "--priv", "DISGRACE", "--no-ansi"])
    assert r.returncode == 0, r.stderr
    assert (board / "opus" / "LASTUSER.BBS").read_bytes() == last_caller("MARY ANN VAN DYKE", 48, 0)
    assert name_key("MARY ANN VAN DYKE") in user_keys(board)

    door(board, faketime=FAKETIME, timeout=30)
    log = (board / "opus" / "QUILMAIL.LOG").read_bytes()
    assert log.startswith(b"O 04 Apr  9:05:07 QuilMail v3.15 Online search: Mary Ann van dyke\r\n")


def test_logon_writes_ansi_and_privilege(board):
    assert run(QUILBOARD, ["logon", board, "John Smith", "--priv", "96"]).returncode == 0
    assert (board / "opus" / "LASTUSER.BBS").read_bytes() == last_caller("John Smith", 96, 0x20)


def test_a_long_name_is_stored_and_keyed_as_its_first_35_characters(board):
    name = "Bartholomeus Alexander van der Westhuizen"
    assert run(QUILBOARD, ["logon", board, name]).returncode == 0
    assert (board / "opus" / "LASTUSER.BBS").read_bytes() == last_caller(name[:35], 80, 0x20)
    # The door keys the stored name: the user index holds that key.
    assert user_keys(board) == [name_key("Sam Sysop"), name_key(name[:35])]
    assert run(QUILBOARD, ["user", board, name]).stdout == name[:35].encode() + b" is a user already\n"


def test_the_readmes_first_commands_run_on_a_board_from_init_alone(board):
    # quilboard init DIR; cd DIR && quilcomp quil.cfg C && quilmail quil.cfg
    assert (board / "opus" / "LASTUSER.BBS").read_bytes() == last_caller("Sam Sysop", 80, 0x20)
    r = run(BIN / "quilcomp", ["quil.cfg", "C"], cwd=board, faketime=FAKETIME)
    assert r.returncode == 0, r.stdout
    code, out, err = call_on_stdio(board, NO_MAIL_KEYS, faketime=FAKETIME)
    assert (code, err) == (0, b""), out
    log = (board / "opus" / "QUILMAIL.LOG").read_bytes()
    assert log.startswith(b"C 04 Apr  9:05:07 QuilComp v3.15  Compile\r\n"
                          b"O 04 Apr  9:05:07 QuilMail v3.15 Online search: Sam Sysop\r\n")


def test_online_start_without_last_caller_file_reports_it(board):
    (board / "opus" / "LASTUSER.BBS").unlink()
    r = door(board)
    assert r.returncode == 2
    assert r.stdout == (b"\r\n\r\nQuilMail v3.15 Error -=> File Not Found : C:\\OPUS\\LASTUSER.BBS\r\n\r\n"
                        b"QuilMail v3.15 Halt, errorlevel : 2\r\n\r\n")


def no_area(n):
    return b"No Area: %d. Check your SysOp_Msg_Area in your .CFG file\r\n" % n


@pytest.mark.parametrize("text, area", [("260", 4), ("abc", 0), ("9", 9), ("4", 4)])
def test_editor_mode_reads_the_sysop_area(board, text, area):
    assert run(QUILBOARD, ["logon", board, "Sam Sysop"]).returncode == 0
    set_key(board, "SYSOP_MSG_AREA " + text)
    # Without the area's file the door names the area it looked for.
    area_path = board / "opus" / ("SYSTEM%02X.DAT" % area)
    saved = area_path.read_bytes() if area_path.exists() else None
    if saved:
        area_path.unlink()
    r = door(board, "E")
    assert (r.returncode, r.stdout) == (1, no_area(area))
    # With it the door goes past the area.
    if saved:
        area_path.write_bytes(saved)
        r = door(board, "E", timeout=30)
        assert b"No Area" not in r.stdout


def message_header(frm, to, subject, attribute):
    """The 190-byte header of a message posted at FAKETIME."""
    stamp = struct.pack("<HH", 0x1484, 0x48A3)  # DOS date word, then time word
    return (nul_field(frm, 36) + nul_field(to, 36) + nul_field(subject, 72) +
            nul_field(" 4 Apr 90  9:05:07", 20) + bytes(12) + stamp + stamp +
            struct.pack("<HHH", 0, attribute, 0))


def test_post_writes_the_next_message_file(board, tmp_path):
    text = tmp_path / "text.txt"
    text.write_bytes(b"Hello\nWorld\n")
    r = run(QUILBOARD, ["post", board, "2", "--from", "Mary Jones", "--to", "John Smith",
                        "--subject", "Coffee", "--text", text, "--private"], faketime=FAKETIME)
    assert r.returncode == 0, r.stderr
    first = board / "mail" / "local" / "1.msg"
    assert r.stdout == str(first).encode() + b"\n"
    assert first.read_bytes() == message_header("Mary Jones", "John Smith", "Coffee", 1) + b"Hello\r\nWorld\r\n\x00"

    r = run(QUILBOARD, ["post", board, "2", "--from", "A", "--to", "B", "--subject", "S", "--received"],
            faketime=FAKETIME)
    assert r.returncode == 0, r.stderr
    assert (board / "mail" / "local" / "2.msg").read_bytes() == message_header("A", "B", "S", 4) + b"\x00"
    assert sorted(p.name for p in (board / "mail" / "local").iterdir()) == ["1.msg", "2.msg"]


@pytest.mark.parametrize("args, complaint, command", [
    ([], "quilboard: no command given", None),
    (["frobnicate", "{b}"], "quilboard: unknown command frobnicate", None),
    (["init"], "quilboard init: DIR is missing", "init"),
    (["init", ""], "quilboard init: DIR is empty", "init"),
    (["init", "{b}", "--bogus"], "quilboard init: unknown option --bogus", "init"),
    (["init", "{b}", "-x"], "quilboard init: unknown option -x", "init"),
    (["init", "{b}", "extra"], "quilboard init: one argument too many: extra", "init"),
    (["user", "{b}"], "quilboard user: NAME is missing", "user"),
    (["user", "{b}", ""], "quilboard user: NAME is empty", "user"),
    (["user", "{b}", "--", "-x"], 'quilboard user: NAME cannot begin with "-": -x', "user"),
    (["user", "{b}", "Mary", "Jones"], "quilboard user: one argument too many: Jones", "user"),
    (["logon", "{b}", "--no-ansi"], "quilboard logon: NAME is missing", "logon"),
    (["logon", "{b}", "X", "--priv"], "quilboard logon: --priv needs a value", "logon"),
    (["logon", "{b}", "X", "--no-ansi=1"], "quilboard logon: --no-ansi takes no value: --no-ansi=1", "logon"),
    (["logon", "{b}", "X", "--no-ansi", "-z"], "quilboard logon: unknown option -z", "logon"),
    (["user", "{b}", "X", "--help=1"], "quilboard user: --help takes no value: --help=1", "user"),
    (["logon", "{b}", "X", "--priv", "SYSOP"],
     "quilboard logon: bad privilege SYSOP (a number 0 to 255, or TWIT, DISGRACE, NORMAL, WORTHY)", "logon"),
    (["logon", "{b}", "X", "--priv", "256"],
     "quilboard logon: bad privilege 256 (a number 0 to 255, or TWIT, DISGRACE, NORMAL, WORTHY)", "logon"),
    (["serve", "{b}", "--nodes", "0"], "quilboard serve: bad number of nodes 0 (1 to 255)", "serve"),
    (["area", "{b}", "5", "--name", "X"], "quilboard area: --folder is missing", "area"),
    (["area", "{b}", "256", "--name", "X", "--folder", "C:\\X"], "quilboard area: bad NUMBER 256 (0 to 255)", "area"),
    (["area", "{b}", "5", "--name", "X", "--folder", "C:\\" + "F" * 37],
     "quilboard area: the --folder PATH is longer than 39", "area"),
    (["serve", "{b}", "X", "--port", "65536"], "quilboard serve: bad port 65536", "serve"),
    (["post", "{b}", "2", "--from", "A", "--to", "B"], "quilboard post: --subject is missing", "post"),
    (["post", "{b}", "2", "--to", "B", "--subject", "S"], "quilboard post: --from is missing", "post"),
    (["post", "{b}", "2", "--from", "--to", "B", "--subject", "S"],
     'quilboard post: the --from NAME cannot begin with "-": --to', "post"),
    (["post", "{b}", "300", "--from", "A", "--to", "B", "--subject", "S"],
     "quilboard post: bad AREA 300 (0 to 255)", "post"),
    (["post", "{b}", "--from", "A", "--to", "B", "--subject", "S"], "quilboard post: AREA is missing", "post"),
])
def test_each_mistake_is_named_with_its_commands_usage(board, args, complaint, command):
    r = run(QUILBOARD, [a.format(b=board) for a in args])
    assert (r.returncode, r.stdout) == (2, b"")
    lines = r.stderr.decode().split("\n")
    assert lines[0] == complaint
    assert lines[1] == "Usage:"
    shown = [line.split()[1] for line in lines if line.startswith("  quilboard ")]
    assert shown == ([command] if command else ["init", "user", "logon", "post", "serve", "area"])
    assert list((board / "mail" / "local").iterdir()) == []


@pytest.mark.parametrize("args, code, complaint", [
    (["post", "{b}", "9", "--from", "A", "--to", "B", "--subject", "S"], 1,
     "quilboard: area 9 has no area file SYSTEM09.DAT"),
    (["post", "{b}", "2", "--from", "A", "--to", "B", "--subject", "S", "--text", "/nonexistent"], 1,
     "quilboard: cannot read the text file /nonexistent"),
    (["user", "{b}/nowhere", "X"], 1,
     "quilboard: {b}/nowhere holds no board (no quil.cfg); make one with quilboard init"),
])
def test_failures_on_the_board_name_what_failed(board, args, code, complaint):
    r = run(QUILBOARD, [a.format(b=board) for a in args])
    assert (r.returncode, r.stderr.decode()) == (code, complaint.format(b=board) + "\n")
    assert list((board / "mail" / "local").iterdir()) == []


@pytest.mark.parametrize("args, command", [
    (["user", "DIR", "--help"], "user"),
    (["logon", "--help"], "logon"),
    (["post", "DIR", "2", "-h"], "post"),
    (["serve", "--help", "DIR", "NAME"], "serve"),
    (["init", "--help"], "init"),
])
def test_command_help_shows_that_commands_usage_and_does_nothing(tmp_path, args, command):
    r = run(QUILBOARD, args, cwd=tmp_path)
    assert (r.returncode, r.stderr) == (0, b"")
    shown = [line.split()[1] for line in r.stdout.decode().split("\n") if line.startswith("  quilboard ")]
    assert shown == [command]
    assert list(tmp_path.iterdir()) == []


@pytest.mark.parametrize("help, version", [("--help", "--version"), ("-h", "-V")])
def test_help_and_version_of_quilboard(tmp_path, help, version):
    r = run(QUILBOARD, [help])
    assert (r.returncode, r.stderr) == (0, b"")
    text = r.stdout.decode()
    assert [line.split()[1] for line in text.split("\n") if line.startswith("  quilboard ")] == [
        "init", "user", "logon", "post", "serve", "area"]
    # The limits of a message text stand in the help.
    assert "holds at most 299 lines (lines longer than 79 characters break at blanks) and 8189\n" \
           "      bytes as stored; a file above 65536 bytes is not read." in text
    r = run(QUILBOARD, [version])
    assert (r.returncode, r.stdout, r.stderr) == (0, b"quilboard, the board of QuilMail v3.15\n", b"")


@pytest.mark.parametrize("text, body", [
    ("Gr\u00fc\u00dfe, \u00e9t\u00e9\n\u2500\u2500 \u00bd \u03c0\n".encode(),
     b"Gr\x81\xe1e, \x82t\x82\r\n\xc4\xc4 \xab \xe3\r\n"),
    (b"plain ASCII\n", b"plain ASCII\r\n"),
])
def test_utf8_text_is_stored_in_code_page_437(board, tmp_path, text, body):
    path = tmp_path / "text.txt"
    path.write_bytes(text)
    r = run(QUILBOARD, ["post", board, "2", "--from", "A", "--to", "B", "--subject", "S", "--text", path])
    assert r.returncode == 0, r.stderr
    assert (board / "mail" / "local" / "1.msg").read_bytes()[190:] == body + b"\x00"


@pytest.mark.parametrize("text, complaint", [
    ("one\ntwo\nthree \u20ac\n".encode(), ", line 3, holds U+20AC, which code page 437 lacks"),
    ("\u00e9\r\U0001F600".encode(), ", line 2, holds U+1F600, which code page 437 lacks"),
    (b"ok\r\nbad \xc4 cp437 byte\n", ", line 2, is no UTF-8"),
    (b"overlong \xc0\xaf\n", ", line 1, is no UTF-8"),
    (b"cut short \xe2\x94", ", line 1, is no UTF-8"),
    (b"surrogate \xed\xa0\x80\n", ", line 1, is no UTF-8"),
])
def test_text_that_code_page_437_cannot_hold_is_refused_with_its_line(board, tmp_path, text, complaint):
    path = tmp_path / "text.txt"
    path.write_bytes(text)
    r = run(QUILBOARD, ["post", board, "2", "--from", "A", "--to", "B", "--subject", "S", "--text", path])
    assert (r.returncode, r.stderr.decode()) == (1, "quilboard: the text file %s%s\n" % (path, complaint))
    assert list((board / "mail" / "local").iterdir()) == []


def test_names_and_subjects_are_stored_in_code_page_437(board, tmp_path):
    def cp437(text):
        return text.encode("cp437").decode("latin-1")  # the stored bytes, one character each

    r = run(QUILBOARD, ["post", board, "2", "--from", "J\u00fcrgen M\u00fcller", "--to", "Bj\u00f6rn",
                        "--subject", "Stra\u00dfe \u00bd"])
    assert r.returncode == 0, r.stderr
    header = (board / "mail" / "local" / "1.msg").read_bytes()
    assert header[0:108] == b"J\x81rgen M\x81ller".ljust(36, b"\0") + b"Bj\x94rn".ljust(36, b"\0") + \
        b"Stra\xe1e \xab".ljust(36, b"\0")
    # A caller logged on by a UTF-8 name is stored and keyed as the door reads him.
    assert run(QUILBOARD, ["logon", board, "J\u00fcrgen M\u00fcller"]).stdout.decode() == \
        "J\u00fcrgen M\u00fcller is logged on (privilege 80, ANSI)\n"
    assert (board / "opus" / "LASTUSER.BBS").read_bytes() == last_caller(cp437("J\u00fcrgen M\u00fcller"), 80, 0x20)
    assert run(QUILBOARD, ["user", board, "Bj\u00f6rn"]).stdout.decode() == "Added user Bj\u00f6rn\n"
    assert user_keys(board) == [name_key("Sam Sysop"), name_key(cp437("J\u00fcrgen M\u00fcller")),
                                name_key(cp437("Bj\u00f6rn"))]


@pytest.mark.parametrize("args, complaint", [
    (["post", "{b}", "2", "--from", "A", "--to", "B", "--subject", "5 \u20ac"],
     "the --subject TEXT holds U+20AC, which code page 437 lacks"),
    (["post", "{b}", "2", "--from", "\u0141ukasz", "--to", "B", "--subject", "S"],
     "the --from NAME holds U+0141, which code page 437 lacks"),
    (["post", "{b}", "2", "--from", "A", "--to", "\u0141ukasz", "--subject", "S"],
     "the --to NAME holds U+0141, which code page 437 lacks"),
    (["logon", "{b}", "\u0141ukasz"], "NAME holds U+0141, which code page 437 lacks"),
    (["user", "{b}", "\u0141ukasz"], "NAME holds U+0141, which code page 437 lacks"),
])
def test_a_name_or_subject_that_code_page_437_cannot_hold_is_refused(board, args, complaint):
    before = sorted(p.read_bytes() for p in board.rglob("*") if p.is_file())
    r = run(QUILBOARD, [a.format(b=board) for a in args])
    assert (r.returncode, r.stderr.decode()) == (1, "quilboard: %s\n" % complaint)
    assert sorted(p.read_bytes() for p in board.rglob("*") if p.is_file()) == before


LINE78 = b"x" * 78 + b"\n"  # 80 bytes as stored


@pytest.mark.parametrize("text, complaint", [
    (b"a\n" * 299, None),
    (b"a\n" * 300, "the text has more than 299 lines"),
    (b"a\n" * 298 + b"b " * 45 + b"\n", "the text has more than 299 lines"),  # 90 characters make two lines
    (LINE78 * 102 + b"y" * 27 + b"\n", None),  # 8189 bytes as stored
    (LINE78 * 102 + b"y" * 28 + b"\n",
     "the text does not fit into a message: more than 8189 bytes as stored, with CR LF line ends"),
    # 16 kB of UTF-8 that are 8189 bytes in code page 437
    ((b"\xc3\xa9" * 78 + b"\n") * 102 + b"\xc3\xa9" * 27 + b"\n", None),
])
def test_the_text_limits_that_the_help_names(board, tmp_path, text, complaint):
    path = tmp_path / "text.txt"
    path.write_bytes(text)
    r = run(QUILBOARD, ["post", board, "2", "--from", "A", "--to", "B", "--subject", "S", "--text", path])
    if complaint is None:
        assert (r.returncode, r.stderr) == (0, b"")
        stored = (board / "mail" / "local" / "1.msg").read_bytes()[190:]
        assert stored == text.decode().encode("cp437").replace(b"\n", b"\r\n") + b"\x00"
    else:
        assert (r.returncode, r.stderr.decode()) == (1, "quilboard: " + complaint + "\n")
        assert list((board / "mail" / "local").iterdir()) == []


def test_text_with_a_nul_byte_is_refused(board, tmp_path):
    # A NUL ends a message's text: the lines after it would be lost.
    text = tmp_path / "text.txt"
    text.write_bytes(b"Hello\n\x00World\n")
    r = run(QUILBOARD, ["post", board, "2", "--from", "A", "--to", "B", "--subject", "S", "--text", text])
    assert r.returncode == 1 and b"holds a NUL byte" in r.stderr
    assert list((board / "mail" / "local").iterdir()) == []


@pytest.mark.skipif(os.environ.get("QUIL_SANITIZED") == "1",
                    reason="the address sanitizer's shadow memory does not fit an address-space limit")
def test_a_text_file_too_long_for_a_message_is_refused_unread(board, tmp_path):
    # 1 GiB (sparse) under a 256 MiB address-space limit: only its start is read.
    import resource
    text = tmp_path / "huge.txt"
    with open(text, "wb") as f:
        f.truncate(1 << 30)
    limit = lambda: resource.setrlimit(resource.RLIMIT_AS, (256 << 20, 256 << 20))
    r = subprocess.run([str(QUILBOARD), "post", str(board), "2", "--from", "A", "--to", "B", "--subject", "S",
                        "--text", str(text)], stdin=subprocess.DEVNULL, capture_output=True, timeout=20,
                       preexec_fn=limit)
    assert r.returncode == 1 and b"is too long for a message" in r.stderr
    assert list((board / "mail" / "local").iterdir()) == []


def test_demo_board_has_users_a_caller_and_messages(tmp_path):
    b = tmp_path / "demo"
    r = run(QUILBOARD, ["init", b, "--demo"])
    assert r.returncode == 0, r.stderr
    assert (b / "opus" / "LASTUSER.BBS").read_bytes() == last_caller("John Smith", 80, 0x20)
    assert name_key("John Smith") in user_keys(b)
    first = (b / "mail" / "netmail" / "1.msg").read_bytes()
    assert first[0:36] == nul_field("Alice Walker", 36) and first[36:72] == nul_field("John Smith", 36)
    assert struct.unpack_from("<H", first, 186)[0] == 1  # private
    assert first.endswith(b"\r\n\r\nAlice\r\n\x00")
    assert len(list((b / "mail" / "local").iterdir())) == 3
    # A reply to John that quotes him, and a message to the broadcast name.
    netmail = (b / "mail" / "netmail" / "2.msg").read_bytes()
    assert netmail[36:72] == nul_field("John Smith", 36)
    assert b"\r\n JS> Can I run a point system behind my node?\r\n" in netmail
    broadcast = [p.read_bytes() for p in (b / "mail").glob("*/*.msg") if p.read_bytes()[36:72] == nul_field("All", 36)]
    assert len(broadcast) == 1


@pytest.mark.parametrize("flags", [["--demo"], []])
def test_a_board_has_the_four_screen_files(tmp_path, flags):
    b = tmp_path / "b"
    assert run(QUILBOARD, ["init", b, *flags]).returncode == 0
    screens = {p.name: p.read_bytes() for p in (b / "quilmail").glob("QUIL_*")}
    assert sorted(screens) == ["QUIL_NO.BBS", "QUIL_NO.GBS", "QUIL_YES.BBS", "QUIL_YES.GBS"]
    for name, data in screens.items():
        assert data.endswith(b"\r\n") and b"\n" not in data.replace(b"\r\n", b""), name
        assert (b"\x1b[" in data) == name.endswith(".GBS"), name
        assert all(len(line) <= 255 for line in data.split(b"\r\n")), name
    # The mail-found screens carry the read question.
    assert b"(Y/n)" in screens["QUIL_YES.GBS"] and b"(Y/n)" in screens["QUIL_YES.BBS"]
    if not flags:
        # A new board speaks the door's own words.
        assert screens == {
            "QUIL_YES.GBS": b"\r\n\x1b[0;1;36mFound some mail.. do you want to read it..(Y/n) ?\r\n",
            "QUIL_YES.BBS": b"\r\nFound some mail.. do you want to read it..(Y/n) ?\r\n",
            "QUIL_NO.GBS": b"\r\n\x1b[0;36mSorry, no mail for you this time...\r\n\x1b[0m\r\n\r\n",
            "QUIL_NO.BBS": b"\r\nSorry, no mail for you this time...\r\n\r\n\r\n",
        }


def test_serve_runs_the_door_on_the_callers_connection(board):
    import re
    import socket
    p = subprocess.Popen([str(QUILBOARD), "serve", str(board), "Mary Jones", "--port", "0", "--once", "--no-ansi"],
                         stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                         env=clock_env(FAKETIME))
    try:
        line = p.stdout.readline().decode()
        port = int(re.match(r"Waiting for callers on 127\.0\.0\.1 port (\d+) ", line).group(1))
        with socket.create_connection(("127.0.0.1", port), timeout=10) as caller:
            caller.settimeout(10)
            assert caller.recv(4096)  # the door talks on the connection
        out, err = p.communicate(timeout=20)
    finally:
        p.kill()
    assert out.startswith(b"Mary Jones is logged on (privilege 80, no ANSI)\n"), err
    assert out.endswith(b"The door ended with exit code %d\n" % p.returncode)
    assert (board / "opus" / "LASTUSER.BBS").read_bytes() == last_caller("Mary Jones", 80, 0)
    log = (board / "opus" / "QUILMAIL.LOG").read_bytes()
    assert log.startswith(b"O 04 Apr  9:05:07 QuilMail v3.15 Online search: Mary Jones\r\n")


def test_damaged_user_index_is_not_rewritten(board):
    (board / "opus" / "USER.IDX").write_bytes(b"\x01\x02\x03\x04\x05")
    r = run(QUILBOARD, ["user", board, "Mary Jones"])
    assert r.returncode == 1 and b"no multiple of 4" in r.stderr
    assert (board / "opus" / "USER.IDX").read_bytes() == b"\x01\x02\x03\x04\x05"


FOSSIL = b"Error initialising the fossil.\r\nCheck the comport in the CFG (0=COM1, 1=COM2 etc.\a\r\n"


@pytest.mark.parametrize("env, key, note", [
    ("/dev/quil-no-such-line", None,
     "cannot open the line /dev/quil-no-such-line (QUILMAIL_LINE of the environment): No such file or directory"),
    ("fd:47", None, "cannot open the line fd:47 (QUILMAIL_LINE of the environment): Bad file descriptor"),
    (None, "fd:47", "cannot open the line fd:47 (QUILMAIL_LINE of the configuration): Bad file descriptor"),
    (None, "fd:x", "cannot open the line fd:x (QUILMAIL_LINE of the configuration): Invalid argument"),
])
def test_a_line_that_cannot_be_opened_is_named_with_the_reason(board, env, key, note):
    if key:
        set_key(board, "QUILMAIL_LINE " + key)
    environment = dict(os.environ)
    environment.pop("QUILMAIL_LINE", None)
    if env:
        environment["QUILMAIL_LINE"] = env
    r = subprocess.run([str(QUILMAIL), "quil.cfg"], cwd=board, env=environment, stdin=subprocess.DEVNULL,
                       capture_output=True, timeout=20)
    assert (r.returncode, r.stdout, r.stderr.decode()) == (6, FOSSIL, "quilmail: " + note + "\n")


def test_the_default_line_names_its_comport(board):
    text = (board / "quil.cfg").read_text().replace("QUILMAIL_LINE stdio\n", "").replace("COMPORT 0", "COMPORT 9")
    (board / "quil.cfg").write_text(text)
    environment = {k: v for k, v in os.environ.items() if k != "QUILMAIL_LINE"}
    r = subprocess.run([str(QUILMAIL), "quil.cfg"], cwd=board, env=environment, stdin=subprocess.DEVNULL,
                       capture_output=True, timeout=20)
    assert (r.returncode, r.stdout) == (6, FOSSIL)
    assert r.stderr.decode().startswith(
        "quilmail: cannot open the line /dev/ttyS9 (COMPORT 9, no QUILMAIL_LINE set): ")


@pytest.mark.parametrize("name", ["STDIO", "Stdio"])
def test_stdio_is_accepted_in_any_case(board, name):
    set_key(board, "QUILMAIL_LINE " + name)
    assert run(BIN / "quilcomp", ["quil.cfg", "C"], cwd=board).returncode == 0
    code, out, err = call_on_stdio(board, NO_MAIL_KEYS)
    assert (code, err) == (0, b""), out
    assert FOSSIL not in out
