#!/usr/bin/env python3
"""The month-view figures in the real program (WebKitGTK), the same page as run.mjs measures in Chromium.

Run from web/ under a display: xvfb-run -a dbus-run-session -- python3 tasks/calendar/bench/webkit.py <quillora>
The program is started through WebKitWebDriver with its test-only automation switch, over an empty
data folder; the benchmark page's script is run in its main window and the figures are printed.
"""

import importlib.util
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
DRIVER = os.path.join(HERE, "..", "..", "..", "..", "tests", "functional", "webdriver_test.py")


def load_driver():
    spec = importlib.util.spec_from_file_location("webdriver_test", DRIVER)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def median(values):
    return sorted(values)[len(values) // 2]


def line(label, values):
    print("%s: median %.2f ms, min %.2f ms, max %.2f ms (%d runs)" % (label, median(values), min(values), max(values), len(values)))


def main():
    program = os.path.abspath(sys.argv[1])
    wd = load_driver()
    root = tempfile.mkdtemp(prefix="quillora-month-bench-")
    script = os.path.join(root, "month.js")
    subprocess.run(["node", os.path.join(HERE, "run.mjs"), "--bundle", script], check=True)
    os.mkdir(os.path.join(root, "run"), 0o700)
    env = dict(os.environ, QUILLORA_TEST_AUTOMATION="1", HOME=root, XDG_DATA_HOME=os.path.join(root, "data"),
               XDG_CONFIG_HOME=os.path.join(root, "config"), XDG_RUNTIME_DIR=os.path.join(root, "run"))
    port = wd.free_port()
    server = subprocess.Popen(["WebKitWebDriver", "--port=%d" % port], env=env,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    driver = wd.Driver(port)
    try:
        for _ in range(200):
            try:
                socket.create_connection(("127.0.0.1", port), timeout=1).close()
                break
            except OSError:
                time.sleep(0.05)
        opened = driver.call("POST", "/session", {"capabilities": {"alwaysMatch": {
            "webkitgtk:browserOptions": {"binary": program, "args": ["--automation"]}}}})
        driver.session = opened["sessionId"]
        time.sleep(2)
        driver.script("const host = document.createElement('div'); host.id = 'root';"
                      "host.style.cssText = 'position:fixed;inset:0;overflow:auto;z-index:999;background:#fff';"
                      "document.body.appendChild(host);")
        with open(script, encoding="utf-8") as source:
            driver.script(source.read())
        figures = driver.call("POST", "/execute/async", {"script": """
            const done = arguments[arguments.length - 1];
            window.runMonthBench().then(done, (error) => done({ error: String(error) }));
        """, "args": []})
        if "error" in figures:
            raise AssertionError(figures["error"])
        print("# month view in the real program (WebKitGTK): %d repeating tasks, %d day cells, %d chips, %d agenda rows"
              % (figures["tasks"], figures["cells"], figures["chips"], figures["agendaRows"]))
        print("first month shown after start (grid committed): %.2f ms" % figures["firstMonth"])
        print("first month shown after start (day agenda committed): %.2f ms" % figures["firstAgenda"])
        print("first month shown after start (every agenda row committed): %.2f ms" % figures["firstAgendaFull"])
        line("a month not shown before, at once", figures["newMonths"])
        line("the next month after a moment on the shown one", figures["preparedMonths"])
        line("a month shown again", figures["shownAgain"])
        line("the same month, every task object new", figures["allNewTasks"])
        driver.call("DELETE", "")
        driver.session = None
        return 0
    finally:
        if driver.session:
            try:
                driver.call("DELETE", "")
            except Exception:
                pass
        server.terminate()
        try:
            server.wait(10)
        except subprocess.TimeoutExpired:
            server.kill()
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
