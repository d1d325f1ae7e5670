"""scripts/echotoss-tag.sh, the command of crashmail's message filter that
adds the tag of an area with tossed echomail to the EchoToss log: the log's
bytes afterwards and the exit code that crashmail acts on (10 imports the
message, 20 stops the toss)."""

import subprocess
from pathlib import Path

import pytest

SCRIPT = Path(__file__).resolve().parents[2] / "scripts" / "echotoss-tag.sh"


@pytest.mark.parametrize("before,tag,after", [
    (None, "LINUX_TALK", b"LINUX_TALK\r\n"),                        # no log yet
    (b"", "LINUX_TALK", b"LINUX_TALK\r\n"),
    (b"FIDO_SYSOP\r\n", "LINUX_TALK", b"FIDO_SYSOP\r\nLINUX_TALK\r\n"),
    (b"FIDO_SYSOP\r\nLINUX_TALK\r\n", "LINUX_TALK", b"FIDO_SYSOP\r\nLINUX_TALK\r\n"),  # once
    (b"LINUX_TALK\n", "LINUX_TALK", b"LINUX_TALK\n"),              # any line end
    (b"LINUX_TALK", "LINUX_TALK", b"LINUX_TALK"),                  # a last line without one
    (b"linux_talk\r\n", "LINUX_TALK", b"linux_talk\r\nLINUX_TALK\r\n"),  # case counts
    (b"LINUX_TALK_2\r\n", "LINUX_TALK", b"LINUX_TALK_2\r\nLINUX_TALK\r\n"),  # whole lines
    (b"L.NUX\r\n", "LINUX", b"L.NUX\r\nLINUX\r\n"),                 # no patterns
    (b"FIDO_SYSOP\r\n", "", b"FIDO_SYSOP\r\n"),                     # netmail: no tag
])
def test_the_tag_is_added_once_and_the_message_imported(tmp_path, before, tag, after):
    log = tmp_path / "ECHOTOSS.LOG"
    if before is not None:
        log.write_bytes(before)
    r = subprocess.run([str(SCRIPT), str(log), tag], capture_output=True, timeout=10)
    assert r.returncode == 10
    assert (log.read_bytes() if log.exists() else None) == after


def test_a_log_that_cannot_be_written_stops_the_toss(tmp_path):
    log = tmp_path / "ECHOTOSS.LOG"
    log.mkdir()  # a folder where the log should be
    r = subprocess.run([str(SCRIPT), str(log), "LINUX_TALK"], capture_output=True, timeout=10)
    assert r.returncode == 20
