#!/usr/bin/python3
"""Takes the software-centre screenshots of the real program.

Starts the built program under WebKitWebDriver (run it under Xvfb with a
session bus: xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- ...)
on a fresh user folder holding a small English workspace with tasks of today
and this month, and saves window main's today page and month calendar to
packaging/linux/screenshots/{today,calendar}.png, which the metainfo file names.

Usage: tools/screenshots/take.py <quillora> [<folder>]
"""

import datetime
import os
import shutil
import sys
import time

ROOT = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "functional"))
from assistant_account_program import Program, home_with_workspace  # noqa: E402


def task(n, title, day, time_of_day, kind="schedule", done=False, minutes=30, note=""):
    stamp = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%S.000Z")
    return {"category": "", "completedDates": [], "createdAt": stamp, "deadline": "%sT%s" % (day, time_of_day),
            "estimatedMinutes": minutes, "id": "shot-%04d" % n, "isCompleted": done, "note": note,
            "priority": 50, "taskCategory": kind, "taskType": kind, "title": title, "updatedAt": stamp}


def workspace():
    today = datetime.date.today()
    day = lambda offset: (today + datetime.timedelta(days=offset)).isoformat()  # noqa: E731
    tasks = [
        task(1, "Morning run", day(0), "07:30", done=True),
        task(2, "Team stand-up", day(0), "09:30", minutes=15),
        task(3, "Review the quarterly budget", day(0), "11:00", minutes=60),
        task(4, "Lunch with Mia", day(0), "12:30", minutes=60),
        task(5, "Call the dentist", day(0), "15:00", kind="reminder", minutes=10),
        task(6, "Read 20 pages", day(0), "21:00", minutes=30),
        task(7, "Book train tickets", day(1), "10:00", kind="reminder"),
        task(8, "Yoga class", day(2), "18:30", minutes=60),
        task(9, "Project demo", day(3), "14:00", minutes=45),
        task(10, "Grandma's birthday", day(5), "19:00", minutes=120),
        task(11, "Water the plants", day(-2), "08:00", done=True),
        task(12, "Pay the rent", day(-4), "09:00", kind="reminder", done=True),
        task(13, "Dinner with friends", day(8), "19:30", minutes=120),
    ]
    return {"accounts": {"guest": {"chats": [], "deleted": {}, "moodEntries": [], "tasks": tasks}}, "owner": "guest",
            "settings": {"aiConsent": False, "alwaysOnTop": False,
                         "assistantPermissions": {"add": False, "complete": False, "confirm": True, "delete": False,
                                                  "edit": False},
                         "cloudSyncEnabled": False, "locale": "en", "notifications": False, "theme": "light"},
            "timer": None, "version": 2}


def main():
    binary = os.path.abspath(sys.argv[1])
    out = os.path.abspath(sys.argv[2]) if len(sys.argv) > 2 else os.path.join(ROOT, "packaging/linux/screenshots")
    os.makedirs(out, exist_ok=True)
    home, _ = home_with_workspace("quillora-shots-", workspace())
    program = Program(binary, home, os.path.join(home, "program.log"))
    try:
        program.has_text("Team stand-up")
        time.sleep(1)  # entrance animations end
        program.screenshot(os.path.join(out, "today.png"))
        program.click(program.element_by_text("nav button .workspace-nav-label", ("Calendar", "日曆")))
        program.has_text("Yoga class")
        time.sleep(1)
        program.screenshot(os.path.join(out, "calendar.png"))
    finally:
        program.close()
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    main()
