"""scripts/echotoss-tag.sh, the command of crashmail's message filter that
adds the tag of an area with tossed echomail to the EchoToss log: the log's
bytes afterwards and the exit code that crashmail acts on (10 imports the
message, 20 stops the toss)."""

import fcntl
import os
import subprocess
import time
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
    (b"FIDO_SYSOP", "LINUX_TALK", b"FIDO_SYSOP\r\nLINUX_TALK\r\n"),  # ... gets one before the tag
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


def waiting_for_the_lock(script):
    """Waits until the script's flock(1) sleeps on the lock of the log."""
    while script.poll() is None:
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                fields = Path("/proc", pid, "stat").read_text().rsplit(") ", 1)[1].split()
            except (OSError, IndexError):
                continue
            if fields[1] == str(script.pid) and fields[0] == "S" and \
                    Path("/proc", pid, "comm").read_text().strip() == "flock":
                return True
        time.sleep(0.01)
    return False


@pytest.mark.parametrize("meanwhile,after", [
    ("erased", b"LINUX_TALK\r\n"),                 # quilcomp read the log and erased it
    ("replaced", b"NEW_AREA\r\nLINUX_TALK\r\n"),   # another log renamed into its place
])
def test_the_tag_waits_for_the_lock_and_lands_in_the_log_the_name_gives_then(tmp_path, meanwhile, after):
    log = tmp_path / "ECHOTOSS.LOG"
    log.write_bytes(b"LINUX_TALK\r\n")
    with open(log, "rb") as held:
        fcntl.flock(held, fcntl.LOCK_EX)           # as quilcomp holds it while it reads the log
        script = subprocess.Popen([str(SCRIPT), str(log), "LINUX_TALK"])
        assert waiting_for_the_lock(script)
        if meanwhile == "erased":
            log.unlink()
        else:
            (tmp_path / "NEW").write_bytes(b"NEW_AREA\r\n")
            os.rename(tmp_path / "NEW", log)
        fcntl.flock(held, fcntl.LOCK_UN)
    assert script.wait(timeout=10) == 10
    assert log.read_bytes() == after
