#!/bin/sh
# Adds an echo tag to the EchoToss log, for crashmail's message filter:
#
#   FILTER SOURCE=TOSSED and TYPE=ECHOMAIL
#   EXECUTE "/path/to/echotoss-tag.sh /bbs/opus/ECHOTOSS.LOG %a"
#
# The tag becomes a line of its own (CR LF, as the door writes it) unless a
# line holds it already, so that the log names each area once however many
# messages are tossed into it. The exit code is crashmail's: 10 imports the
# message; 20, when the log cannot be written (or stays locked for a
# minute), stops the toss, so that no tossed mail goes unnoticed by
# quilcomp's update.
#
# The test and the append are made under an exclusive flock of the log
# itself, the lock that the door takes to add a reply's tag and that
# quilcomp holds from reading the log to erasing it: a tag never lands in a
# log that quilcomp has read but not yet erased. A lock won on a log that
# was erased or replaced meanwhile is let go and taken on the file that the
# name gives now.
log=$1
tag=$2
[ -n "$log" ] && [ -n "$tag" ] || exit 10
while :; do
  command exec 9>>"$log" || exit 20
  flock -x -w 60 9 || exit 20
  [ "$(stat -L -c %d:%i /dev/fd/9)" = "$(stat -c %d:%i -- "$log" 2>/dev/null)" ] && break
  exec 9>&-
done
if tr -d '\r' <"$log" | grep -qxF -e "$tag"; then
  exit 10
fi
# A last line without a line end gets one, so that the tag is a line.
case $(tail -c 1 -- "$log" | od -An -tx1) in
  *0a* | *0d* | "") ;;
  *) printf '\r\n' >&9 || exit 20 ;;
esac
printf '%s\r\n' "$tag" >&9 || exit 20
exit 10
