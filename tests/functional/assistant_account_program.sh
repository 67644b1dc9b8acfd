#!/usr/bin/env bash
# The real program against the project's backend, as a new user meets it (see
# assistant_account_program.py for what it does). Run once by hand, as root on
# the set-up machine; it takes a few minutes, most of them building:
#
#   tests/functional/assistant_account_program.sh [screenshot folder]
#
# The build folder is $QUILLORA_PROGRAM_BUILD, default build-assistant-account; see
# program_run.sh for the set-up.
exec "$(dirname "$0")/program_run.sh" assistant_account_program.py build-assistant-account "$@"
