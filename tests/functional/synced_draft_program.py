#!/usr/bin/env python3
"""A new task's synced draft, saved on a second computer after the first saved it, in the real program.

A new task's unsaved form is kept as a draft that reaches the user's other computers, task id and
all. Here the first computer has already saved it (its task "Receipt" holds the draft's id, as sync
brought it), and this computer still holds the draft. The person opens a new task, finds the draft
in it, changes the title and saves: the first computer's task stays as it was and a second task is
added beside it under an id of its own.

Usage: synced_draft_program.py <quillora> <screenshot folder>
"""

import os
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from assistant_account_program import Program, guest_task, guest_workspace, home_with_workspace  # noqa: E402
from webdriver_test import ELEMENT, check  # noqa: E402

SAVED = "Receipt"
DRAFTED = "Receipt, and the bus ticket"


def workspace():
    return guest_workspace({"tasks": [guest_task("drafted", SAVED, "11:00")],
                            "taskDrafts": {"add": {"task": guest_task("drafted", "Receipt", "11:00")}}})


def main():
    binary = os.path.abspath(sys.argv[1])
    shots = os.path.abspath(sys.argv[2])
    os.makedirs(shots, exist_ok=True)
    home, _ = home_with_workspace("quillora-synced-draft-", workspace())
    program = Program(binary, home, os.path.join(home, "program.log"))
    try:
        program.has_text(SAVED)
        program.click_text("New task")
        program.wait("document.querySelector('[role=dialog] textarea')?.value === arguments[0]",
                     "the new task's form did not show the draft", 30, SAVED)
        field = program.js("return document.querySelector('[role=dialog] textarea');")
        program.type_into(field[ELEMENT], DRAFTED)
        program.screenshot(os.path.join(shots, "draft-open.png"))
        program.click_text("Save task")
        program.wait("!document.querySelector('[role=dialog]')", "the form did not close after saving")
        program.has_text(DRAFTED)
        program.screenshot(os.path.join(shots, "draft-saved.png"))

        tasks, _ = program.tasks()
        by_title = {t["title"]: t["id"] for t in tasks}
        check(len(tasks) == 2, "the saved draft did not add a second task: %r" % tasks)
        check(by_title.get(SAVED) == "drafted", "the first computer's task changed: %r" % tasks)
        check(by_title.get(DRAFTED) not in (None, "drafted"), "the draft was not saved under its own id: %r" % tasks)
        print("synced draft: ok")
    finally:
        program.close()
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    main()
