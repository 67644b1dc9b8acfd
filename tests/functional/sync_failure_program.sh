#!/usr/bin/env bash
# A failing sync step named in the sidebar of the real program, against the
# project's backend (see sync_failure_program.py). Run by hand, as root on the
# set-up machine; most of its minutes go to building:
#
#   tests/functional/sync_failure_program.sh [screenshot folder]
#
# The build folder is $QUILLORA_PROGRAM_BUILD, default build-sync-failure-run; see
# program_run.sh for the set-up.
exec "$(dirname "$0")/program_run.sh" sync_failure_program.py build-sync-failure-run "$@"
