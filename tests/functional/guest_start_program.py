#!/usr/bin/env python3
"""A guest's start in the real program, over what a synced copy and a killed write left behind.

The data folder holds a task whose category is "其他", as the cloud stores a task that has none, and
in the attachment folder the staging file of a write killed two days ago, one written a minute ago
and a finished attachment. At start the old staging file goes, the others stay. The English
interface names the category in English. On the settings page a sign-in before any server is set up
fails: the sentence shows right under the Sign in button, and the sign-in, reset and sign-up forms
keep one width, the sentence wrapping inside it rather than widening the column.

Usage: guest_start_program.py <quillora> <screenshot folder>
"""

import os
import shutil
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from assistant_account_program import Program, guest_task, guest_workspace, home_with_workspace  # noqa: E402
from webdriver_test import ELEMENT, check  # noqa: E402

TITLE = "Synced from the laptop"
FORM = "form.cloud-form"


def workspace():
    return guest_workspace({"tasks": [guest_task("synced", TITLE, "15:00", category="其他")]})


def leftovers(data):
    """The attachment folder's files: a killed write's two days old, a fresh one, a finished attachment."""
    folder = os.path.join(data, "attachments-v1")
    os.makedirs(folder, 0o700)
    files = {name: os.path.join(folder, name) for name in ("a" * 64 + ".pending", "b" * 64 + ".pending",
                                                            "c" * 64 + ".bin")}
    for path in files.values():
        with open(path, "w") as out:
            out.write('{"ownerId":"gue')
    two_days_ago = time.time() - 2 * 86400
    for name in ("a" * 64 + ".pending", "c" * 64 + ".bin"):
        os.utime(files[name], (two_days_ago, two_days_ago))
    return folder


def form_width(program):
    return program.js("return document.querySelector(arguments[0]).getBoundingClientRect().width;", FORM)


def main():
    binary = os.path.abspath(sys.argv[1])
    shots = os.path.abspath(sys.argv[2])
    os.makedirs(shots, exist_ok=True)
    home, data = home_with_workspace("quillora-guest-start-", workspace())
    folder = leftovers(data)
    program = Program(binary, home, os.path.join(home, "program.log"))
    try:
        deadline = time.time() + 30
        while os.path.exists(os.path.join(folder, "a" * 64 + ".pending")) and time.time() < deadline:
            time.sleep(0.1)
        check(sorted(os.listdir(folder)) == ["b" * 64 + ".pending", "c" * 64 + ".bin"],
              "the attachment folder holds %r" % sorted(os.listdir(folder)))
        print("start: the two-day-old staging file went; the fresh one and the attachment stayed")

        program.has_text(TITLE)
        text = program.js("return document.body.innerText;")
        check("其他" not in text and "Other" in text, "the task's category shows as: %r" % text[-800:])
        program.screenshot(os.path.join(shots, "today-category.png"))
        print("category: shown as Other")

        program.navigate("settings")
        program.wait("document.querySelector(arguments[0] + ' input[type=password]') !== null", "no sign-in form", 30,
                     FORM)
        signing_in = form_width(program)
        program.type_into(program.field("Email"), "nobody@example.com")
        program.type_into(program.field("Password"), "whatever-it-is")
        button = program.js("return document.querySelector(arguments[0] + ' button[type=submit]');", FORM)
        program.click(button[ELEMENT])
        program.wait("document.querySelector(arguments[0] + ' button[type=submit] + .cloud-error') !== null",
                     "no sentence under the Sign in button", 30, FORM)
        gap = program.js("""
            const button = document.querySelector(arguments[0] + ' button[type=submit]').getBoundingClientRect();
            return document.querySelector(arguments[0] + ' .cloud-error').getBoundingClientRect().top - button.bottom;
        """, FORM)
        check(0 <= gap < 30, "the sentence is %r px under the button" % gap)
        check(program.js("return document.querySelectorAll('[role=alert]').length;") == 1, "more than one alert")
        widths = {"sign-in": signing_in, "sign-in with its sentence": form_width(program)}
        program.js("document.querySelector(arguments[0]).scrollIntoView({block: 'center'});", FORM)
        time.sleep(0.5)
        program.screenshot(os.path.join(shots, "sign-in-error.png"))
        for form in ("Forgot password", "Create account"):
            program.click_text(form)
            program.wait("document.querySelector(arguments[0] + ' button[type=submit]').textContent.trim() === "
                         "arguments[1]", "the %s form did not open" % form, 20, FORM, form)
            widths[form] = form_width(program)
        check(len(set(widths.values())) == 1, "the forms' widths differ: %r" % widths)
        print("account forms: the sentence %.0f px under its button; one width %r" % (gap, widths))
    finally:
        program.close()
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    main()
