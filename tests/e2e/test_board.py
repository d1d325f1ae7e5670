"""quilboard makes boards that the door reads: its files byte for byte, a
caller logged on and seen by quilmail's online start, the SysOp area of the
editor mode, and posted messages."""

import os
import struct
import subprocess
from pathlib import Path

import pytest

from quilfiles import area_file, name_key

BIN = Path(os.environ.get("QUIL_BIN", "build/bin"))
QUILBOARD = BIN / "quilboard"
QUILMAIL = BIN / "quilmail"
FAKETIME = "1990-04-04 09:05:07"


def run(program, args, faketime=None, timeout=20, cwd=None):
    cmd = [str(program), *map(str, args)]
    if faketime:
        cmd = ["faketime", "-f", faketime, *cmd]
    return subprocess.run(cmd, stdin=subprocess.DEVNULL, capture_output=True, timeout=timeout, cwd=cwd)


def door(board, *args, **kw):
    """quilmail run in the board folder: its configuration path is cut at 72
    characters, so the door is given the short relative one."""
    return run(QUILMAIL, ["quil.cfg", *args], cwd=board, **kw)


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
    # "DRIVE_C " and the path must fit into a configuration line of 255.
    deep = tmp_path / ("d" * (230 - len(str(tmp_path))))
    deep.mkdir()
    fits = deep / ("b" * (247 - len(str(deep)) - 1))
    assert len(str(fits)) == 247
    assert run(QUILBOARD, ["init", fits]).returncode == 0
    assert f"DRIVE_C {fits}\n" in (fits / "quil.cfg").read_text()
    r = run(QUILBOARD, ["init", str(fits) + "x"])
    assert r.returncode == 1 and b"longer than a configuration line allows" in r.stderr
    assert not (Path(str(fits) + "x")).exists()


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


def test_online_start_without_last_caller_file_reports_it(board):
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


@pytest.mark.parametrize("args, code", [
    ([], 2),
    (["init"], 2),
    (["init", ""], 2),
    (["init", "{b}", "--bogus"], 2),
    (["frobnicate", "{b}"], 2),
    (["user", "{b}"], 2),
    (["logon", "{b}", "X", "--priv", "SYSOP"], 2),
    (["logon", "{b}", "X", "--priv", "256"], 2),
    (["post", "{b}", "2", "--from", "A", "--to", "B"], 2),
    (["post", "{b}", "300", "--from", "A", "--to", "B", "--subject", "S"], 2),
    (["post", "{b}", "9", "--from", "A", "--to", "B", "--subject", "S"], 1),
    (["post", "{b}", "2", "--from", "A", "--to", "B", "--subject", "S", "--text", "/nonexistent"], 1),
    (["user", "{b}/nowhere", "X"], 1),
])
def test_bad_arguments_give_usage_or_failure(board, args, code):
    r = run(QUILBOARD, [a.format(b=board) for a in args])
    assert r.returncode == code
    assert r.stderr.startswith(b"quilboard: ") or (not args and r.stderr.startswith(b"Usage:"))
    assert list((board / "mail" / "local").iterdir()) == []


def test_text_with_a_nul_byte_is_refused(board, tmp_path):
    # A NUL ends a message's text: the lines after it would be lost.
    text = tmp_path / "text.txt"
    text.write_bytes(b"Hello\n\x00World\n")
    r = run(QUILBOARD, ["post", board, "2", "--from", "A", "--to", "B", "--subject", "S", "--text", text])
    assert r.returncode == 1 and b"holds a NUL byte" in r.stderr
    assert list((board / "mail" / "local").iterdir()) == []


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


def test_an_option_without_its_value_is_named_so():
    r = run(QUILBOARD, ["logon", "board", "X", "--priv"])
    assert r.returncode == 2
    assert r.stderr.startswith(b"quilboard: unknown option or missing value: --priv\nUsage:\n")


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


def test_demo_board_has_the_four_screen_files(tmp_path):
    b = tmp_path / "demo"
    assert run(QUILBOARD, ["init", b, "--demo"]).returncode == 0
    screens = {p.name: p.read_bytes() for p in (b / "quilmail").glob("QUIL_*")}
    assert sorted(screens) == ["QUIL_NO.BBS", "QUIL_NO.GBS", "QUIL_YES.BBS", "QUIL_YES.GBS"]
    for name, data in screens.items():
        assert data.endswith(b"\r\n") and b"\n" not in data.replace(b"\r\n", b""), name
        assert (b"\x1b[" in data) == name.endswith(".GBS"), name
        assert all(len(line) <= 255 for line in data.split(b"\r\n")), name
    # The mail-found screens carry the read question.
    assert b"(Y/n)" in screens["QUIL_YES.GBS"] and b"(Y/n)" in screens["QUIL_YES.BBS"]
    # A board made without --demo has none.
    plain = tmp_path / "plain"
    assert run(QUILBOARD, ["init", plain]).returncode == 0
    assert list((plain / "quilmail").iterdir()) == []


def test_serve_runs_the_door_on_the_callers_connection(board):
    import re
    import socket
    p = subprocess.Popen(["faketime", "-f", FAKETIME, str(QUILBOARD), "serve", str(board), "Mary Jones",
                          "--port", "0", "--once", "--no-ansi"],
                         stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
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
