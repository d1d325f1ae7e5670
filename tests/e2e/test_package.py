"""A packager's build and cpack -G DEB on it: the three programs built alone
(BUILD_TESTING=OFF, without GoogleTest or SQLite), and a Debian package of
them, their manual pages, the README and the service examples, with the
control fields that dpkg needs; unpacked into a scratch folder its programs
run and compile a board, and its systemd units pass systemd-analyze where
that is installed."""

import gzip
import os
import re
import shutil
import subprocess
from pathlib import Path

import pytest

SOURCE = Path(__file__).resolve().parents[2]
WAIT = 300
DOC = "usr/share/doc/quilmail/"
EXAMPLES = DOC + "examples/"
PAGES = ["usr/share/man/man1/quilboard.1.gz", "usr/share/man/man5/quil.cfg.5.gz", "usr/share/man/man8/quilcomp.8.gz",
         "usr/share/man/man8/quilmail.8.gz"]
FILES = {  # path in the package: mode
    "usr/bin/quilboard": 0o755, "usr/bin/quilcomp": 0o755, "usr/bin/quilmail": 0o755,
    **{page: 0o644 for page in PAGES}, DOC + "README.md": 0o644, DOC + "copyright": 0o644, DOC + "changelog.gz": 0o644,
    **{DOC + "docs/" + p.name: 0o644 for p in (SOURCE / "docs").glob("*.md")},
    EXAMPLES + "call": 0o755, EXAMPLES + "echotoss-tag.sh": 0o755, EXAMPLES + "inetd.conf": 0o644, EXAMPLES + "quilmail.logrotate": 0o644,
    EXAMPLES + "quilmail.socket": 0o644, EXAMPLES + "quilmail@.service": 0o644,
}


@pytest.fixture(scope="module")
def build(tmp_path_factory):
    """The README's Release build as a packager makes it: the programs alone,
    on a machine where neither GoogleTest nor SQLite can be found, by a
    packager whom Debian's tools know by DEBFULLNAME and DEBEMAIL."""
    folder = tmp_path_factory.mktemp("build")
    env = dict(os.environ, DEBFULLNAME="Sam Sysop", DEBEMAIL="sam@bbs.example.org")
    for command in [["cmake", "-S", str(SOURCE), "-B", str(folder), "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
                     "-DBUILD_TESTING=OFF", "-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON",
                     "-DCMAKE_DISABLE_FIND_PACKAGE_SQLite3=ON"],
                    ["cmake", "--build", str(folder), "-j", "8"]]:
        r = subprocess.run(command, capture_output=True, text=True, timeout=WAIT, env=env)
        assert r.returncode == 0, r.stdout + r.stderr
    return folder


def test_a_packager_builds_the_three_programs_and_nothing_else(build):
    assert sorted(p.name for p in (build / "bin").iterdir()) == ["quilboard", "quilcomp", "quilmail"]
    assert not (build / "tests").exists() and not (build / "bench").exists()
    assert not (build / "CTestTestfile.cmake").exists()


@pytest.fixture(scope="module")
def package(build, tmp_path_factory):
    out = tmp_path_factory.mktemp("package")
    r = subprocess.run(["cpack", "-G", "DEB", "-B", str(out)], cwd=build, capture_output=True, timeout=WAIT)
    assert r.returncode == 0, r.stdout + r.stderr
    [deb] = out.glob("*.deb")
    return deb


@pytest.fixture(scope="module")
def debug_package(package):
    [ddeb] = package.parent.glob("*.ddeb")
    return ddeb


@pytest.fixture(scope="module")
def unpacked(package, tmp_path_factory):
    root = tmp_path_factory.mktemp("root")
    subprocess.run(["dpkg-deb", "-x", str(package), str(root)], check=True, timeout=WAIT)
    return root


def field(package, name):
    return subprocess.run(["dpkg-deb", "-f", str(package), name], capture_output=True, check=True,
                          text=True).stdout.strip()


def test_the_control_fields_name_the_package_and_what_it_needs(package):
    arch = subprocess.run(["dpkg", "--print-architecture"], capture_output=True, text=True).stdout.strip()
    assert package.name == "quilmail_3.15_%s.deb" % arch
    assert (field(package, "Package"), field(package, "Version"), field(package, "Architecture")) == \
        ("quilmail", "3.15", arch)
    assert field(package, "Section") == "net" and field(package, "Maintainer") == "Sam Sysop <sam@bbs.example.org>"
    depends = [d.split()[0] for d in field(package, "Depends").split(", ")]
    assert "libc6" in depends and "libstdc++6" in depends
    assert "lrzsz" in depends and any(d.startswith("libzip") for d in depends)
    assert field(package, "Description").startswith(
        "personal-mail scanner door and index compiler for a bulletin board\n QuilMail finds")


def test_the_package_holds_the_programs_pages_readme_and_examples(package):
    listing = subprocess.run(["dpkg-deb", "-c", str(package)], capture_output=True, text=True,
                             check=True).stdout.splitlines()
    files = {}
    for line in listing:
        mode, owner, _size, _date, _time, path = line.split(None, 5)
        assert owner == "root/root", line
        if not mode.startswith("d"):
            files[path[2:]] = mode
    modes = {path: "-" + "".join("rwx"[i % 3] if mode >> (8 - i) & 1 else "-" for i in range(9))
             for path, mode in FILES.items()}
    assert files == modes


@pytest.mark.skipif(shutil.which("lintian") is None, reason="lintian is not installed")
def test_lintian_passes_both_packages(package, debug_package):
    """No error and no warning (hardening tags are warnings: no fortified
    functions, no bind-now, no PIE, no relro); notes of information only."""
    r = subprocess.run(["lintian", "--info", "--display-experimental", "--pedantic", "--tag-display-limit", "0",
                        str(package), str(debug_package)], capture_output=True, text=True, timeout=WAIT)
    tags = [line for line in r.stdout.splitlines() if line and not line.startswith("N:")]
    assert r.returncode == 0, r.stdout + r.stderr
    assert [t for t in tags if not t.startswith(("I: ", "P: ", "X: "))] == []
    assert [t for t in tags if "hardening" in t] == []


def elf(path, option):
    return subprocess.run(["readelf", "-W", option, str(path)], capture_output=True, text=True,
                          check=True).stdout


def test_the_programs_are_hardened_and_stripped_with_their_debug_information_apart(unpacked, debug_package,
                                                                                    tmp_path):
    subprocess.run(["dpkg-deb", "-x", str(debug_package), str(tmp_path)], check=True, timeout=WAIT)
    assert field(debug_package, "Package") == "quilmail-dbgsym"
    assert field(debug_package, "Depends") == "quilmail (= 3.15)"
    assert os.readlink(tmp_path / "usr/share/doc/quilmail-dbgsym") == "quilmail"
    ids = set()
    for program in ["quilboard", "quilcomp", "quilmail"]:
        path = unpacked / "usr/bin" / program
        sections = elf(path, "-S")
        assert ".symtab" not in sections and ".debug_info" not in sections and ".gnu_debuglink" in sections
        dynamic = elf(path, "-d")
        assert re.search(r"\(FLAGS_1\)\s+Flags: NOW PIE", dynamic) and re.search(r"\(FLAGS\)\s+BIND_NOW", dynamic)
        assert "GNU_RELRO" in elf(path, "-l")
        symbols = elf(path, "--dyn-syms")
        assert "__stack_chk_fail" in symbols and re.search(r"__\w+_chk@", symbols.replace("__stack_chk_fail", ""))
        build_id = re.search(r"Build ID: ([0-9a-f]{40})", elf(path, "-n")).group(1)
        debug = tmp_path / "usr/lib/debug/.build-id" / build_id[:2] / (build_id[2:] + ".debug")
        assert ".debug_info" in elf(debug, "-S"), program
        ids.add(build_id)
    assert set(field(debug_package, "Build-Ids").split()) == ids
    assert sorted(str(p.relative_to(tmp_path)) for p in tmp_path.rglob("*.debug")) == sorted(
        "usr/lib/debug/.build-id/%s/%s.debug" % (i[:2], i[2:]) for i in ids)


@pytest.mark.parametrize("env, setting, maintainer", [
    ({}, None, "QuilMail maintainers <maintainers@users.noreply.c-seed-8ad9522b.example>"),
    ({"DEBEMAIL": "Mary Jones <mary@bbs.example.org>"}, None, "Mary Jones <mary@bbs.example.org>"),
    ({"DEBFULLNAME": "Sam Sysop", "DEBEMAIL": "sam@bbs.example.org"}, "Ann Lee <ann@example.net>",
     "Ann Lee <ann@example.net>"),
])
def test_the_maintainer_is_a_setting(tmp_path, env, setting, maintainer):
    environment = {k: v for k, v in os.environ.items() if k not in ("DEBFULLNAME", "DEBEMAIL")}
    command = ["cmake", "-S", str(SOURCE), "-B", str(tmp_path), "-G", "Ninja", "-DBUILD_TESTING=OFF"]
    if setting:
        command.append("-DQUIL_PACKAGE_MAINTAINER=" + setting)
    r = subprocess.run(command, capture_output=True, text=True, timeout=WAIT, env={**environment, **env})
    assert r.returncode == 0, r.stderr
    assert 'set(CPACK_DEBIAN_PACKAGE_MAINTAINER "%s")' % maintainer in (tmp_path / "CPackConfig.cmake").read_text()


def test_the_documents_and_pages_are_compressed_as_debian_keeps_them(unpacked):
    changelog = gzip.decompress((unpacked / DOC / "changelog.gz").read_bytes()).decode()
    assert re.match(r"quilmail \(3\.15\) unstable; urgency=\w+\n\n  \* ", changelog)
    assert re.search(r"\n -- [^<\n]+ <[^@>]+@[^>]+>  \w{3}, \d\d \w{3} \d{4} \d\d:\d\d:\d\d [+-]\d{4}\n$", changelog)
    for name in [DOC + "changelog.gz", *PAGES]:
        data = (unpacked / name).read_bytes()
        # gzip -9n: no file name, no time stamp, the best compression.
        assert data[:4] == b"\x1f\x8b\x08\x00" and data[4:8] == b"\0\0\0\0" and data[8] == 2, name
    source = (SOURCE / "man" / "quilmail.8").read_bytes()
    assert gzip.decompress((unpacked / "usr/share/man/man8/quilmail.8.gz").read_bytes()) == source
    copyright_ = (unpacked / DOC / "copyright").read_text()
    assert copyright_.startswith("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n")
    assert "\nFiles: *\n" in copyright_ and "\nLicense: " in copyright_


def test_the_unpacked_programs_run_and_compile_a_board(unpacked, tmp_path):
    bin_ = unpacked / "usr" / "bin"
    for program, version in [("quilmail", b"QuilMail v3.15\n"), ("quilcomp", b"QuilComp v3.15\n"),
                             ("quilboard", b"quilboard, the board of QuilMail v3.15\n")]:
        r = subprocess.run([str(bin_ / program), "--version"], capture_output=True, timeout=WAIT)
        assert (r.returncode, r.stdout, r.stderr) == (0, version, b"")
    board = tmp_path / "board"
    assert subprocess.run([str(bin_ / "quilboard"), "init", str(board)], capture_output=True).returncode == 0
    r = subprocess.run([str(bin_ / "quilcomp"), "quil.cfg", "C"], cwd=board, capture_output=True, timeout=WAIT)
    assert (r.returncode, r.stderr) == (0, b"")
    assert b"\nProcessed 5 areas.\n" in r.stdout
    assert (board / "quilmail" / "QUILAREA.DAT").stat().st_size == 5 * 242
    assert (unpacked / "usr/share/doc/quilmail/README.md").read_bytes() == \
        (SOURCE / "README.md").read_bytes()


def test_the_examples_run_the_door_on_the_connection(unpacked):
    examples = unpacked / EXAMPLES
    socket_unit = (examples / "quilmail.socket").read_text()
    service = (examples / "quilmail@.service").read_text()
    assert "\nAccept=yes\n" in socket_unit and "\nListenStream=2323\n" in socket_unit
    for line in ["Environment=QUILMAIL_LINE=stdio QUILMAIL_NODE=auto", "ExecStart=/usr/bin/quilmail quil.cfg",
                 "StandardInput=socket", "StandardOutput=socket", "StandardError=journal"]:
        assert "\n" + line + "\n" in service
    [inetd] = [line for line in (examples / "inetd.conf").read_text().splitlines() if not line.startswith("#")]
    assert inetd.split() == ["2323", "stream", "tcp", "nowait", "bbs", "/usr/local/lib/quilmail/call", "call"]
    call = (examples / "call").read_text()
    assert call.startswith("#!/bin/sh\n") and "\nQUILMAIL_LINE=stdio QUILMAIL_NODE=auto exec quilmail quil.cfg\n" in call
    assert "\n/srv/board/opus/QUILMAIL.LOG {\n" in (examples / "quilmail.logrotate").read_text()


def shipped_units(unpacked, folder):
    """The socket and service units as shipped, in folder, naming the
    programs where the package put them when unpacked (systemd-analyze checks
    that they exist)."""
    paths = []
    for name in ["quilmail.socket", "quilmail@.service"]:
        text = (unpacked / EXAMPLES / name).read_text().replace("/usr/bin/", str(unpacked / "usr/bin") + "/")
        (folder / name).write_text(text)
        paths.append(str(folder / name))
    return paths


@pytest.mark.skipif(shutil.which("systemd-analyze") is None, reason="systemd-analyze is not installed")
def test_systemd_takes_the_units(unpacked, tmp_path):
    # verify looks up the units' Documentation= pages, the package's own.
    env = dict(os.environ, MANPATH=str(unpacked / "usr/share/man"))
    r = subprocess.run(["systemd-analyze", "verify", *shipped_units(unpacked, tmp_path)], capture_output=True,
                       text=True, timeout=WAIT, env=env)
    assert (r.returncode, r.stderr) == (0, "")


def unit_settings(text):
    settings = {}
    for line in text.splitlines():
        if "=" in line and not line.startswith("#"):
            key, value = line.split("=", 1)
            settings.setdefault(key, []).append(value)
    return settings


def test_the_service_is_sandboxed_to_the_board_folder(unpacked):
    settings = unit_settings((unpacked / EXAMPLES / "quilmail@.service").read_text())
    expected = {
        "User": ["bbs"], "Group": ["bbs"], "WorkingDirectory": ["/srv/board"], "ProtectSystem": ["strict"],
        "ReadWritePaths": ["/srv/board"], "ProtectHome": ["yes"], "PrivateTmp": ["yes"], "PrivateDevices": ["yes"],
        "NoNewPrivileges": ["yes"], "CapabilityBoundingSet": [""], "AmbientCapabilities": [""],
        "RestrictAddressFamilies": ["AF_UNIX"], "SystemCallFilter": ["@system-service", "~@privileged @resources"],
        "SystemCallArchitectures": ["native"], "MemoryDenyWriteExecute": ["yes"], "RestrictNamespaces": ["yes"],
        "RestrictSUIDSGID": ["yes"], "LockPersonality": ["yes"], "PrivateUsers": ["yes"],
    }
    assert {key: settings.get(key) for key in expected} == expected
    # The logon writes into the board folder, which alone may be written.
    [pre] = settings["ExecStartPre"]
    assert '/usr/bin/quilboard logon /srv/board "Guest User"' in pre


@pytest.mark.skipif(shutil.which("systemd-analyze") is None, reason="systemd-analyze is not installed")
def test_the_service_exposure_is_at_most_4(unpacked, tmp_path):
    _, service = shipped_units(unpacked, tmp_path)
    r = subprocess.run(["systemd-analyze", "security", "--offline=yes", "--no-pager", "--threshold=40", service],
                       capture_output=True, text=True, timeout=WAIT)
    [level] = re.findall(r"Overall exposure level for quilmail@\S*\.service: (\d+\.\d) ", r.stdout)
    assert float(level) <= 4.0, r.stdout
    assert r.returncode == 0, r.stdout + r.stderr


def source_numbers(pattern, *files):
    return {int(n) for f in files for n in re.findall(pattern, (SOURCE / f).read_text())}


def page_section(text, name):
    """The troff source of a page's section, up to the next .SH."""
    return "\n" + text.split("\n.SH " + name + "\n", 1)[1].split("\n.SH ", 1)[0]


EXIT_CODE = r"constexpr int k\w*Exit\w* = (\d+);"
# Each program page: the exit codes that its code names (beside 0, the file
# errors and run-time stops by their DOS numbers), the sources whose
# environment variables it must list.
PROGRAM_PAGES = {
    "usr/share/man/man8/quilmail.8.gz": (
        source_numbers(EXIT_CODE, "src/door/dropfile.h", "src/door/caller.h", "src/common/configfile.h")
        | source_numbers(r"k(?:CarrierLost|InputTimeOut|OutputStalled) = (\d+)", "src/door/console.h") | {0, 1, 2, 6},
        ["src/door", "src/common", "src/platform"]),
    "usr/share/man/man8/quilcomp.8.gz": (
        source_numbers(r"k\w+ = (\d+),", "src/compiler/exitcodes.h")
        | source_numbers(EXIT_CODE, "src/common/configfile.h") | {0, 2, 3, 15, 33},
        ["src/compiler"]),
    "usr/share/man/man1/quilboard.1.gz": (source_numbers(r"kBoard\w+ = (\d+)", "src/board/board.h"), ["src/board"]),
}


@pytest.mark.parametrize("page", sorted(PROGRAM_PAGES))
def test_each_program_page_names_every_exit_code_and_variable_and_the_configuration_page(unpacked, page):
    text = gzip.decompress((unpacked / page).read_bytes()).decode()
    codes, sources = PROGRAM_PAGES[page]
    assert codes >= {0, 1, 2}
    listed = set(int(n) for n in re.findall(r"\n\.TP\n\.BR? (\d+)\b", page_section(text, "EXIT STATUS")))
    assert codes <= listed, sorted(codes - listed)
    variables = set()
    for folder in sources:
        for source in (SOURCE / folder).glob("*.cpp"):
            variables |= set(re.findall(r'(?:getenv|environmentValue)\("(\w+)"\)', source.read_text()))
    environment = page_section(text, "ENVIRONMENT")
    for name in sorted(variables):
        assert re.search(r"\n\.B[R]? %s\b" % name, environment), name
    see_also = page_section(text, "SEE ALSO")
    assert ".BR quil.cfg (5)," in see_also and "README" in see_also


def test_man_answers_every_key_of_the_configuration(unpacked):
    env = dict(os.environ, MANWIDTH="80", MANPAGER="cat", LANG="C.UTF-8")
    r = subprocess.run(["man", "--warnings", "-M", str(unpacked / "usr/share/man"), "5", "quil.cfg"],
                       capture_output=True, text=True, env=env, timeout=WAIT)
    assert (r.returncode, r.stderr) == (0, "")
    keys = page_section((SOURCE / "man/quil.cfg.5").read_text(), "KEYS")
    described = re.findall(r'\n\.TP\n\.BI "?([A-Z_.0-9]+)', keys)
    keytable = re.findall(r'\{"([A-Z_.0-9]+)", k(?:Door|Comp|Both)', (SOURCE / "src/common/configkeys.cpp").read_text())
    assert sorted(described) == sorted(keytable + ["DRIVE_A"])
    for key in described:
        # Each key is an entry of its own: at the start of a line, indented once.
        assert re.search(r"\n       %s\s" % re.escape(key), r.stdout), key
