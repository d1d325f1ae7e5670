#!/bin/sh
# Adds an echo tag to the EchoToss log, for crashmail's message filter:
#
#   FILTER SOURCE=TOSSED and TYPE=ECHOMAIL
#   EXECUTE "/path/to/echotoss-tag.sh /bbs/opus/ECHOTOSS.LOG %a"
#
# The tag becomes a line of its own (CR LF, as the door writes it) unless a
# line holds it already, so that the log names each area once however many
# messages are tossed into it. The exit code is crashmail's: 10 imports the
# message; 20, when the log cannot be written, stops the toss, so that no
# tossed mail goes unnoticed by quilcomp's update.
log=$1
tag=$2
[ -n "$log" ] && [ -n "$tag" ] || exit 10
if [ -e "$log" ] && tr -d '\r' <"$log" | grep -qxF -e "$tag"; then
  exit 10
fi
printf '%s\r\n' "$tag" >>"$log" || exit 20
exit 10
