"""quilcomp and the tosser's high-water mark: with ECHO_HIGHWATER YES (the
default) message 1 of an echo area is indexed neither by a full compile nor
by an update; with NO it is indexed like any other message. Message 1 of a
local area is mail either way."""

import pytest

from quilfiles import name_key
from test_compiler import compiler_board

HIGH_WATER = 0x0001 | 0x0008  # private and sent, as the tosser writes its mark
JOHN, ALL, STRANGER = name_key("JOHN SMITH"), name_key("ALL"), name_key("Stranger")


@pytest.mark.parametrize("rule", ["YES", "NO", None])
def test_message_one_of_an_echo_area_is_indexed_only_with_the_rule_off(tmp_path, rule):
    board = compiler_board(tmp_path, broadcast="All")
    board.area(1, "Local", "MAIL1")
    board.area(2, "Echo A", "ECHOA", tag="ECHO_A", echo=True)
    board.area(3, "Echo B", "ECHOB", tag="ECHO_B", echo=True)  # empty at the compile
    board.msg("MAIL1", "1.MSG", "John Smith")
    board.msg("ECHOA", "1.msg", "All", attribute=HIGH_WATER)
    board.msg("ECHOA", "2.msg", "John Smith")
    # quilboard's configuration says NO; without the key the default holds.
    board.base_config = board.base_config.replace("ECHO_HIGHWATER NO\n", "")
    assert "ECHO_HIGHWATER" not in board.base_config
    board.config("1 2 3", extra="" if rule is None else "ECHO_HIGHWATER %s\r\n" % rule)
    off = rule == "NO"

    assert board.run("C")[0] == 0
    assert board.mail_set() == sorted([(0, 1, JOHN), (1, 2, JOHN)] + ([(1, 1, ALL)] if off else []))
    assert [a["next"] for a in board.areas()] == ["C:\\MAIL1\\2.MSG", "C:\\ECHOA\\3.MSG", "C:\\ECHOB\\1.MSG"]

    # The tosser brings mail: its mark and a first message into the empty
    # area, a third message into the other.
    board.msg("ECHOB", "1.msg", "All", attribute=HIGH_WATER)
    board.msg("ECHOB", "2.msg", "Stranger")
    board.msg("ECHOA", "3.msg", "John Smith")
    assert board.run("U")[0] == 0
    added = [(2, 2, STRANGER), (1, 3, JOHN)] + ([(2, 1, ALL)] if off else [])
    assert board.mail_set() == sorted([(0, 1, JOHN), (1, 2, JOHN)] + ([(1, 1, ALL)] if off else []) + added)
    assert [a["next"] for a in board.areas()] == ["C:\\MAIL1\\2.MSG", "C:\\ECHOA\\4.MSG", "C:\\ECHOB\\3.MSG"]
