"""Helpers that every end-to-end test shares: where the built programs are,
and quilboard run as the board's tool that makes and fills boards."""

import os
import subprocess
from pathlib import Path

BIN = Path(os.environ.get("QUIL_BIN", Path(__file__).resolve().parents[2] / "build" / "bin"))
QUILBOARD = str(BIN / "quilboard")
QUILCOMP = str(BIN / "quilcomp")
QUILMAIL = str(BIN / "quilmail")


def quilboard(*args, env=None, cwd=None, timeout=60):
    """Runs quilboard with args (each made a string), asserts that it ended
    with exit code 0 and returns what it wrote to standard output (bytes)."""
    r = subprocess.run([QUILBOARD, *map(str, args)], capture_output=True, timeout=timeout, env=env, cwd=cwd)
    assert r.returncode == 0, r.stderr
    return r.stdout
