#!/usr/bin/env python3
"""The month-view figures in the real program (WebKitGTK), the same page as run.mjs measures in Chromium.

Run from web/ under a display:
  xvfb-run -a dbus-run-session -- python3 tasks/calendar/bench/webkit.py <quillora> [--runs N] [--json]
The program is started through WebKitWebDriver with its test-only automation switch, over an empty
data folder; once its page has settled, the benchmark page's script is run in its main window. The
first month after start is measured in N programs started one after the other (a fresh page each),
the other figures in one more. `--json` prints the figures as one JSON object for run.mjs, which
prints them beside Chromium's.
"""

import argparse
import importlib.util
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
DRIVER = os.path.join(HERE, "..", "..", "..", "..", "tests", "functional", "webdriver_test.py")


def load_driver():
    spec = importlib.util.spec_from_file_location("webdriver_test", DRIVER)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def median(values):
    return sorted(values)[len(values) // 2]


def spread(values):
    return "%.1f/%.1f/%.1f" % (min(values), median(values), max(values))


def line(label, values):
    print("%s: median %.2f ms, min %.2f ms, max %.2f ms (%d runs)" % (label, median(values), min(values), max(values), len(values)))


class Program:
    """One program started through the driver, its page settled, the benchmark script loaded."""

    def __init__(self, wd, binary, script):
        self.root = tempfile.mkdtemp(prefix="quillora-month-bench-")
        os.mkdir(os.path.join(self.root, "run"), 0o700)
        env = dict(os.environ, QUILLORA_TEST_AUTOMATION="1", HOME=self.root,
                   XDG_DATA_HOME=os.path.join(self.root, "data"), XDG_CONFIG_HOME=os.path.join(self.root, "config"),
                   XDG_RUNTIME_DIR=os.path.join(self.root, "run"))
        env.pop("QUILLORA_TEST_HOOKS", None)
        port = wd.free_port()
        self.server = subprocess.Popen(["WebKitWebDriver", "--port=%d" % port], env=env,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.base = "http://127.0.0.1:%d" % port
        self.session = None
        for _ in range(200):
            try:
                socket.create_connection(("127.0.0.1", port), timeout=1).close()
                break
            except OSError:
                time.sleep(0.05)
        opened = self.call("POST", "/session", {"capabilities": {"alwaysMatch": {
            "webkitgtk:browserOptions": {"binary": binary, "args": ["--automation"]}}}})
        self.session = opened["sessionId"]
        self.call("POST", "/timeouts", {"script": 900000})
        # "After start": the program's own page has drawn its shell and had a moment to settle.
        for _ in range(600):
            if self.script("return document.querySelector('#root > *:not(.boot-frame)') !== null;"):
                break
            time.sleep(0.05)
        time.sleep(2)
        self.script("const host = document.createElement('div'); host.id = 'month-bench-root';"
                    "host.style.cssText = 'position:fixed;inset:0;overflow:auto;z-index:999;background:#fff';"
                    "document.body.appendChild(host);")
        with open(script, encoding="utf-8") as source:
            self.script(source.read())

    def call(self, method, path, body=None):
        # The whole benchmark runs in one script call: longer than the shared driver waits.
        data = json.dumps(body).encode() if body is not None else None
        url = self.base + (("/session/" + self.session) if self.session else "") + path
        request = urllib.request.Request(url, data=data, method=method, headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(request, timeout=900) as response:
                return json.loads(response.read())["value"]
        except urllib.error.HTTPError as e:
            raise AssertionError("%s %s: %s" % (method, path, e.read().decode(errors="replace")))

    def script(self, body):
        return self.call("POST", "/execute/sync", {"script": body, "args": []})

    def bench(self, first_only):
        figures = self.call("POST", "/execute/async", {"script": """
            const done = arguments[arguments.length - 1];
            window.runMonthBench(500, arguments[0], 'month-bench-root').then(done, (error) => done({ error: String(error) }));
        """, "args": [first_only]})
        if "error" in figures:
            raise AssertionError(figures["error"])
        return figures

    def close(self):
        if self.session:
            try:
                self.call("DELETE", "")
            except Exception:
                pass
            self.session = None
        self.server.terminate()
        try:
            self.server.wait(10)
        except subprocess.TimeoutExpired:
            self.server.kill()
        shutil.rmtree(self.root, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--json", action="store_true")
    args = parser.parse_args()
    binary = os.path.abspath(args.program)
    wd = load_driver()
    out = tempfile.mkdtemp(prefix="quillora-month-script-")
    try:
        script = os.path.join(out, "month.js")
        subprocess.run(["node", os.path.join(HERE, "run.mjs"), "--bundle", script], check=True)
        firsts = []
        for _ in range(args.runs):
            program = Program(wd, binary, script)
            try:
                firsts.append(program.bench(True))
            finally:
                program.close()
        program = Program(wd, binary, script)
        try:
            figures = program.bench(False)
        finally:
            program.close()
    finally:
        shutil.rmtree(out, ignore_errors=True)
    for key in ("firstMonth", "firstAgenda", "firstAgendaFull"):
        figures[key] = [first[key] for first in firsts]
    if args.json:
        print(json.dumps(figures))
        return 0
    print("# month view in the real program (WebKitGTK): %d repeating tasks, %d day cells, %d chips, %d agenda rows"
          % (figures["tasks"], figures["cells"], figures["chips"], figures["agendaRows"]))
    print("first month shown after start, min/median/max of %d programs started (ms): grid committed %s, "
          "day agenda committed %s, every agenda row committed %s"
          % (len(firsts), spread(figures["firstMonth"]), spread(figures["firstAgenda"]), spread(figures["firstAgendaFull"])))
    line("a month not shown before, at once", figures["newMonths"])
    line("the next month after a moment on the shown one", figures["preparedMonths"])
    line("a month shown again", figures["shownAgain"])
    line("the same month, every task object new", figures["allNewTasks"])
    return 0


if __name__ == "__main__":
    sys.exit(main())
