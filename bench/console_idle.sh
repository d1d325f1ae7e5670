#!/usr/bin/env bash
# CPU time the door's console uses while it waits at a prompt: the console
# test program (build/bin/console_dialogue) is started on each kind of line,
# brought to its first prompt, left waiting SECONDS seconds, and the CPU time
# it used meanwhile is read from /proc (nanoseconds, from the scheduler's
# accounting). The aim: under 10 ms for 10 seconds of waiting.
#
#   bench/console_idle.sh [BUILD_DIR] [SECONDS]
set -euo pipefail
build=${1:-build}
seconds=${2:-10}
exec /usr/bin/python3 - "$build/bin/console_dialogue" "$seconds" <<'PY'
import os, select, socket, subprocess, sys, time

prog, seconds = sys.argv[1], float(sys.argv[2])

def cpu_ns(pid):
    with open(f"/proc/{pid}/schedstat") as f:
        return int(f.read().split()[0])

def wait_for(fd, text):
    seen = b""
    deadline = time.monotonic() + 10
    while text not in seen and time.monotonic() < deadline:
        if select.select([fd], [], [], 1)[0]:
            seen += os.read(fd, 4096)
    if text not in seen:
        sys.exit(f"no prompt from {prog}")

def measure(name, line, caller_fd, **kw):
    # A pseudo-terminal stands for the sysop's terminal, so the console waits
    # on the local keyboard too.
    master, slave = os.openpty()
    kw.setdefault("stdin", slave)
    kw.setdefault("stdout", slave)
    proc = subprocess.Popen([prog, line, "180"], stderr=subprocess.DEVNULL, **kw)
    wait_for(caller_fd, b"Your name: ")
    time.sleep(0.2)  # let the prompt's write finish
    before = cpu_ns(proc.pid)
    time.sleep(seconds)
    used = cpu_ns(proc.pid) - before
    proc.kill()
    proc.wait()
    os.close(master)
    os.close(slave)
    print(f"{name:8s} {used / 1e6:8.3f} ms CPU in {seconds:g} s at a prompt")

door, caller = socket.socketpair()
measure("socket", f"fd:{door.fileno()}", caller.fileno(), pass_fds=[door.fileno()])

master, slave = os.openpty()
measure("tty", os.ttyname(slave), master)

stdin_r, stdin_w = os.pipe()
stdout_r, stdout_w = os.pipe()
measure("stdio", "stdio", stdout_r, stdin=stdin_r, stdout=stdout_w)
PY
