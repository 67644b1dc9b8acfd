#!/bin/sh
# Checks the launcher and the software-centre description with the freedesktop
# validators: desktop-file-validate (desktop-file-utils) and appstreamcli
# (appstream), the latter without network look-ups of the URLs it names.
#   validate.sh <desktop entry, or its template> <metainfo file>
set -eu
entry=$1
metainfo=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A template gets the program path the install writes into it.
sed 's|@QUILLORA_PROGRAM@|/usr/bin/quillora|g' "$entry" >"$work/com.quillora.desktop.desktop"
# Hints and warnings fail the check too: desktop-file-validate exits 0 on them.
report=$(desktop-file-validate "$work/com.quillora.desktop.desktop" 2>&1) || { echo "$report"; exit 1; }
if [ -n "$report" ]; then
  echo "$report"
  exit 1
fi
appstreamcli validate --no-net --pedantic --explain "$metainfo"
echo "launcher and description are valid"
