#!/usr/bin/env bash
# Signs a built executable for the in-app updater with minisign.
#
#   scripts/sign-release.sh -s SECRET_KEY [-v VERSION] [-x SIGNATURE_FILE] EXECUTABLE
#
# The trusted comment always names the release's version
# ("timestamp:<unix time>\tfile:<name>\tversion:<version>"): the program
# installs a package only when the signed version is the manifest's
# "version", so an older signed build cannot be served as a newer one.
# VERSION defaults to the project version in CMakeLists.txt, and must be
# written exactly as the manifest's "version" will be. The signature goes to
# EXECUTABLE.minisig unless -x names another file; the base64 of that file,
# the manifest's "signature", is printed on standard output. minisign asks for
# the key's password when it has one.
set -euo pipefail

usage() {
  echo "usage: $0 -s SECRET_KEY [-v VERSION] [-x SIGNATURE_FILE] EXECUTABLE" >&2
  exit 2
}

secret_key="" version="" signature=""
while getopts "s:v:x:" option; do
  case $option in
    s) secret_key=$OPTARG ;;
    v) version=$OPTARG ;;
    x) signature=$OPTARG ;;
    *) usage ;;
  esac
done
shift $((OPTIND - 1))
[[ $# -eq 1 && -n $secret_key ]] || usage
executable=$1

if [[ -z $version ]]; then
  cmake_lists="$(dirname "$0")/../CMakeLists.txt"
  version=$(sed -nE 's/^project\(quillora VERSION ([^ )]+).*/\1/p' "$cmake_lists")
  [[ -n $version ]] || { echo "no project version in $cmake_lists; give -v" >&2; exit 1; }
fi
# A semantic version: major.minor.patch, an optional pre-release and build.
identifiers='[0-9A-Za-z-]+(\.[0-9A-Za-z-]+)*'
if ! [[ $version =~ ^(0|[1-9][0-9]*)\.(0|[1-9][0-9]*)\.(0|[1-9][0-9]*)(-$identifiers)?(\+$identifiers)?$ ]]; then
  echo "not a semantic version: $version" >&2
  exit 1
fi
[[ -f $executable ]] || { echo "no such file: $executable" >&2; exit 1; }
command -v minisign >/dev/null || { echo "minisign is not installed (Debian package minisign)" >&2; exit 1; }

signature=${signature:-$executable.minisig}
name=$(basename "$executable")
[[ $name != *[[:cntrl:]]* ]] || { echo "the file's name holds a control character" >&2; exit 1; }
comment="timestamp:$(date +%s)"$'\t'"file:$name"$'\t'"version:$version"
rm -f "$signature"
minisign -S -s "$secret_key" -m "$executable" -x "$signature" -t "$comment" >&2
echo "signed $name as version $version: $signature" >&2
base64 -w0 "$signature"
echo
