#!/usr/bin/env python3
"""The keyboard and a zoomed-in window in the real program, in English light and Chinese (zh-CN) dark.

A keyboard user switches pages by shortcut and finds the focus on the new page's heading; moves in
the calendar's month grid and in a tab list with the arrow keys; opens the palette and sees the ring
around its search field. Then the window is zoomed in to 400 % (WebKit's zoom level 4, set through
the host's test hook) and Today and Settings are laid out without scrolling sideways. Screenshots
of each step go to the folder given last.

Usage: accessibility_program.py <quillora> <screenshot folder>
"""

import datetime
import os
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from assistant_account_program import Program, guest_workspace, home_with_workspace  # noqa: E402
from webdriver_test import check  # noqa: E402

CONTROL = "\ue009"
ARROW_RIGHT = "\ue014"
ARROW_DOWN = "\ue015"
TAB = "\ue004"


def workspace(locale, theme):
    stamp = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%S.000Z")
    today = datetime.date.today()

    def task(n, title, offset, time_of_day):
        day = (today + datetime.timedelta(days=offset)).isoformat()
        return {"category": "", "completedDates": [], "createdAt": stamp, "deadline": "%sT%s" % (day, time_of_day),
                "estimatedMinutes": 30, "id": "a11y-%d" % n, "isCompleted": False, "note": "", "priority": 50,
                "taskCategory": "schedule", "taskType": "schedule", "title": title, "updatedAt": stamp}

    document = guest_workspace({"tasks": [task(1, "Team stand-up", 0, "09:30"),
                                          task(2, "Review the quarterly budget", 0, "11:00"),
                                          task(3, "Pay the rent", -2, "09:00"),
                                          task(4, "Yoga class", 2, "18:30")]})
    document["settings"].update(locale=locale, theme=theme)
    return document


def press(program, *keys):
    """Presses the keys one after the other, a modifier held down until the end."""
    down = [{"type": "keyDown", "value": key} for key in keys]
    up = [{"type": "keyUp", "value": key} for key in reversed(keys)]
    program.driver.call("POST", "/actions", {"actions": [{"type": "key", "id": "keyboard", "actions": down + up}]})


def focused(program):
    """What holds the focus: its tag, text, calendar day and tab state."""
    return program.js("""
        const e = document.activeElement;
        return { tag: e.tagName, text: e.textContent.trim(), day: e.closest('[data-day]')?.dataset.day ?? null,
                 selected: e.getAttribute('aria-selected'), inMain: !!e.closest('main') };""")


def wait_heading_focused(program):
    program.wait("document.activeElement && document.activeElement.matches('main h1')",
                 "the new page's heading did not take the focus")


def keyboard_run(program, shots, tag):
    # A page switch by shortcut leaves the focus on the new page's heading.
    program.has_text("Team stand-up")
    press(program, CONTROL, "2")
    wait_heading_focused(program)
    heading = focused(program)["text"]
    print("%s: focus after Ctrl+2 on heading %r" % (tag, heading))

    # The month grid: one Tab stop on the selected day, the arrow keys move by day and by week.
    program.wait("document.querySelector('[role=grid] .tw-date-button[tabindex=\"0\"]')", "no grid")
    days = program.js("return [...document.querySelectorAll('[role=grid] [data-day]')].map(c => c.dataset.day);")
    start = program.js("return document.querySelector('[role=grid] .tw-date-button[tabindex=\"0\"]')"
                       ".closest('[data-day]').dataset.day;")
    stops = program.js("return document.querySelectorAll('[role=grid] button[tabindex=\"0\"]').length;")
    check(stops == 1, "the grid has %d Tab stops" % stops)
    # From the last button before the grid (the Day view's), one Tab reaches the selected day.
    program.js("document.querySelector('.tw-segments button:last-child').focus();")
    press(program, TAB)
    check(focused(program)["day"] == start, "%s: Tab did not reach the selected day" % tag)
    press(program, ARROW_RIGHT)
    press(program, ARROW_DOWN)
    at = days.index(start)
    expected = days[min(at + 1, len(days) - 1)]
    expected = days[days.index(expected) + 7] if days.index(expected) + 7 < len(days) else expected
    now = focused(program)
    check(now["day"] == expected, "%s: the arrows led from %s to %r, not %s" % (tag, start, now["day"], expected))
    print("%s: calendar arrows %s -> %s" % (tag, start, now["day"]))
    program.screenshot(os.path.join(shots, "keyboard-calendar-%s.png" % tag))

    # A tab list: the tools page's tabs, one Tab stop, the arrow key moves on and shows the next tab.
    program.click(program.element_by_text("nav button .workspace-nav-label", ("Tools", "工具")))
    wait_heading_focused(program)
    # From the heading, one Tab reaches the shown tab, the list's only stop.
    press(program, TAB)
    first = focused(program)
    check(first["selected"] == "true", "%s: Tab from the heading went to %r" % (tag, first))
    first = first["text"]
    press(program, ARROW_RIGHT)
    now = focused(program)
    check(now["selected"] == "true" and now["text"] != first,
          "%s: the arrow key left the tabs at %r" % (tag, now))
    stops = program.js("return [...document.querySelectorAll('[role=tab]')].filter(t => t.tabIndex === 0).length;")
    check(stops == 1, "the tab list has %d Tab stops" % stops)
    print("%s: tab list arrow %r -> %r" % (tag, first, now["text"]))
    program.screenshot(os.path.join(shots, "keyboard-tabs-%s.png" % tag))

    # The palette's search field shows its focus ring.
    press(program, CONTROL, "k")
    program.wait("document.activeElement && document.activeElement.closest('.desktop-command-search')",
                 "the palette's search field did not take the focus")
    ring = program.js("const s = getComputedStyle(document.querySelector('.desktop-command-search'));"
                      "return [s.outlineStyle, s.outlineWidth, s.outlineColor];")
    check(ring[0] == "solid" and ring[1] == "2px", "%s: the palette's ring is %r" % (tag, ring))
    print("%s: palette ring %r" % (tag, ring))
    program.screenshot(os.path.join(shots, "keyboard-palette-%s.png" % tag))


def sideways(program):
    """How far the page scrolls sideways: the document's, and any scrolling box's, overflow in CSS px."""
    return program.js("""
        const root = document.scrollingElement;
        const boxes = [...document.querySelectorAll('body *')].filter(e => {
          const x = getComputedStyle(e).overflowX;
          return (x === 'auto' || x === 'scroll') && e.scrollWidth > e.clientWidth + 1;
        }).map(e => e.tagName.toLowerCase() + '.' + e.className);
        return { width: innerWidth, root: root.scrollWidth - root.clientWidth, boxes };""")


def zoom_run(program, shots, tag):
    program.wait("document.querySelector('main h1')", "the today page did not show")
    for page in ("today", "settings"):
        if page == "settings":
            press(program, CONTROL, "8")
            wait_heading_focused(program)
        found = sideways(program)
        print("%s: %s at 400 %%: %r" % (tag, page, found))
        program.screenshot(os.path.join(shots, "zoom-%s-%s.png" % (page, tag)))
        # And the rows that used to run past the edge: the view switches, the sign-in buttons.
        program.js("document.querySelector(arguments[0]).scrollIntoView({ block: 'start' });",
                   ".tw-view-toolbar" if page == "today" else ".cloud-provider-actions")
        program.screenshot(os.path.join(shots, "zoom-%s-rows-%s.png" % (page, tag)))
        check(found["width"] <= 330, "the window was not zoomed in: %r" % found)
        check(found["root"] <= 0 and not found["boxes"], "%s: %s scrolls sideways: %r" % (tag, page, found))


def main():
    binary = os.path.abspath(sys.argv[1])
    shots = os.path.abspath(sys.argv[2])
    os.makedirs(shots, exist_ok=True)
    for locale, theme in (("en", "light"), ("zh-CN", "dark")):
        tag = "%s-%s" % (locale, theme)
        for run, zoom in ((keyboard_run, None), (zoom_run, "4")):
            home, _ = home_with_workspace("quillora-a11y-", workspace(locale, theme))
            hooks = None
            if zoom:
                hooks = os.path.join(home, "hooks")
                os.makedirs(hooks)
                with open(os.path.join(hooks, "main.zoom"), "w") as f:
                    f.write(zoom)
            program = Program(binary, home, os.path.join(home, "program.log"), hooks=hooks)
            try:
                run(program, shots, tag)
            finally:
                program.close()
                shutil.rmtree(home, ignore_errors=True)
    print("keyboard and zoom checked in the real program")


if __name__ == "__main__":
    main()
