#!/usr/bin/env python3
"""The program's memory with use, beside a bare WebKitGTK window measured at the same moments.

Two parts, both on the real program driven through WebKitWebDriver with a workspace of 2,000 tasks,
1,500 of them on today:

  pages: start, then visit every page of the main navigation once (each Settings section opened,
         the calendar shown as month, week and day) and return to Today. The memory the process
         tree wrote (private dirty) 2 s after the first frame, 30 s after it (settled), and settled
         again after the visit; each beside a bare window's at the same moments. Repeated --runs
         times; min / median / max.
  soak:  the same visit in a loop for --minutes, adding, ticking, editing and deleting tasks every
         15 minutes; every minute the memory of the program's host, web and network processes and
         the bare window's tree; at the end the slope of each over the last 30 minutes (or the last
         three quarters of a shorter run) in MB per hour.
  calendar: the calendar alone, switched between week, day and month for --rounds rounds; after
         each round the web process's memory and the page's element count, and the lowest the web
         process came back to in each third of the run (what the engine's release under pressure
         leaves), so that a view which leaves something behind shows as a rising floor.

Run from the build folder, under Xvfb with a session bus:
  xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- env GDK_BACKEND=x11 \\
    WEBKIT_DISABLE_DMABUF_RENDERER=1 ../bench/memory_soak.py [--runs 5] [--minutes 40] [--only pages|soak|calendar] [--page N]
    [--rounds 30]
"""

import argparse
import datetime
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "functional"))
from assistant_account_program import Program, home_with_workspace  # noqa: E402
from webdriver_test import ELEMENT  # noqa: E402

SETTLE_S = 30


# --- memory ------------------------------------------------------------------------------------

def children(pid):
    try:
        with open("/proc/%d/task/%d/children" % (pid, pid)) as f:
            return [int(p) for p in f.read().split()]
    except OSError:
        return []


def dirty_kb(pid):
    try:
        with open("/proc/%d/smaps_rollup" % pid) as f:
            return sum(int(line.split()[1]) for line in f if line.startswith("Private_Dirty:"))
    except OSError:
        return 0


def command(pid):
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            return f.read().replace(b"\0", b" ").decode(errors="replace")
    except OSError:
        return ""


def parts(root):
    """kB written by each kind of process under root: host (every process that is not WebKit's), web, network."""
    kinds = {"host": 0, "web": 0, "network": 0}
    stack = [root]
    while stack:
        pid = stack.pop()
        name = command(pid)
        kind = "web" if "WebKitWebProcess" in name else "network" if "WebKitNetworkProcess" in name else "host"
        kinds[kind] += dirty_kb(pid)
        stack.extend(children(pid))
    return kinds


def tree_mb(kinds):
    return sum(kinds.values()) / 1024


def program_root(program):
    """The program's own process (the driver's child)."""
    found = [pid for pid in children(program.server.pid) if "quillora" in command(pid)]
    if not found:
        raise AssertionError("the program's process was not found under the driver")
    return found[0]


class Bare:
    """A bare WebKitGTK window with a trivial page, started beside the program."""

    def __init__(self, build):
        self.process = subprocess.Popen([os.path.join(build, "bench", "bare_webview")], stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL, text=True)
        for line in self.process.stdout:
            if line.startswith("painted"):
                break

    def kinds(self):
        return parts(self.process.pid)

    def close(self):
        self.process.terminate()
        self.process.wait(10)


# --- the workspace -----------------------------------------------------------------------------

def workspace():
    """2,000 tasks, 1,500 of them due today at times spread over the day, the rest over the month."""
    today = datetime.date.today()
    stamp = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%S.000Z")
    tasks = []
    for i in range(2000):
        if i < 1500:
            day = today
            time_of_day = "%02d:%02d" % (6 + (i % 16), (i * 7) % 60)
        else:
            day = today + datetime.timedelta(days=(i % 28) - 14)
            time_of_day = "%02d:00" % (8 + i % 10)
        tasks.append({"category": "", "completedDates": [], "createdAt": stamp,
                      "deadline": "%sT%s" % (day.isoformat(), time_of_day), "estimatedMinutes": 30,
                      "id": "soak-%04d" % i, "isCompleted": i % 5 == 0, "note": "", "priority": 50,
                      "taskCategory": "schedule", "taskType": "schedule", "title": "Task %d" % (i + 1),
                      "updatedAt": stamp})
    return {"accounts": {"guest": {"chats": [], "deleted": {}, "moodEntries": [], "tasks": tasks}},
            "owner": "guest",
            "settings": {"aiConsent": False, "alwaysOnTop": False,
                         "assistantPermissions": {"add": False, "complete": False, "confirm": True,
                                                  "delete": False, "edit": False},
                         "cloudSyncEnabled": False, "locale": "en", "notifications": False, "theme": "light"},
            "timer": None, "version": 2}


# --- driving the pages -------------------------------------------------------------------------

def nav_count(program):
    return program.js("return document.querySelectorAll('[data-testid=app-root] nav button').length;")


def go(program, index):
    program.js("document.querySelectorAll('[data-testid=app-root] nav button')[arguments[0]].click();", index)
    program.wait("document.querySelectorAll('[data-testid=app-root] nav button')[arguments[0]]"
                 ".getAttribute('aria-current') === 'page'", "page %d did not open" % index, 30, index)
    settle(program)


def settle(program):
    """Waits for two frames and an idle moment of the page."""
    program.driver.call("POST", "/execute/async", {"script": """
        const done = arguments[arguments.length - 1];
        requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 300)));
    """, "args": []})


def open_settings_sections(program):
    """Opens each folding section of the Settings page, then closes it again."""
    count = program.js("return document.querySelectorAll('.tw-settings [aria-expanded], main [aria-expanded]')"
                       ".length;")
    for i in range(count):
        for _ in range(2):
            # Clicked from a timer: the driver's call returns at once, and the settling below waits for the page.
            program.js("const b = document.querySelectorAll('.tw-settings [aria-expanded], main [aria-expanded]')"
                       "[arguments[0]]; if (b) setTimeout(() => b.click(), 0);", i)
            settle(program)


def calendar_views(program):
    for name in ("Week", "Day", "Month"):
        program.js("""
            const group = [...document.querySelectorAll('[role=group]')]
              .find(g => g.getAttribute('aria-label') === 'Calendar view');
            [...(group?.querySelectorAll('button') ?? [])].find(b => b.textContent.trim() === arguments[0])?.click();
        """, name)
        settle(program)


def visit_page(program, index):
    go(program, index)
    label = program.js("return document.querySelectorAll('[data-testid=app-root] nav button')[arguments[0]]"
                       ".textContent.trim();", index)
    if label.startswith("Settings"):
        open_settings_sections(program)
    elif label.startswith("Calendar"):
        calendar_views(program)
    return label


def visit_every_page(program, only=None):
    """Visits each page of the main navigation (or only the one at index `only`), then returns to Today."""
    for index in range(nav_count(program)) if only is None else (only,):
        visit_page(program, index)
    go(program, 0)


def keys(program, *sequence):
    actions = []
    for key in sequence:
        actions.append({"type": "keyDown", "value": key})
    for key in reversed(sequence):
        actions.append({"type": "keyUp", "value": key})
    program.driver.call("POST", "/actions", {"actions": [{"type": "key", "id": "k", "actions": actions}]})


def edit_tasks(program, round_number):
    """As a user would on Today: adds a task, ticks one, renames one and deletes one."""
    go(program, 0)
    title = "Soak task %d" % round_number
    # Ctrl+N, sent again when the page missed it (once seen on a machine at load 40).
    for attempt in range(3):
        keys(program, "\ue009", "n")
        try:
            program.wait("document.querySelector('[role=dialog] textarea') !== null",
                         "the new-task dialog did not open", 10 * (attempt + 1))
            break
        except AssertionError:
            if attempt == 2:
                raise
    field = program.js("return document.querySelector('[role=dialog] textarea');")[ELEMENT]
    program.driver.call("POST", "/element/%s/value" % field, {"text": title})
    program.click(program.element_by_text("[role=dialog] button", "Save task"))
    program.wait("document.querySelector('[role=dialog]') === null", "the new-task dialog did not close")
    program.js("document.querySelector('.tw-workspace .tw-task-row [role=checkbox].tw-complete')?.click();")
    settle(program)
    program.js("document.querySelector('.tw-workspace .tw-task-row .tw-task-title')?.click();")
    program.wait("document.querySelector('[data-testid=task-editor] textarea') !== null", "the editor did not open")
    field = program.js("return document.querySelector('[data-testid=task-editor] textarea');")[ELEMENT]
    program.type_into(field, "Renamed in round %d" % round_number)
    program.click(program.element_by_text("[data-testid=task-editor] button", "Save task"))
    settle(program)
    program.js("document.querySelector('.tw-workspace .tw-task-row .tw-task-title')?.click();")
    program.wait("document.querySelector('[data-testid=task-editor]') !== null", "the editor did not open")
    program.click(program.element_by_text("[data-testid=task-editor] button", "Delete task"))
    settle(program)
    confirm = program.js("return [...document.querySelectorAll('[role=dialog] button, [role=alertdialog] button')]"
                         ".find(b => /^(Delete|Delete task)$/.test(b.textContent.trim())) || null;")
    if confirm:
        program.click(confirm[ELEMENT])
    settle(program)


# --- the two parts -----------------------------------------------------------------------------

def start(binary, build, work, name):
    home, _ = home_with_workspace(os.path.join(work, name + "-"), workspace())
    bare = Bare(build)
    program = Program(binary, home, os.path.join(work, name + ".log"))
    settle(program)
    return program, bare, home


def stop(program, bare, home):
    program.close()
    bare.close()
    shutil.rmtree(home, ignore_errors=True)


def pages_run(binary, build, work, run, page):
    program, bare, home = start(binary, build, work, "pages-%d" % run)
    try:
        time.sleep(2)
        at_start = (tree_mb(parts(program_root(program))), tree_mb(bare.kinds()))
        time.sleep(SETTLE_S - 2)
        settled = (tree_mb(parts(program_root(program))), tree_mb(bare.kinds()))
        visit_every_page(program, page)
        time.sleep(SETTLE_S)
        after = (tree_mb(parts(program_root(program))), tree_mb(bare.kinds()))
    finally:
        stop(program, bare, home)
    return at_start, settled, after


def spread(values):
    return "%.2f / %.2f / %.2f" % (min(values), statistics.median(values), max(values))


def pages_part(binary, build, work, runs, page):
    results = [pages_run(binary, build, work, run, page) for run in range(runs)]
    print("== memory the tree wrote (private dirty, MB), program beside a bare window; min / median / max of %d"
          % runs)
    visited = "every page once" if page is None else "page %d" % page
    for index, moment in enumerate(("2 s after start", "30 s after start (settled)",
                                    "%d s after %s, back on Today" % (SETTLE_S, visited))):
        program = [r[index][0] for r in results]
        bare = [r[index][1] for r in results]
        ratio = [r[index][0] / r[index][1] for r in results]
        print("%-44s program %s   bare %s   ratio %s" % (moment, spread(program), spread(bare), spread(ratio)))
    growth = [r[2][0] / r[1][0] for r in results]
    print("%-44s %s (target at most 1.10)" % ("after the visit / settled start", spread(growth)))


def slope_mb_per_hour(samples):
    """Least-squares slope of (minute, MB) pairs, in MB per hour."""
    xs = [m for m, _ in samples]
    ys = [v for _, v in samples]
    mx, my = statistics.fmean(xs), statistics.fmean(ys)
    den = sum((x - mx) ** 2 for x in xs)
    return 60 * sum((x - mx) * (y - my) for x, y in zip(xs, ys)) / den if den else 0.0


def soak_part(binary, build, work, minutes):
    program, bare, home = start(binary, build, work, "soak")
    began = time.monotonic()
    rows = []
    next_edit = 0.0
    edits = 0
    try:
        next_sample = 0.0
        while True:
            elapsed = (time.monotonic() - began) / 60
            if elapsed >= next_sample:
                root = program_root(program)
                kinds = parts(root)
                rows.append((elapsed, kinds, tree_mb(bare.kinds())))
                print("minute %5.1f  host %7.1f  web %7.1f  network %6.1f  tree %7.1f  bare %6.1f MB" % (
                    elapsed, kinds["host"] / 1024, kinds["web"] / 1024, kinds["network"] / 1024, tree_mb(kinds),
                    rows[-1][2]), flush=True)
                next_sample += 1
            if elapsed >= minutes:
                break
            if elapsed >= next_edit:
                edits += 1
                edit_tasks(program, edits)
                next_edit += 15
            visit_every_page(program)
    finally:
        stop(program, bare, home)
    window = 30 if minutes >= 40 else minutes * 0.75
    last = [row for row in rows if row[0] >= rows[-1][0] - window]
    print("== slope over the last %.0f minutes (MB per hour; target under 10 for the tree)" % window)
    for kind in ("host", "web", "network"):
        print("%-8s %7.1f" % (kind, slope_mb_per_hour([(r[0], r[1][kind] / 1024) for r in last])))
    print("%-8s %7.1f" % ("tree", slope_mb_per_hour([(r[0], tree_mb(r[1])) for r in last])))
    print("%-8s %7.1f" % ("bare", slope_mb_per_hour([(r[0], r[2]) for r in last])))


def web_pid(program):
    stack = [program_root(program)]
    while stack:
        pid = stack.pop()
        if "WebKitWebProcess" in command(pid):
            return pid
        stack.extend(children(pid))
    raise AssertionError("the program's web process was not found")


def calendar_part(binary, build, work, rounds):
    program, bare, home = start(binary, build, work, "calendar")
    try:
        labels = [program.js("return document.querySelectorAll('[data-testid=app-root] nav button')[arguments[0]]"
                             ".textContent.trim();", i) for i in range(nav_count(program))]
        go(program, next(i for i, label in enumerate(labels) if label.startswith("Calendar")))
        web = web_pid(program)
        began = time.monotonic()
        values = []
        for round_number in range(rounds + 1):
            if round_number:
                calendar_views(program)
            values.append(dirty_kb(web) / 1024)
            elements = program.js("return document.getElementsByTagName('*').length;")
            print("round %3d  %5.0f s  web %7.1f MB  elements %5d  bare %6.1f MB" % (
                round_number, time.monotonic() - began, values[-1], elements, tree_mb(bare.kinds())), flush=True)
    finally:
        stop(program, bare, home)
    # Thirds: each holds several of the engine's releases (one every 10 s at most) whatever the round's length.
    floors = [min(values[len(values) * i // 3:len(values) * (i + 1) // 3]) for i in range(3)]
    print("== the web process's lowest in each third of the run: %s MB; the last third's / the first's %.2f"
          % (" / ".join("%.1f" % f for f in floors), floors[-1] / floors[0]))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--minutes", type=float, default=40)
    parser.add_argument("--only", choices=("pages", "soak", "calendar"))
    parser.add_argument("--page", type=int, help="pages part: visit only the page at this index of the navigation")
    parser.add_argument("--rounds", type=int, default=30, help="calendar part: rounds of week, day and month")
    parser.add_argument("--build", default=".")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    binary = os.path.join(build, "src", "lib", "quillora")
    work = tempfile.mkdtemp(prefix="quillora-memory-")
    try:
        if args.only == "calendar":
            calendar_part(binary, build, work, args.rounds)
            return
        if args.only != "soak":
            pages_part(binary, build, work, args.runs, args.page)
        if args.only != "pages":
            soak_part(binary, build, work, args.minutes)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
