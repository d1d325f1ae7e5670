"""Every benchmark under bench/ starts, runs to its end on a tiny board and
prints its figures. Nothing here is timed: the figures' lines are matched,
not their values."""

import os
import re
import subprocess
from pathlib import Path

import pytest

from conftest import BIN

BENCH = Path(os.environ.get("QUIL_SOURCE", Path(__file__).resolve().parents[2])) / "bench"
BUILD = str(BIN.parent)
NUMBER = r"[0-9.]+"

# (the command, the lines that its output must hold, as regular expressions)
CASES = {
    "compile_bench": (
        ["bash", BENCH / "compile_bench.sh", BUILD, 3, 40, 20, 1],
        [r"^board: 3 areas of 40 messages, 20 users$", r"^120 headers, \d+ to known users$",
         rf"^floor \(file layer\) +{NUMBER} s$", rf"^floor \(raw openat\) +{NUMBER} s$",
         rf"^full compile +{NUMBER} s$", rf"^update, no new mail +{NUMBER} s$",
         rf"^listing floor +{NUMBER} s ", rf"^compile / floor +{NUMBER} ", rf"^update / compile +{NUMBER} %"],
    ),
    "compile_threads_bench": (
        ["bash", BENCH / "compile_threads_bench.sh", BUILD, 3, 40, 20, 1],
        [rf"^{temp}: floor, one thread +{NUMBER}$" for temp in ("warm", "cold")]
        + [rf"^{temp}: compile, threads {t} +{NUMBER} +{NUMBER}$"
           for temp in ("warm", "cold") for t in (1, 4, 16, "default")]
        + [rf"^update, nothing new, thr {t} +{NUMBER} +{NUMBER}$" for t in (1, 16)],
    ),
    "search_bench": (
        ["bash", BENCH / "search_bench.sh", BUILD, 5, 60, 10, 1],
        [r"^index: \d+ entries in 5 areas; caller USER \d+ with (\d+) entries$",
         rf"^search to the found list +{NUMBER} ms  \((\d+) listed\)$",
         rf"^plain scan of the headers +{NUMBER} ms  \((\d+) found\)$", rf"^search / scan +{NUMBER}$"],
    ),
    "search_scale_bench": (
        ["bash", BENCH / "search_scale_bench.sh", BUILD, 1, 20, 50],
        [r"^== 20 found messages$", rf"^search to the found list +{NUMBER} ms  \(20 listed\)$",
         r"^== 50 found messages$", rf"^search to the found list +{NUMBER} ms  \(50 listed\)$",
         rf"^plain scan of the headers +{NUMBER} ms  \(50 found\)$"],
    ),
    "nodes_bench": (
        ["bash", BENCH / "nodes_bench.sh", BUILD, 1, 5, 60, 20],
        [r"^index entries: \d+; calls per caller: 1$"]
        + [rf"^ +{n} +{NUMBER} +{NUMBER} ms +{NUMBER} ms$" for n in (1, 4, 16)],
    ),
    "update_bench": (
        ["bash", BENCH / "update_bench.sh", BUILD, 3, 40, 20, 5, 1],
        [r"^board: 3 areas of 40 messages, 20 users; 5 new an area; median of 1 runs$",
         r"^15 new headers, \d+ unreceived, next files summing to 123$",
         rf"^update, new mail +{NUMBER} s$", rf"^update floor +{NUMBER} s$", rf"^update / floor +{NUMBER} "],
    ),
    "console_idle": (
        ["bash", BENCH / "console_idle.sh", BUILD, 1],
        [rf"^{line} +{NUMBER} ms CPU in 1 s at a prompt" for line in ("socket", "tty", "stdio")],
    ),
    "container_bench": (
        [BIN / "container_bench", 2000, 100],
        [r"^2000 entries, 100 searches$", rf"^container +insert +\d+ entries/s .* search +\d+ entries/s",
         rf"^std::multimap +insert +\d+ entries/s"],
    ),
    "jam_bench": (
        ["bash", BENCH / "jam_bench.sh", BUILD, 300, 20, 20, 1],
        [r"^board: one JAM area of 300 messages, 20 users$", rf"^plain read of the \.JHR +{NUMBER} s$",
         rf"^full compile +{NUMBER} s$", rf"^compile, empty base +{NUMBER} s$", rf"^compile / read +{NUMBER}$",
         r"^update: 20 new after 32747; median of 1 runs$", r"^20 new headers, \d+ unread$",
         rf"^update, new mail +{NUMBER} s$", rf"^update floor +{NUMBER} s$", rf"^update / floor +{NUMBER}$"],
    ),
    "readmessage_bench": (
        [BIN / "readmessage_bench", 20000, 400, 2],
        [rf"^20000 bytes, 400 lines: {NUMBER} ms per read; peak memory \d+ KB before, \d+ KB after$"],
    ),
}


@pytest.mark.skipif(not (BIN / "boardgen_bench").exists(), reason="the benchmarks are not built")
@pytest.mark.parametrize("name", sorted(CASES))
def test_benchmark_runs_and_prints_its_figures(name, tmp_path):
    command, lines = CASES[name]
    # The scripts' boards go to /tmp (a board's paths must stay short).
    env = {k: v for k, v in os.environ.items() if k not in ("TMPDIR", "QUILCOMP_THREADS")}
    r = subprocess.run(list(map(str, command)), capture_output=True, text=True, timeout=240, env=env,
                       cwd=tmp_path)
    assert r.returncode == 0, r.stdout + r.stderr
    for line in lines:
        assert re.search(line, r.stdout, re.M), f"no line {line!r} in:\n{r.stdout}"
    if name == "search_bench":
        # the search finds the caller's every entry, as the plain scan does
        counts = [re.search(line, r.stdout, re.M).group(1) for line in lines[:3]]
        assert len(set(counts)) == 1, r.stdout
