"""quilcomp beside a real tosser (crashmail): an update indexes the echomail
that the tosser wrote into a board made by quilboard."""

import subprocess

from quilfiles import index_entries, index_key, mail_records, name_key
from test_board_tosser import BIN, pytestmark, toss_echomail_to_john, tosser  # noqa: F401  (the crashmail set-up)

QUILCOMP = BIN / "quilcomp"


def test_update_indexes_mail_tossed_by_crashmail(tosser):
    tmp_path, board, prefs = tosser
    compile_run = subprocess.run([QUILCOMP, "quil.cfg", "C"], cwd=board, capture_output=True, timeout=20)
    assert compile_run.returncode == 0, compile_run.stdout

    toss_echomail_to_john(tmp_path, prefs)
    tossed = [p for p in (board / "mail" / "linux").iterdir()
              if p.read_bytes()[36:47] == b"John Smith\0"]
    assert len(tossed) == 1
    number = int(tossed[0].name.split(".")[0])
    # The tosser's log of areas with new mail, as EchoToss writes it.
    (board / "opus" / "ECHOTOSS.LOG").write_bytes(b"LINUX_TALK\r\n")

    update = subprocess.run([QUILCOMP, "quil.cfg", "U"], cwd=board, capture_output=True, timeout=20)
    assert update.returncode == 0
    assert b"Updating Area :   (4), Linux talk\n" in update.stdout
    _, records = mail_records((board / "quilmail" / "QUILMAIL.DAT").read_bytes())
    assert (name_key("JOHN SMITH"), 4, number) in records
    n = records.index((name_key("JOHN SMITH"), 4, number)) + 1
    assert (index_key(name_key("JOHN SMITH")), n) in index_entries((board / "quilmail" / "QUILMAIL.IDX").read_bytes())
