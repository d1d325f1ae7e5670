#!/usr/bin/env bash
# Installs the Debian packages that building and testing need. As root it
# installs what is missing; otherwise it names the apt-get line to run.
set -euo pipefail

packages=(cmake ninja-build g++ libgtest-dev libgmock-dev libsqlite3-dev
          python3 python3-pytest python3-pyte python3-pexpect
          faketime telnet socat tmux crashmail strace)
# man renders the manual pages that the install step puts in place.
packages+=(man-db)
# quilboard hashes its callers' passwords with libsodium (Argon2id).
packages+=(pkg-config libsodium-dev)
# The door's offline mail: libzip packs and unpacks the packets, lrzsz's sz
# and rz carry them over the caller's line by ZMODEM; MultiMail, an offline
# reader, opens them in the tests.
packages+=(libzip-dev lrzsz multimail)
# flock(1): scripts/echotoss-tag.sh locks the EchoToss log as the programs do.
packages+=(util-linux)
packages+=(clang libclang-rt-dev)  # the fuzz targets: clang's libFuzzer and sanitizer runtimes
# cpack -G DEB and its test: dpkg-shlibdeps for the package's Depends, dpkg-deb,
# dpkg-buildflags for the hardening flags, file and objcopy (binutils) to
# strip the programs and keep their debug information apart, lintian to
# judge the package.
packages+=(dpkg-dev file binutils lintian)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  echo "Installing: ${missing[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
else
  echo "Missing packages. Run as root:" >&2
  echo "  apt-get update && apt-get install -y ${missing[*]}" >&2
  exit 1
fi
