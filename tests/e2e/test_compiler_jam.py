"""quilcomp on JAM areas: a base written here from the format, with what no
peer writes (deleted slots, a BaseMsgNum near the index's limit, a wrong
index CRC, a damaged header), is indexed from its headers with the 32767
rule and its report; the update goes on from the base's next number and
ModCounter, and reads a renumbered base anew."""

import struct
import zlib

from conftest import Board, quilboard
from quilfiles import name_key
from test_board_jam import base_header, message_header, subfield

DAMAGED = 0xFFFFFF00  # a header offset past the end of the .JHR


def jam_crc(name):
    """The CRC of the index: CRC-32 of the lower-cased name without the final inversion."""
    return ~zlib.crc32(bytes(c + 32 if 0x41 <= c <= 0x5A else c for c in name)) & 0xFFFFFFFF


def write_base(path, first, messages, mod_counter=9):
    """Writes the JAM base path (the four files, lower-case extensions) with
    BaseMsgNum first and messages, each (to, attribute, crc, offset[,
    subfields]): to a str of code page 437 or bytes, crc None the right one,
    offset None the header's own, subfields more of them; a deleted slot is
    None."""
    jhr, jdt, jdx = bytearray(), bytearray(), bytearray()
    active = 0
    for i, m in enumerate(messages):
        if m is None:
            jdx += struct.pack("<II", 0xFFFFFFFF, 0xFFFFFFFF)
            to, attribute, crc, offset = "John Smith", 0x80000000 | 0x01000000, None, None
        else:
            to, attribute, crc, offset, *more = m
            active += 1
        to = to if isinstance(to, bytes) else to.encode("latin-1")
        text = b"Text of %d\r" % (first + i)
        subs = subfield(2, b"Linus Tor") + subfield(3, to) + subfield(6, b"Hello") + b"".join(more)
        at = 1024 + len(jhr)
        jhr += message_header(subs, first + i, attribute, len(jdt), len(text)) + subs
        jdt += text
        if m is not None:
            jdx += struct.pack("<II", jam_crc(to) if crc is None else crc, at if offset is None else offset)
    header = bytearray(base_header(mod_counter, active))
    struct.pack_into("<I", header, 20, first)
    (path.parent / (path.name + ".jhr")).write_bytes(bytes(header) + jhr)
    (path.parent / (path.name + ".jdt")).write_bytes(jdt)
    (path.parent / (path.name + ".jdx")).write_bytes(jdx)
    (path.parent / (path.name + ".jlr")).write_bytes(b"")


def jam_board(tmp_path):
    board = Board(tmp_path / "b")
    quilboard("area", board.root, "5", "--name", "JAM echo", "--folder", "C:\\MAIL\\JAMECHO", "--echo", "JAM_ECHO",
              "--jam")
    quilboard("user", board.root, "John Smith")
    return board, board.file("mail/jamecho")


def jam_record(board):
    [(r, area)] = [(r, a) for r, a in enumerate(board.areas()) if a["folder"] == "C:\\MAIL\\JAMECHO"]
    return r, area


def test_a_full_compile_reads_the_recipients_from_the_headers_up_to_32767(tmp_path):
    board, base = jam_board(tmp_path)
    echo, read = 0x01000000, 0x01000000 | 0x08
    write_base(base, 32762, [("John Smith", echo, 0x12345678, None),  # a wrong index CRC: indexed
                             None,                                    # deleted
                             ("John Smith", read, None, None),        # read: passed over
                             ("Mary Jones", echo, None, None),        # no user of the board
                             ("John Smith", echo, None, DAMAGED),     # its header is not there
                             ("john smith", echo, None, None),        # indexed, the last number that can be
                             ("John Smith", echo, None, None),        # beyond the index's 16 bits
                             ("John Smith", echo, None, None)])
    code, screen = board.run("C")
    assert code == 127, screen  # a message that is there could not be read (before the ones left out, 125)
    lines = screen.splitlines()
    at = lines.index("Compiling Area :   (5), JAM echo")
    assert lines[at + 1:at + 3] == ["Left out : 2 msgs above 32767 in   (5), JAM echo",
                                    "Can't read : C:\\MAIL\\JAMECHO:32766, error 213"]
    r, area = jam_record(board)
    assert (area["next"], area["tag"], area["echo"]) == ("JAM 32770 9", "JAM_ECHO", 1)
    assert sorted((a, n) for a, n, _ in board.mail() if a == r) == [(r, 32762), (r, 32767)]
    assert "Can't read : C:\\MAIL\\JAMECHO:32766, error 213" in board.file("opus/QUILMAIL.LOG").read_text("cp437")


def test_the_update_reads_what_the_base_gained_and_a_renumbered_base_whole(tmp_path):
    board, base = jam_board(tmp_path)
    echo = 0x01000000
    write_base(base, 1, [("John Smith", echo, None, None), ("Mary Jones", echo, None, None)])
    board.compile()
    r, area = jam_record(board)
    assert area["next"] == "JAM 3 9"
    assert sorted((a, n) for a, n, _ in board.mail() if a == r) == [(r, 1)]

    # Nothing changed: nothing read, the mark stays.
    code, screen = board.run("O")
    assert code == 0 and "Updating Area :   (5), JAM echo\n" in screen, screen
    assert jam_record(board)[1]["next"] == "JAM 3 9"

    # Two more, whoever they are for (as in any update), and one read.
    write_base(base, 1, [("John Smith", echo, None, None), ("Mary Jones", echo, None, None),
                         ("Mary Jones", echo, None, None), ("Ann Other", echo | 0x08, None, None),
                         ("John Smith", echo, None, None)], mod_counter=12)
    code, screen = board.run("O")
    assert code == 0, screen
    assert jam_record(board)[1]["next"] == "JAM 6 12"
    assert sorted((a, n) for a, n, _ in board.mail() if a == r) == [(r, 1), (r, 3), (r, 5)]

    # Only marks changed (ModCounter up, no new number): the mark follows.
    write_base(base, 1, [("John Smith", echo, None, None)] * 5, mod_counter=13)
    code, screen = board.run("O")
    assert jam_record(board)[1]["next"] == "JAM 6 13"
    assert sorted((a, n) for a, n, _ in board.mail() if a == r) == [(r, 1), (r, 3), (r, 5)]

    # Packed and counted from 1 again: the base is read whole.
    write_base(base, 1, [("John Smith", echo, None, None), ("John Smith", echo, None, None)], mod_counter=1)
    code, screen = board.run("O")
    assert code == 0, screen
    assert jam_record(board)[1]["next"] == "JAM 3 1"
    assert sorted((a, n) for a, n, _ in board.mail() if a == r) == [(r, 1), (r, 1), (r, 2), (r, 3), (r, 5)]


def test_a_recipient_in_the_charset_of_its_kludge_is_keyed_as_the_board_keeps_names(tmp_path):
    board, base = jam_board(tmp_path)
    quilboard("user", board.root, "J\u00f6rg M\u00fcller")
    echo = 0x01000000
    write_base(base, 1, [("J\u00f6rg M\u00fcller".encode(), echo, None, None, subfield(2000, b"CHRS: UTF-8 4")),
                         ("J\u00f6rg M\u00fcller".encode(), echo, None, None),  # no kludge: code page 437
                         ("J\x94rg M\x81ller", echo, None, None)])
    board.compile()
    r, _ = jam_record(board)
    assert sorted((a, n, key) for a, n, key in board.mail() if a == r) == [
        (r, 1, name_key("J\x94rg M\x81ller")), (r, 3, name_key("J\x94rg M\x81ller"))]
