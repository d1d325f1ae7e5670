#!/bin/sh
# Fetches Debian's i386 build of jamnntpd (an NNTP server over JAM message
# bases, used by the end-to-end tests as a second JAM reader and writer) with
# the i386 C library it runs on, unpacked into DEST:
#
#   scripts/fetch-jamnntpd.sh DEST
#
# It runs as DEST/lib/ld-linux.so.2 --library-path DEST/lib/i386-linux-gnu
# DEST/usr/sbin/jamnntpd. The i386 build is taken because the amd64 one
# reads every second record of a JAM index only. Needs the i386 architecture
# in dpkg (added when run as root) and Debian's package lists; exits 1 with
# the reason on standard error when the download is impossible, 0 when DEST
# holds the program already.
set -eu

dest=${1:?usage: fetch-jamnntpd.sh DEST}
program="$dest/usr/sbin/jamnntpd"
[ -x "$program" ] && [ -e "$dest/lib/ld-linux.so.2" ] && exit 0

fail() {
  echo "fetch-jamnntpd.sh: $*" >&2
  exit 1
}

command -v apt-get >/dev/null 2>&1 || fail "no apt-get on this machine"
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  [ "$(id -u)" = 0 ] || fail "the i386 architecture is not in dpkg; as root: dpkg --add-architecture i386 && apt-get update"
  dpkg --add-architecture i386 || fail "dpkg --add-architecture i386 failed"
  apt-get update -qq || fail "apt-get update failed"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
download() { (cd "$work" && apt-get download -qq jamnntpd:i386 libc6:i386 >/dev/null 2>"$work/errors"); }
# Stale package lists are renewed once, when run as root.
if ! download && ! { [ "$(id -u)" = 0 ] && apt-get update -qq >/dev/null 2>&1 && download; }; then
  fail "apt-get download jamnntpd:i386 libc6:i386 failed: $(tr '\n' ' ' <"$work/errors")"
fi
rm -rf "$dest.part"
mkdir -p "$dest.part"
for deb in "$work"/*.deb; do
  dpkg-deb -x "$deb" "$dest.part" || fail "dpkg-deb -x $deb failed"
done
rm -rf "$dest"
mv "$dest.part" "$dest"
[ -x "$program" ] || fail "the packages hold no usr/sbin/jamnntpd"
