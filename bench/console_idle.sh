#!/usr/bin/env bash
# CPU time the door's console uses while it waits at a prompt: the console
# test program (build/bin/console_dialogue) is started on each kind of line,
# brought to its first prompt, left waiting SECONDS seconds and ended with
# SIGTERM; its CPU time (user + system, from wait4) is compared with that of
# a run ended at once at the same prompt, so the difference is what the wait
# cost. The aim: under 10 ms for 10 seconds of waiting.
#
#   bench/console_idle.sh [BUILD_DIR] [SECONDS]
set -euo pipefail
build=${1:-build}
seconds=${2:-10}
exec /usr/bin/python3 - "$build/bin/console_dialogue" "$seconds" <<'PY'
import os, select, socket, subprocess, sys, time

prog, seconds = sys.argv[1], float(sys.argv[2])

def wait_for(fd, text):
    seen = b""
    deadline = time.monotonic() + 10
    while text not in seen and time.monotonic() < deadline:
        if select.select([fd], [], [], 1)[0]:
            seen += os.read(fd, 4096)
    if text not in seen:
        sys.exit(f"no prompt from {prog}")

def run(line, caller_fd, kw, wait):
    """CPU seconds of one run that waits `wait` seconds at the first prompt."""
    # A pseudo-terminal stands for the sysop's terminal, so the console waits
    # on the local keyboard too.
    master, slave = os.openpty()
    kw.setdefault("stdin", slave)
    kw.setdefault("stdout", slave)
    proc = subprocess.Popen([prog, line, "180"], stderr=subprocess.DEVNULL, **kw)
    wait_for(caller_fd, b"Your name: ")
    time.sleep(0.2 + wait)
    proc.send_signal(15)
    _, _, usage = os.wait4(proc.pid, 0)
    proc.returncode = 0
    os.close(master)
    os.close(slave)
    return usage.ru_utime + usage.ru_stime

def measure(name, make_line):
    base = min(run(*make_line(), 0) for _ in range(3))
    waited = run(*make_line(), seconds)
    print(f"{name:8s} {max(0.0, waited - base) * 1e3:8.3f} ms CPU in {seconds:g} s at a prompt"
          f"  (runs: {waited * 1e3:.3f} ms waiting, {base * 1e3:.3f} ms not)")

def socket_line():
    door, caller = socket.socketpair()
    door_fd, caller_fd = door.detach(), caller.detach()  # kept open for the run
    return f"fd:{door_fd}", caller_fd, {"pass_fds": [door_fd]}

def tty_line():
    master, slave = os.openpty()
    return os.ttyname(slave), master, {}

def stdio_line():
    stdin_r, _ = os.pipe()
    stdout_r, stdout_w = os.pipe()
    return "stdio", stdout_r, {"stdin": stdin_r, "stdout": stdout_w}

for name, make in (("socket", socket_line), ("tty", tty_line), ("stdio", stdio_line)):
    measure(name, lambda make=make: make())
PY
