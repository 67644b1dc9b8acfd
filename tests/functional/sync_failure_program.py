#!/usr/bin/env python3
"""A sync step that fails is named in the sidebar of the real program, against the project's backend.

Run by sync_failure_program.sh (see program_run.sh for the set-up): the backend runs with its test
switch, a new user signs up in the program, then the diary table answers 500. The next sync ends in
error and the sidebar's sync line names the diary and the failure's sentence instead of a new
"Synced" time; once the fault is gone, the next sync clears it. Screenshots of the sidebar line in
English and Traditional Chinese, light and dark, go to the folder given last.

Usage: sync_failure_program.py <quillora> <quillora-server> <anon-key file>
       <jwt-secret file> <certificate> <certificate key> <screenshot folder>
"""

import json
import os
import ssl
import sys
import tempfile
import time
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from assistant_account_program import BACKEND_HOST, Program, StandIn, start_backend, stop_run  # noqa: E402
from webdriver_test import check  # noqa: E402

SYNC_LINE = "return document.querySelector('.workspace-sync-link')?.getAttribute('title') ?? '';"


def fault(method, body=None):
    request = urllib.request.Request("https://%s/test/v1/faults" % BACKEND_HOST, method=method,
                                     headers={"Content-Type": "application/json"},
                                     data=json.dumps(body).encode() if body is not None else None)
    with urllib.request.urlopen(request, timeout=30, context=ssl.create_default_context()) as answer:
        check(answer.status < 300, "the test switch refused %s" % method)


def sign_up(program, email, password):
    program.navigate("settings")
    program.click_text("Create account")
    program.type_into(program.field("Display name"), "Ada")
    program.type_into(program.field("Email"), email)
    program.type_into(program.field("Password"), password)
    program.click(program.element_by_text("form button[type=submit]", "Create account"))
    program.has_text("Sign out", timeout=40)
    program.wait_sync_idle()


def sync_now(program):
    program.navigate("settings")
    program.click_text(["Sync now", "Retry sync", "立即同步", "重新同步"])
    program.wait_sync_idle()


def wait_line(program, test, message, timeout=60):
    deadline = time.time() + timeout
    line = ""
    while time.time() < deadline:
        line = program.js(SYNC_LINE)
        if test(line):
            return line
        time.sleep(0.2)
    raise AssertionError("%s; the sync line reads %r" % (message, line))


def main():
    program_binary, server_binary, anon_file, secret_file, cert, cert_key, shots = sys.argv[1:8]
    os.makedirs(shots, exist_ok=True)
    root = tempfile.mkdtemp(prefix="quillora-sync-failure-run-")
    stand_in = StandIn()
    with open(secret_file) as handle:
        secret = handle.read().strip()
    os.environ["QUILLORA_TEST_SWITCH"] = "1"
    backend = start_backend(server_binary, root, secret, cert, cert_key, stand_in.port)
    program = None
    try:
        program = Program(program_binary, os.path.join(root, "home"), os.path.join(root, "program.log"))
        sign_up(program, "ada-%s@example.com" % os.urandom(4).hex(), "correct horse battery")
        good = wait_line(program, lambda line: "Synced" in line, "the first sync did not end well")
        print("first sync: %r" % good)

        fault("POST", {"kind": "status", "path": "/rest/v1/diary_entries", "status": 500, "times": 100000})
        sync_now(program)
        failed = wait_line(program, lambda line: "Diary:" in line, "the failing diary step is not named")
        check("The service could not complete this request" in failed, "no error sentence in %r" % failed)
        check("Synced" not in failed, "a failed sync still reads as synced: %r" % failed)
        print("failed sync: %r" % failed)
        program.navigate("today")
        program.screenshot(os.path.join(shots, "program-sync-failed-en-light.png"))
        for locale, theme in (("en", "dark"), ("zh-TW", "light"), ("zh-TW", "dark")):
            program.navigate("settings")
            program.select(locale)
            program.select(theme)
            program.wait("document.documentElement.lang === arguments[0]", "the language did not change", 20, locale)
            program.navigate("today")
            # Each setting is a synchronised change, so a cycle follows it: the shot waits for its end.
            program.wait_sync_idle()
            name = "日記：" if locale == "zh-TW" else "Diary:"
            line = wait_line(program, lambda line: name in line, "the %s line does not name the diary" % locale)
            print("failed sync (%s, %s): %r" % (locale, theme, line))
            time.sleep(1)
            program.screenshot(os.path.join(shots, "program-sync-failed-%s-%s.png" % (locale, theme)))
        program.navigate("settings")
        program.select("en")
        program.select("system")
        program.wait("document.documentElement.lang === 'en'", "the language did not change back")

        fault("DELETE")
        sync_now(program)
        healed = wait_line(program, lambda line: "Synced" in line, "the sync after the fault did not end well")
        print("healed sync: %r" % healed)
        program.navigate("today")
        program.screenshot(os.path.join(shots, "program-sync-healed-en-light.png"))
        print("sync failure program run: PASSED")
        return 0
    except AssertionError as failure:
        print("failure: %s" % failure)
        if program and program.driver.session:
            try:
                program.screenshot(os.path.join(shots, "program-failure.png"))
                print("page text at the failure:\n%s" % program.js("return document.body.innerText;")[-3000:])
            except (AssertionError, OSError) as e:
                print("no screenshot of the failure: %s" % e)
        raise
    finally:
        if program:
            program.close()
        stop_run(backend, stand_in, root)


if __name__ == "__main__":
    sys.exit(main())
