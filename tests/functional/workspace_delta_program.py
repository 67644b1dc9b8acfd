#!/usr/bin/env python3
"""Workspace saves of the real program send only what changed, and a save after a refused one still lands whole.

The program (fresh folders holding a workspace of 2,000 tasks made by bench/workspace_fixture.mjs,
driven through WebKitWebDriver under Xvfb) saves its workspace as the user changes a setting: the first save of the page carries only
what changed since the page read the workspace at start (the host keeps the text it answered that read
with), the next ones only what changed since the save before (the host rebuilds the whole text from
the one it kept). Then another save, made by the test
through the page's host object, replaces the text the host keeps: the page's next change goes out as a
delta the host refuses, and is sent again whole at once; the stored file holds the change, and the page
shows no error. Last the page is reloaded, reads the file again, and another process replaces the file
behind it: the page's first save still goes as what changed since its own read and the file holds the
page's document, as a whole save would have written it. Each request to the workspace command is
recorded in the page as it leaves.

Usage: workspace_delta_program.py <quillora> <screenshot folder>
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from assistant_account_program import Program  # noqa: E402
from webdriver_test import check  # noqa: E402

# Records every workspace request as it leaves the page: whether it carried a delta from a kept
# text, its size, and the host's answer line.
RECORD = """
if (!window.__saves) {
  window.__saves = [];
  const fetch = window.fetch.bind(window);
  window.fetch = (url, init) => {
    if (!/\/write_workspace(\?|$)/.test(String(url))) return fetch(url, init);
    const body = typeof init.body === 'string' ? new TextEncoder().encode(init.body) : init.body;
    const line = JSON.parse(new TextDecoder().decode(body.subarray(0, body.indexOf(10))));
    const entry = { delta: Boolean(line.delta && line.delta.base), size: body.length, answer: null };
    window.__saves.push(entry);
    return fetch(url, init).then((response) => {
      response.clone().text().then((text) => { entry.answer = text.trim(); });
      return response;
    });
  };
}
"""


def stored(home):
    with open(os.path.join(home, "data", "com.quillora.desktop", "workspace-v2.json"), encoding="utf-8") as f:
        return json.load(f)


def wait_saves(program, count, message):
    program.wait("(window.__saves || []).length >= %d && window.__saves.every(s => s.answer !== null)" % count,
                 message, 30)
    return program.js("return window.__saves;")


def main():
    program_binary, shots = sys.argv[1:3]
    os.makedirs(shots, exist_ok=True)
    root = tempfile.mkdtemp(prefix="quillora-workspace-delta-")
    home = os.path.join(root, "home")
    program = None
    try:
        fixture = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "bench", "workspace_fixture.mjs")
        data = os.path.join(home, "data", "com.quillora.desktop")
        os.makedirs(data)
        with open(os.path.join(data, "workspace-v2.json"), "wb") as out:
            subprocess.run(["node", fixture, "2000"], stdout=out, check=True)
        program = Program(program_binary, home, os.path.join(root, "program.log"))
        program.js(RECORD)
        program.navigate("settings")
        program.wait("[...document.querySelectorAll('select')].some(s => [...s.options].some(o => o.value === 'dark'))",
                     "the settings offer no theme menu")
        theme = lambda: stored(home).get("settings", {}).get("theme")

        program.select("dark")
        saves = wait_saves(program, 1, "changing the theme saved nothing")
        program.select("light")
        saves = wait_saves(program, 2, "the second change saved nothing")
        print("saves: %r" % saves)
        whole_size = os.path.getsize(os.path.join(data, "workspace-v2.json"))
        check(saves[0]["delta"] and saves[0]["answer"] == '{"ok":null}',
              "the page's first save did not go as what changed since the read at start: %r" % saves)
        check(saves[-1]["delta"] and saves[-1]["answer"] == '{"ok":null}',
              "a later save did not go as what changed: %r" % saves)
        check(all(s["size"] * 100 < whole_size for s in saves), "a save of what changed is not small: %r" % saves)
        deadline = time.time() + 10
        while theme() != "light" and time.time() < deadline:
            time.sleep(0.1)
        check(theme() == "light", "the file does not hold the change sent as a delta: %r" % theme())

        # Another save replaces the text the host keeps for this page.
        document = program.invoke("read_workspace")
        program.invoke("write_workspace", {"value": document, "delta": {"save": "another-save"}})
        before = len(wait_saves(program, len(saves) + 1, "the other save was not sent"))
        program.select("dark")
        saves = wait_saves(program, before + 2, "the change after another save was not sent again")
        print("saves: %r" % saves)
        refused, again = saves[before], saves[before + 1]
        check(refused["delta"] and refused["answer"] == '{"err":"delta refused: unknown base"}',
              "the delta from a text the host no longer keeps was not refused: %r" % refused)
        check(not again["delta"] and again["answer"] == '{"ok":null}', "the save was not sent whole: %r" % again)
        check(theme() == "dark", "the file does not hold the change sent again whole: %r" % theme())
        # The whole text is kept again: the next change goes as what changed.
        program.select("light")
        saves = wait_saves(program, before + 3, "the next change saved nothing")
        check(saves[-1]["delta"] and saves[-1]["answer"] == '{"ok":null}', "no delta after the whole save: %r" % saves)
        deadline = time.time() + 10
        while theme() != "light" and time.time() < deadline:
            time.sleep(0.1)
        check(theme() == "light", "the file does not hold the last change: %r" % theme())
        check(not program.js("return [...document.querySelectorAll('[role=alert]')].map(e => e.textContent).join(' ');"),
              "the page shows an error")
        program.screenshot(os.path.join(shots, "program-settings-after-refused-delta.png"))

        # A reload: the new page reads the file again (the host forgets what it kept for the old one).
        program.js("location.reload();")
        program.wait("!window.__saves && document.querySelector('nav button') !== null", "the page did not load again")
        program.js(RECORD)
        menu = "[...document.querySelectorAll('select')].some(s => [...s.options].some(o => o.value === 'dark'))"
        try:
            program.wait(menu, "the page did not come back on the settings", 5)
        except AssertionError:
            program.navigate("settings")
            program.wait(menu, "the settings offer no theme menu after the reload")
        # Another process replaces the file behind the page: a task fewer, another locale.
        behind = stored(home)
        tasks = behind["accounts"][behind["owner"]]["tasks"]
        count = len(tasks)
        tasks.pop()
        behind["settings"]["locale"] = "ja"
        with open(os.path.join(data, "workspace-v2.json"), "w", encoding="utf-8") as out:
            json.dump(behind, out, ensure_ascii=False, separators=(",", ":"))
        program.select("dark")
        saves = wait_saves(program, 1, "the change after the reload saved nothing")
        print("saves after the reload: %r" % saves)
        check(saves[0]["delta"] and saves[0]["answer"] == '{"ok":null}' and saves[0]["size"] * 100 < whole_size,
              "the first save after the reload did not go as what changed since its read: %r" % saves)
        landed = stored(home)
        check(landed["settings"]["theme"] == "dark" and landed["settings"]["locale"] != "ja" and
              len(landed["accounts"][landed["owner"]]["tasks"]) == count,
              "the file does not hold the page's document after the reload: %r" % landed["settings"])
        check(not program.js("return [...document.querySelectorAll('[role=alert]')].map(e => e.textContent).join(' ');"),
              "the page shows an error after the reload")
        program.screenshot(os.path.join(shots, "program-settings-after-reload.png"))
        print("workspace delta program run: PASSED")
        return 0
    finally:
        if program:
            program.close()
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    try:
        sys.exit(main())
    except AssertionError as e:
        print("workspace delta: FAILED: %s" % e, file=sys.stderr)
        sys.exit(1)
