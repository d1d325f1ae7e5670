"""quilboard's JAM areas: area --jam makes an empty base at the area's path,
post writes into it, byte for byte as the JAM format lays it out, and waits
for the lock that another JAM writer holds."""

import fcntl
import os
import struct
import subprocess
import time

from conftest import QUILBOARD, quilboard
from fixedclock import clock_env

MOMENT = "2027-01-03 17:09:07"
DATE = 1798996147  # MOMENT in seconds since 1970, as local time (here UTC)


def env():
    return clock_env(MOMENT, dict(os.environ, TZ="UTC"))


def base_header(mod_counter, active):
    return b"JAM\0" + struct.pack("<5I", DATE, mod_counter, active, 0xFFFFFFFF, 1) + bytes(1000)


def subfield(sid, data):
    return struct.pack("<HHI", sid, 0, len(data)) + data


def message_header(subfields, number, attribute, offset, text_length, received=0):
    return (b"JAM\0" + struct.pack("<HHI", 1, 0, len(subfields)) +
            struct.pack("<16I", 0, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0, 0, DATE, received, DATE, number, attribute, 0,
                        offset, text_length, 0xFFFFFFFF, 0))


def jam_board(tmp_path):
    board = tmp_path / "board"
    quilboard("init", board)
    out = quilboard("area", board, "5", "--name", "JAM echo", "--folder", "C:\\MAIL\\JAMS\\ECHO",
                    "--echo", "JAM_ECHO", "--jam", env=env()).decode()
    return board, board / "mail" / "jams" / "echo", out


def test_area_jam_makes_an_empty_base_once_and_lists_the_area(tmp_path):
    board, base, out = jam_board(tmp_path)
    assert out == (f"Area 5: {board}/opus/SYSTEM05.DAT written\n"
                   f"Area 5: JAM base {base}.jhr made\n"
                   f"Area 5: added to SYSTEMDATNRSDEC_1 in {board}/quil.cfg\n")
    assert sorted(p.name for p in base.parent.iterdir()) == ["echo.jdt", "echo.jdx", "echo.jhr", "echo.jlr"]
    assert (base.parent / "echo.jhr").read_bytes() == base_header(0, 0)
    for ext in ("jdt", "jdx", "jlr"):
        assert (base.parent / f"echo.{ext}").read_bytes() == b""
    area = (board / "opus" / "SYSTEM05.DAT").read_bytes()
    assert area[386:386 + 19] == b"C:\\MAIL\\JAMS\\ECHO\0\0"
    assert "SYSTEMDATNRSDEC_1 0 1 2 3 4 5\n" in (board / "quil.cfg").read_text()

    # Again, and in another letter case: the base is kept as it is.
    (base.parent / "echo.jdt").write_bytes(b"kept\r")
    out = quilboard("area", board, "5", "--name", "JAM echo", "--folder", "C:\\MAIL\\JAMS\\Echo", "--echo",
                    "JAM_ECHO", "--jam").decode()
    assert f"Area 5: JAM base {base}.jhr there already\n" in out
    assert (base.parent / "echo.jhr").read_bytes() == base_header(0, 0)
    assert (base.parent / "echo.jdt").read_bytes() == b"kept\r"

    other = tmp_path / "areas"
    other.mkdir()
    out = quilboard("area", other, "7", "--name", "Elsewhere", "--folder", "C:\\MAIL\\OTHER", "--jam").decode()
    assert out.endswith("Area 7: list it in SYSTEMDATNRSDEC_1 of the configuration and make its JAM base "
                        "C:\\MAIL\\OTHER\n")


def test_post_writes_the_next_message_of_the_base_byte_for_byte(tmp_path):
    board, base, _ = jam_board(tmp_path)
    text = tmp_path / "t.txt"
    text.write_bytes("Hello J\u00f6rg,\r\nfine.\n".encode())
    out = quilboard("post", board, "5", "--from", "Sam Sysop", "--to", "J\u00f6rg M\u00fcller", "--subject",
                    "Gr\u00fc\u00dfe", "--text", text, "--local", env=env()).decode()
    assert out == f"{base}.jhr message 1\n"
    text.write_bytes(b"x\n")
    out = quilboard("post", board, "5", "--from", "Ann", "--to", "Sam Sysop", "--subject", "Private",
                    "--text", text, "--private", "--received", env=env()).decode()
    assert out == f"{base}.jhr message 2\n"

    first = subfield(2, b"Sam Sysop") + subfield(3, b"J\x94rg M\x81ller") + subfield(6, b"Gr\x81\xe1e")
    second = subfield(2, b"Ann") + subfield(3, b"Sam Sysop") + subfield(6, b"Private")
    second_at = 1024 + 76 + len(first)
    assert (base.parent / "echo.jhr").read_bytes() == (
        base_header(2, 2) +
        message_header(first, 1, 0x01000001, 0, 18) + first +
        message_header(second, 2, 0x0100000C, 18, 2, received=DATE) + second)
    assert (base.parent / "echo.jdt").read_bytes() == b"Hello J\x94rg,\rfine.\rx\r"
    # The CRC-32 of the lower-cased recipient (only A to Z lower-cased).
    assert (base.parent / "echo.jdx").read_bytes() == struct.pack("<4I", 0x8BD5A3FA, 1024, 0x6DC63923, second_at)


def test_post_waits_for_the_lock_of_another_jam_writer(tmp_path):
    board, base, _ = jam_board(tmp_path)
    before = (base.parent / "echo.jhr").read_bytes()
    with open(base.parent / "echo.jhr", "r+b") as held:
        fcntl.lockf(held, fcntl.LOCK_EX | fcntl.LOCK_NB, 1, 0)  # F_SETLK on byte 0, as JAM writers lock
        post = subprocess.Popen([QUILBOARD, "post", str(board), "5", "--from", "Sam Sysop", "--to", "All",
                                 "--subject", "Waiting"], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        time.sleep(0.5)
        assert post.poll() is None
        assert (base.parent / "echo.jhr").read_bytes() == before
        fcntl.lockf(held, fcntl.LOCK_UN, 1, 0)
        out, err = post.communicate(timeout=20)
    assert post.returncode == 0, err
    assert out.decode() == f"{base}.jhr message 1\n"
    assert (base.parent / "echo.jdx").read_bytes()[4:] == struct.pack("<I", 1024)
