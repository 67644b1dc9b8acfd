#!/usr/bin/env python3
"""Undo of a deleted task with a 20 MB attachment, in the real program.

The program starts on fresh folders holding one task of today whose photo is a file of 20 MB (the
largest an attachment may be), stored through the page's host object. The task is deleted from its
details and the notice's Undo is pressed twice in a row, as an impatient user does. The task comes
back once, under a new id, with a byte-for-byte copy of its file; the attachment folder then holds
the deleted task's file (the trash still refers to it) and that one copy, nothing more. The copy is
made where the files are kept: no request carries the file's bytes between the page and the host
while the undo runs. How long the undo took is printed (the test does not depend on it).

Usage: attachment_undo_program.py <quillora> <screenshot folder>
"""

import os
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from assistant_account_program import Program, guest_task, guest_workspace, home_with_workspace  # noqa: E402
from webdriver_test import ELEMENT, check  # noqa: E402

SIZE = 20_971_520
TITLE = "Quarterly report"
NOTICE = "Deleted. You can undo."

# Every binary request of the page (the channel file bodies take), by command, as it leaves.
RECORD = """
window.__requests = [];
const fetch = window.fetch.bind(window);
window.fetch = (url, init) => {
  window.__requests.push(decodeURIComponent(String(url).replace(/^ipc:\\/\\/localhost\\/[^/]*\\//, '')));
  return fetch(url, init);
};
"""

# The content every byte of the stored file is checked against.
PATTERN = "(i * 7 + 3) & 255"


def workspace():
    task = guest_task("report", TITLE, "11:00")
    task["attachments"] = [{"id": "scan", "kind": "photo", "relativePath": "desktop/guest/report/scan",
                            "fileName": "scan.png", "mimeType": "image/png", "byteSize": SIZE,
                            "createdAt": task["createdAt"]}]
    return guest_workspace({"tasks": [task]})


def run_async(program, script, *args):
    return program.driver.call("POST", "/execute/async", {"script": script, "args": list(args)})


def main():
    binary = os.path.abspath(sys.argv[1])
    shots = os.path.abspath(sys.argv[2])
    os.makedirs(shots, exist_ok=True)
    home, data = home_with_workspace("quillora-attachment-undo-", workspace())
    program = Program(binary, home, os.path.join(home, "program.log"))
    try:
        saved = run_async(program, """
            const done = arguments[arguments.length - 1];
            const bytes = new Uint8Array(%d);
            for (let i = 0; i < bytes.length; i++) bytes[i] = %s;
            window.__QUILLORA_HOST__.invoke('save_attachment',
                {ownerId: 'guest', taskId: 'report', id: 'scan', mimeType: 'image/png', bytes})
              .then(v => done({ok: v}), e => done({err: String(e)}));""" % (SIZE, PATTERN))
        check(saved == {"ok": {"id": "scan", "mimeType": "image/png", "size": SIZE}}, "not stored: %r" % saved)
        folder = os.path.join(data, "attachments-v1")
        check(len(os.listdir(folder)) == 1, "the attachment folder does not hold the one file")

        program.has_text(TITLE)
        program.click(program.element_by_text("[class*=title]", TITLE))
        program.click_text("Delete task")
        program.has_text(NOTICE)
        program.screenshot(os.path.join(shots, "deleted.png"))
        check(len(os.listdir(folder)) == 1, "the delete touched the attachment folder")

        program.js(RECORD)
        undo = program.element_by_text("button", "Undo")
        # Two presses in a row; the page then shows the task again and the notice is gone.
        took = run_async(program, """
            const done = arguments[arguments.length - 1];
            const button = arguments[0];
            const start = performance.now();
            button.click();
            button.click();
            const back = () => !document.body.innerText.includes(arguments[1]) &&
                document.body.innerText.includes(arguments[2]);
            const wait = () => (back() ? done(performance.now() - start) : setTimeout(wait, 10));
            wait();""", {ELEMENT: undo}, NOTICE, TITLE)
        print("undo took %.0f ms" % took)
        requests = program.js("return window.__requests;")
        carried = [r for r in requests if r.startswith(("read_attachment", "save_attachment"))]
        check(not carried, "the undo moved the file's bytes through the page: %r" % carried)
        program.screenshot(os.path.join(shots, "undone.png"))

        tasks, document = program.tasks()
        check([t["title"] for t in tasks] == [TITLE], "the task did not come back exactly once: %r" % tasks)
        restored = tasks[0]
        check(restored["id"] != "report", "the task came back under its deleted id")
        check("report" in document["accounts"]["guest"]["deleted"], "the deleted task left the trash")
        attachment = restored["attachments"][0]
        check(attachment["relativePath"] == "desktop/guest/%s/scan" % restored["id"],
              "the restored record points elsewhere: %r" % attachment)
        content = run_async(program, """
            const done = arguments[arguments.length - 1];
            window.__QUILLORA_HOST__.invoke('read_attachment', {ownerId: 'guest', taskId: arguments[0], id: 'scan'})
              .then(v => {
                let differ = 0;
                for (let i = 0; i < v.bytes.length; i++) if (v.bytes[i] !== (%s)) differ++;
                done({size: v.bytes.length, differ, type: v.mimeType});
              }, e => done({err: String(e)}));""" % PATTERN, restored["id"])
        check(content == {"size": SIZE, "differ": 0, "type": "image/png"}, "the copy differs: %r" % content)
        # The deleted task's file (the trash's) and one copy: a second press made no copy of its own.
        check(len([n for n in os.listdir(folder) if n.endswith(".bin")]) == 2,
              "the attachment folder holds %r" % sorted(os.listdir(folder)))
        print("attachment undo: ok")
    finally:
        program.close()
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    main()
