"""The mail search end to end: boards made by quilboard and compiled by
quilcomp, a caller logged on, the door run on its caller's line (stdio), and
what the caller sees and what QUILFND.DAT holds afterwards."""

import struct

import pexpect
import pyte
import pytest

from conftest import QUILMAIL, Board, call_on_stdio, quilboard
from quilfiles import area_record_bytes, area_records, message, name_key

WAIT = 20

# After the welcome dialogue's keys: N and ENTER end the dialogue that
# follows the search, whether mail was found or not.
AFTER = b"N\r"

GREY = "\x1b[0;40;37m"
YELLOW = "\x1b[0;40;1;33m"
WAIT_TEXT = ("\x1b[13;23f" + YELLOW + "Please wait.... \x1b[0;40;1;33;5mSearching.. " + GREY + "\b").encode()

LOCAL = ("C:\\MAIL\\LOCAL", "  (2), Local chat", "")
LINUX = ("C:\\MAIL\\LINUX", "  (4), Linux talk", "LINUX_TALK")


def write_mail(board, area, to, number=None, attribute=0):
    """A message to `to` in area 2 (LOCAL) or 4 (LINUX), as the next file
    or as number.msg."""
    folder = board.root / "mail" / {2: "local", 4: "linux"}[area]
    if number is None:
        number = len(list(folder.iterdir())) + 1
    (folder / ("%d.msg" % number)).write_bytes(message(to, attribute=attribute))
    return number


def mark_received(board, area, number):
    path = board.root / "mail" / {2: "local", 4: "linux"}[area] / ("%d.msg" % number)
    data = bytearray(path.read_bytes())
    struct.pack_into("<H", data, 186, struct.unpack_from("<H", data, 186)[0] | 4)
    path.write_bytes(bytes(data))


def call(board, keys):
    """The door on the caller's line with keys typed; the line stays open
    until the door ends. Returns (exit code, what the caller got)."""
    code, out, _ = call_on_stdio(board.root, keys, timeout=WAIT)
    return code, out


def found(board, folder="quilmail"):
    return (board.root / folder / "QUILFND.DAT").read_bytes()


def record(area, number, folder=None):
    """The 167 bytes of one found message."""
    def field(s, limit):
        b = s.encode("latin-1")
        return bytes([len(b)]) + b + bytes(limit - len(b))
    path = "%s\\%d.MSG" % (folder or area[0], number)
    return field(path, 72) + field(area[1], 60) + field(area[2], 32)


@pytest.fixture
def board(tmp_path):
    b = Board(tmp_path / "b")
    b.logon("John Smith")
    return b


def question(shown):
    return ("In addition to scanning for mail addressed to yourself, would you\r\n"
            "like to scan for mail addressed to '" + YELLOW + shown + GREY + "' (y/N) ? ").encode()


def test_caller_without_entries_gets_an_empty_found_list(board):
    write_mail(board, 2, "Mary Jones")
    board.compile()
    code, out = call(board, b"N" + AFTER)
    assert code == 0
    assert found(board) == b""
    assert (GREY + "\r\n\x1b[2J\r\n\x1b[1;1fE/lectronic Mail " + YELLOW + "QuilMail v3.15\r\n").encode() in out
    assert (YELLOW + "Searching for your mail, one moment please...\r\n\r\n\r\n" + GREY).encode() + question("All") \
        + WAIT_TEXT in out


def test_mail_received_after_the_compile_is_listed_only_for_the_broadcast_name(board):
    own = write_mail(board, 2, "John Smith")
    broadcast = write_mail(board, 2, "ALL")
    later = write_mail(board, 2, "John Smith")
    board.compile()
    mark_received(board, 2, own)
    mark_received(board, 2, broadcast)
    code, _ = call(board, b"Y" + AFTER)
    assert code == 0
    assert found(board) == record(LOCAL, later) + record(LOCAL, broadcast)


def test_an_area_above_the_callers_privilege_lists_own_mail_but_not_broadcast_mail(board):
    write_mail(board, 4, "All")  # Linux talk: privilege 96, the caller has 80
    write_mail(board, 4, "John Smith")
    write_mail(board, 2, "All")
    board.compile()
    code, _ = call(board, b"y" + AFTER)
    assert code == 0
    assert found(board) == record(LINUX, 2) + record(LOCAL, 1)
    # With CHECK_PRIV_ALWAYS the own run tests the privilege too.
    board.set_key("CHECK_PRIV_ALWAYS YES")
    call(board, b"y" + AFTER)
    assert found(board) == record(LOCAL, 1)


def names_sharing_an_index_key():
    """Two names whose name keys' lowest byte is 0: both have the empty
    index key."""
    names = []
    i = 0
    while len(names) < 2:
        name = "User %d" % i
        if name_key(name) & 0xFF == 0:
            names.append(name)
        i += 1
    return names


def test_names_sharing_an_index_key_each_get_all_their_mail_and_none_of_the_other(board):
    first, second = names_sharing_an_index_key()
    quilboard("user", board.root, first)
    quilboard("user", board.root, second)
    for n in range(1, 7):
        write_mail(board, 2, first if n % 2 else second)  # interleaved: 1 3 5 and 2 4 6
    board.compile()
    for name, numbers in [(first, [1, 3, 5]), (second, [2, 4, 6])]:
        board.logon(name)
        code, _ = call(board, b"N" + AFTER)
        assert code == 0
        assert found(board) == b"".join(record(LOCAL, n) for n in numbers), name


def test_message_number_12_and_a_negative_number_make_their_paths(board):
    write_mail(board, 2, "John Smith", number=12)
    write_mail(board, 2, "John Smith", number=13)
    board.compile()
    # The index names message 13 as -3, and that file is there.
    dat = bytearray((board.root / "quilmail" / "QUILMAIL.DAT").read_bytes())
    struct.pack_into("<h", dat, 15 * 2 + 9, -3)
    (board.root / "quilmail" / "QUILMAIL.DAT").write_bytes(bytes(dat))
    (board.root / "mail" / "local" / "-3.msg").write_bytes(message("John Smith"))
    code, _ = call(board, b"N" + AFTER)
    assert code == 0
    assert found(board) == record(LOCAL, 12) + record(LOCAL, -3)


@pytest.mark.parametrize("length, listed", [(70, False), (66, True)])
def test_a_long_message_folder_is_cut_with_its_path_to_72(board, length, listed):
    folder = "C:\\" + "F" * (length - 3)
    (board.root / ("F" * (length - 3))).mkdir()
    (board.root / ("F" * (length - 3)) / "1.msg").write_bytes(message("John Smith"))
    write_mail(board, 2, "John Smith")
    board.compile()
    # The area table names the long folder for area 2.
    table = bytearray((board.root / "quilmail" / "QUILAREA.DAT").read_bytes())
    area = area_records(bytes(table))[2]
    table[2 * 242:3 * 242] = area_record_bytes(folder, area["display"], area["tag"], area["next"], area["priv"],
                                               area["echo"])
    (board.root / "quilmail" / "QUILAREA.DAT").write_bytes(bytes(table))
    code, _ = call(board, b"N" + AFTER)
    assert code == 0
    if listed:
        assert found(board) == record(LOCAL, 1, folder)  # 66 + "\1.MSG" is 72
    else:
        assert found(board) == b""  # "...\1" names no file


def test_a_mail_folder_longer_than_37_characters_is_the_same_folder_in_both_programs(board):
    folder = "QUILMAIL\\" + "WORK" * 15  # 69 characters below C:
    (board.root / "quilmail" / ("WORK" * 15)).mkdir()
    board.set_key("PATH_TO_QUILMAIL C:\\" + folder)
    write_mail(board, 2, "John Smith")
    board.compile()
    code, _ = call(board, b"N" + AFTER)
    assert code == 0
    assert found(board, "quilmail/" + "WORK" * 15) == record(LOCAL, 1)


def test_all_users_is_shown_as_all_users_and_searched_as_written(board):
    board.set_key("BROADCASTNAME ALL_USERS")
    write_mail(board, 2, "All Users")
    write_mail(board, 2, "all_users")
    board.compile()
    code, out = call(board, b"Y" + AFTER)
    assert code == 0
    assert question("All Users") in out
    assert found(board) == record(LOCAL, 2)


def test_a_broadcast_name_longer_than_25_characters_is_found_after_a_full_compile(board):
    name = "Everybody on this fine board"  # 28 characters
    board.set_key("BROADCASTNAME " + name)
    write_mail(board, 2, name)
    board.compile()
    code, out = call(board, b"Y" + AFTER)
    assert code == 0
    assert question("Everybody On This Fine Bo") in out
    assert found(board) == record(LOCAL, 1)


@pytest.mark.parametrize("priv, locked", [("80", True), ("96", False)])
def test_lock_group_normal_locks_out_privilege_80_but_not_96(board, priv, locked):
    board.set_key("LOCK_GROUP YES")
    board.set_key("LOCK_GROUP_PRIV NORMAL")
    board.logon("John Smith", priv)
    write_mail(board, 2, "John Smith")
    board.compile()
    code, out = call(board, b"y\r" + AFTER if locked else b"N" + AFTER)
    assert code == 0
    bar = ("\x1b[0;47;30m Press <ENTER> to continue. . ." + " " * 48 + GREY + "\r").encode()
    if locked:
        assert (YELLOW + "Sorry, your level of access does not allow a mail search.\r\n").encode() in out
        assert bar in out
        assert question("All") not in out and WAIT_TEXT not in out
        assert b"Thank you" not in out
        assert (board.root / "quilmail" / "QUILFND.DAT").read_bytes() == b""  # no search wrote it
    else:
        assert bar not in out and WAIT_TEXT in out
        assert found(board) == record(LOCAL, 1)


def test_ignored_keys_at_the_broadcast_question_and_lower_case_y(board):
    write_mail(board, 2, "All")
    board.compile()
    code, out = call(board, b"xq1 \x1by" + AFTER)
    assert code == 0
    # Nothing is echoed: the wait text follows the question at once.
    assert question("All") + WAIT_TEXT in out
    assert found(board) == record(LOCAL, 1)


def test_the_wait_text_is_rendered_at_row_13_column_23(board):
    write_mail(board, 2, "John Smith")
    board.compile()
    child = pexpect.spawn(QUILMAIL, ["quil.cfg"], cwd=str(board.root), dimensions=(25, 80), timeout=WAIT)
    child.expect_exact("(y/N) ? ")
    shown = child.before + child.after
    child.send("N")
    child.expect_exact("Searching.. ")
    shown += child.before + child.after
    child.expect_exact("\b")  # the screen as the search leaves it
    shown += child.before + child.after
    child.send(AFTER)
    child.expect(pexpect.EOF)
    child.close()
    assert child.exitstatus == 0

    screen = pyte.Screen(80, 25)
    pyte.ByteStream(screen).feed(shown)
    assert screen.display[0].rstrip() == "E/lectronic Mail QuilMail v3.15"
    assert screen.display[3].rstrip() == "Searching for your mail, one moment please..."
    assert screen.display[12] == " " * 22 + "Please wait.... Searching.. ".ljust(58)
    assert (screen.cursor.y, screen.cursor.x) == (12, 22 + 28 - 1)  # on the blank after "Searching.."
    assert screen.buffer[12][22].fg == "brown" and screen.buffer[12][22].bold
    assert screen.buffer[12][38].fg == "brown" and screen.buffer[12][38].bold  # "Searching..", blinking
    assert found(board) == record(LOCAL, 1)


def please_compile(path):
    return b"\x1b[2J\r\n\x1b[1;1fCan't find C:\\QUILMAIL\\" + path + b" Please Compile with QUILCOMP.\r\n"


def test_an_index_of_another_compile_asks_for_a_compile(board):
    """Files from elsewhere: index files or an area table that are not of one
    compile are not searched on, as for a missing index."""
    folder = board.root / "quilmail"
    write_mail(board, 2, "John Smith")
    write_mail(board, 2, "John Smith")
    board.compile()
    second = {name: (folder / name).read_bytes() for name in ("QUILMAIL.DAT", "QUILMAIL.IDX", "QUILAREA.DAT")}

    def call_with(name, data, expected):
        (folder / name).write_bytes(data)
        code, out = call(board, b"N" + AFTER)
        assert (code, out[-len(expected):]) == (1, expected)
        (folder / name).write_bytes(second[name])

    dat = bytearray(second["QUILMAIL.DAT"])
    dat[15 * 2 + 8] = 9  # the second record names area 9 of 5
    call_with("QUILMAIL.DAT", bytes(dat), please_compile(b"QUILAREA.DAT"))
    # A record for Mary Jones where John's second entry points.
    other = bytearray(second["QUILMAIL.DAT"])
    other[15 * 2 + 4:15 * 2 + 8] = name_key("MARY JONES").to_bytes(4, "little")
    call_with("QUILMAIL.DAT", bytes(other), please_compile(b"QUILMAIL.IDX"))
    call_with("QUILMAIL.DAT", second["QUILMAIL.DAT"][:-1], please_compile(b"QUILMAIL.DAT"))
    call_with("QUILMAIL.IDX", second["QUILMAIL.IDX"] + b"\0", please_compile(b"QUILMAIL.IDX"))
    code, out = call(board, b"N" + AFTER)   # the files of one compile again
    assert code == 0


def test_a_missing_index_asks_for_a_compile(board):
    board.compile()
    (board.root / "quilmail" / "QUILMAIL.IDX").unlink()
    code, out = call(board, b"N" + AFTER)
    assert code == 1
    assert out.endswith(b"\x1b[2J\r\n\x1b[1;1fCan't find C:\\QUILMAIL\\QUILMAIL.IDX Please Compile with QUILCOMP.\r\n")
