#!/usr/bin/env python3
"""Counts the writable namespace-level and static objects of the libraries.

Every object that objdump -t finds in a writable data section (.data, .bss
and their subsections, not the read-only-after-relocation .data.rel.ro) of
the libraries given is state that two runs in one process would share. Each
must be on the list below with the reason it cannot be the run's; the list
holds at most MAX_OUTSIDE entries outside platform/process and
platform/rawtty, whose signal clean-up is global by nature. An entry that
matches nothing any more is reported too, so that the list stays true.

Usage: check_statics.py OBJDUMP LIBRARY.a...
"""
import re
import subprocess
import sys

# (folder/file, symbol as demangled): why it stays global.
ALLOWED = {
    # The signal clean-up: a signal handler reaches nothing that a run owns.
    ("platform/process.cpp", "platform::(anonymous namespace)::cleanups"):
        "the exit clean-ups that a termination signal's handler runs",
    ("platform/process.cpp", "platform::(anonymous namespace)::cleanupCount"):
        "how many exit clean-ups the signal handler runs",
    ("platform/process.cpp", "platform::(anonymous namespace)::signalExitCode"):
        "the exit code that the signal handler ends the process with",
    ("platform/process.cpp", "platform::(anonymous namespace)::formerCrashActions"):
        "the crash signals' former actions, put back by their handler",
    ("platform/rawtty.cpp", "platform::(anonymous namespace)::saved"):
        "the terminal modes that the signal clean-up puts back",
    ("platform/rawtty.cpp", "platform::(anonymous namespace)::savedCount"):
        "how many terminal modes the signal clean-up puts back",
    ("platform/spawn.cpp", "platform::(anonymous namespace)::childEndedPipe"):
        "the pipe that the child-ended signal's handler writes to",
    ("common/indexjournal.cpp", "(anonymous namespace)::journalOfSignal"):
        "the journal whose change a termination signal's clean-up undoes",
    ("compiler/areascan.cpp", "(anonymous namespace)::readersStopped"):
        "set by the termination signal's clean-up: no reader thread starts another file",
    # The host's own singletons: one of each per process, whatever the runs.
    ("platform/clock.cpp", "platform::hostClock()::clock"):
        "the host's clock",
    ("platform/terminal.cpp", "platform::hostTerminal(bool)::terminal"):
        "the process's one controlling terminal",
    ("platform/filesystem.cpp", "platform::(anonymous namespace)::host"):
        "the host's file system, on which every run on the host's files works",
    ("platform/charconv.cpp", "platform::transliterateToCp437[abi:cxx11](unsigned int)::utf8Locale"):
        "the host's UTF-8 locale, made once",
    ("platform/charconv.cpp", "platform::transliterateToCp437[abi:cxx11](unsigned int)::cLocale"):
        "the host's C locale, made once",
}
SIGNAL_FILES = ("platform/process.cpp", "platform/rawtty.cpp")
MAX_OUTSIDE = 8

SECTION = re.compile(r"\.(data|bss)(\..*)?")
# value, flags (7 columns), section, size, name
SYMBOL = re.compile(r"^[0-9a-f]+ (.{7}) (\S+)\s+[0-9a-f]+\s+(.*)$")
MEMBER = re.compile(r"^(\S+)\.o:\s+file format")
LIBRARY = re.compile(r"libquil_([a-z]+)\.a$")


def ignored(name):
    return (name.startswith("DW.ref.") or name.startswith("guard variable for ")
            or name.startswith("__asan") or name.startswith("___asan") or name.startswith("__tsan")
            or name.startswith("__sancov") or name.startswith("__ubsan") or name.startswith(".L"))


def writable_objects(objdump, library):
    folder = LIBRARY.search(library).group(1)
    out = subprocess.run([objdump, "-t", "-C", library], check=True, capture_output=True, text=True).stdout
    member = "?"
    found = set()
    for line in out.splitlines():
        m = MEMBER.match(line)
        if m:
            member = folder + "/" + m.group(1)
            continue
        m = SYMBOL.match(line)
        if not m:
            continue
        flags, section, name = m.groups()
        name = name.removeprefix(".hidden ")
        if "O" not in flags or not SECTION.fullmatch(section) or section.startswith(".data.rel.ro"):
            continue
        if not ignored(name):
            found.add((member, name))
    return found


def main():
    objdump, libraries = sys.argv[1], sys.argv[2:]
    found = set()
    for library in libraries:
        found |= writable_objects(objdump, library)
    problems = []
    for member, name in sorted(found - ALLOWED.keys()):
        problems.append(f"{member}: {name} is writable state outside any run")
    for member, name in sorted(ALLOWED.keys() - found):
        problems.append(f"{member}: {name} is on the list but no longer there")
    outside = [key for key in ALLOWED if key[0] not in SIGNAL_FILES]
    if len(outside) > MAX_OUTSIDE:
        problems.append(f"{len(outside)} allowed objects outside the signal clean-up, at most {MAX_OUTSIDE}")
    for problem in problems:
        print(problem)
    print(f"{len(found)} writable objects, {len([k for k in found if k[0] not in SIGNAL_FILES])} "
          f"outside the signal clean-up")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
