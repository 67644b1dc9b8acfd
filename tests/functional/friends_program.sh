#!/usr/bin/env bash
# Two new users meet on the friends page of the real program, against the
# project's backend (see friends_program.py for the scenario). Run by hand, as
# root on the set-up machine; most of its minutes go to building:
#
#   tests/functional/friends_program.sh [screenshot folder]
#
# The build folder is $QUILLORA_PROGRAM_BUILD, default build-friends-run; see
# program_run.sh for the set-up.
exec "$(dirname "$0")/program_run.sh" friends_program.py build-friends-run "$@"
