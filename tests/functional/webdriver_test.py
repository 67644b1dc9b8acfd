#!/usr/bin/env python3
"""The real program driven through WebKitWebDriver (Debian's webkit2gtk-driver).

Started with the test-only automation switch, the program lets the driver open
a session on window main; the test then clicks and types in the page through
the driver, calls the host through the page's bridge object, and takes a
screenshot. Needs a display (Xvfb). Usage: webdriver_test.py <quillora> [<screenshot.png>]
"""

import base64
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

ELEMENT = "element-6066-11e4-a52e-4f735466cecf"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Driver:
    def __init__(self, port):
        self.base = "http://127.0.0.1:%d" % port
        self.session = None

    def call(self, method, path, body=None):
        data = json.dumps(body).encode() if body is not None else None
        url = self.base + (("/session/" + self.session) if self.session else "") + path
        request = urllib.request.Request(url, data=data, method=method,
                                         headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(request, timeout=60) as response:
                return json.loads(response.read())["value"]
        except urllib.error.HTTPError as e:
            raise AssertionError("%s %s: %s" % (method, path, e.read().decode(errors="replace")))

    def script(self, body, *args):
        return self.call("POST", "/execute/sync", {"script": body, "args": list(args)})

    def find(self, css):
        return self.call("POST", "/element", {"using": "css selector", "value": css})[ELEMENT]


def check(condition, message):
    if not condition:
        raise AssertionError(message)


# What window main's page is and may do after a load: its policy (as a meta
# element, if the page came with its load, and as the header its address is
# served with), what that policy refuses, and whether its bridge reaches the
# host. Waits for the shell, so the page has come up as a user sees it.
OWN_PAGE = """
    const done = arguments[arguments.length - 1];
    (async () => {
      const refused = [];
      document.addEventListener('securitypolicyviolation', (e) => refused.push(e.effectiveDirective));
      const inline = document.createElement('script');
      inline.textContent = 'window.__wdInlineRan = true;';
      document.head.appendChild(inline);
      const foreign = document.createElement('script');
      foreign.src = 'https://foreign.invalid/x.js';
      document.head.appendChild(foreign);
      let fetched = 'answered';
      try { await fetch('https://foreign.invalid/x'); } catch (e) { fetched = 'failed'; }
      const served = await fetch(location.href);
      for (let i = 0; i < 400 && (refused.length < 3 || !document.querySelector('[data-testid="app-root"]')); i++)
        await new Promise((ok) => setTimeout(ok, 10));
      let bridge;
      try { bridge = { ok: await window.__QUILLORA_HOST__.invoke('set_window_buttons', { visible: true }) }; }
      catch (e) { bridge = { err: String(e) }; }
      const meta = document.querySelector('meta[http-equiv="Content-Security-Policy"]');
      return {
        url: location.href, title: document.title, shell: !!document.querySelector('[data-testid="app-root"]'),
        meta: meta ? meta.content : null, header: served.headers.get('content-security-policy'),
        inlineRan: window.__wdInlineRan === true, refused: refused.sort(), fetched, bridge,
      };
    })().then(done, (e) => done({ error: String(e) }));
"""


def check_own_page(driver, how, given_with_load):
    page = driver.call("POST", "/execute/async", {"script": OWN_PAGE, "args": []})
    brief = {k: v for k, v in page.items() if k not in ("meta", "header")}
    check(page.get("url") == "app://localhost/index.html" and page.get("title", "").startswith("Quillora")
          and page.get("shell"), "%s: not the program's page: %r" % (how, brief))
    check(page["header"] and "script-src 'self'" in page["header"], "%s: no policy served: %r" % (how, page))
    if given_with_load:
        check(page["meta"] == page["header"], "%s: the page's policy %r is not the served %r"
              % (how, page["meta"], page["header"]))
    else:
        check(page["meta"] is None, "%s: a served page carries a policy element" % how)
    check(not page["inlineRan"] and page["refused"] == ["connect-src", "script-src-elem", "script-src-elem"]
          and page["fetched"] == "failed", "%s: the policy let something through: %r" % (how, brief))
    check(page["bridge"] == {"ok": None}, "%s: the bridge answered %r" % (how, page["bridge"]))
    return page


def wait_for_new_document(driver, marker):
    for _ in range(600):
        try:
            if driver.script("return window[arguments[0]] === undefined && document.readyState === 'complete';",
                             marker):
                return
        except AssertionError:
            pass  # the page was between documents
        time.sleep(0.05)
    raise AssertionError("the page did not load again")


def main():
    program = sys.argv[1]
    shot_path = sys.argv[2] if len(sys.argv) > 2 else None
    root = tempfile.mkdtemp(prefix="quillora-webdriver-")
    os.mkdir(os.path.join(root, "run"), 0o700)
    env = dict(os.environ, QUILLORA_TEST_AUTOMATION="1", HOME=root,
               XDG_DATA_HOME=os.path.join(root, "data"), XDG_CONFIG_HOME=os.path.join(root, "config"),
               XDG_RUNTIME_DIR=os.path.join(root, "run"))
    env.pop("QUILLORA_TEST_HOOKS", None)
    port = free_port()
    server = subprocess.Popen(["WebKitWebDriver", "--port=%d" % port], env=env,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    driver = Driver(port)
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
        check(driver.call("GET", "/url") == "app://localhost/index.html", "the session is not on window main")

        # The first load gives the page with its text and its policy; a reload,
        # the driver's or the page's own, asks the app's scheme for the same
        # address: the same page, the same policy, the same rights.
        first = check_own_page(driver, "first load", True)
        driver.script("window.__wdBefore = 1;")
        driver.call("POST", "/refresh", {})
        wait_for_new_document(driver, "__wdBefore")
        check(check_own_page(driver, "reload", False)["header"] == first["header"], "a reload changed the policy")
        driver.script("window.__wdBefore = 1; setTimeout(() => location.reload(), 0);")
        wait_for_new_document(driver, "__wdBefore")
        check(check_own_page(driver, "the page's reload", False)["header"] == first["header"],
              "the page's reload changed the policy")

        # A field and a button of the test's own, so the test does not depend
        # on how the interface's pages look today.
        driver.script("""
            const box = document.createElement('div');
            box.style.cssText = 'position:fixed;top:40px;left:40px;z-index:2147483647;background:#fff;padding:8px';
            box.innerHTML = '<input id="wd-text" aria-label="text"><button id="wd-button">Press</button>';
            document.body.appendChild(box);
            window.__wdClicks = 0;
            document.getElementById('wd-button').addEventListener('click', () => { window.__wdClicks += 1; });
        """)
        driver.call("POST", "/element/%s/click" % driver.find("#wd-button"), {})
        field = driver.find("#wd-text")
        driver.call("POST", "/element/%s/click" % field, {})
        driver.call("POST", "/element/%s/value" % field, {"text": "Hello, 世界"})
        check(driver.script("return window.__wdClicks;") == 1, "the click did not reach the page")
        check(driver.script("return document.getElementById('wd-text').value;") == "Hello, 世界",
              "the typed text did not reach the field")

        # The page reaches the host through its bridge object.
        answer = driver.call("POST", "/execute/async", {"script": """
            const done = arguments[arguments.length - 1];
            window.__QUILLORA_HOST__.invoke('set_window_buttons', { visible: true })
              .then(v => done({ ok: v }), e => done({ err: e }));
        """, "args": []})
        check(answer == {"ok": None}, "the bridge answered %r" % (answer,))

        # The page's download links (its exports) save into the download folder as a browser does:
        # under the name the page gave, reduced to a plain file name, never over an earlier file.
        # (No XDG user-dirs file here: the folder is ~/Downloads.)
        downloads = os.path.join(root, "Downloads")
        saved = {}
        for name, text in (("export.json", "first"), ("export.json", "second"), ("../outside.txt", "third")):
            before = set(os.listdir(downloads)) if os.path.isdir(downloads) else set()
            driver.script("""
                const [name, text] = arguments;
                const link = document.createElement('a');
                link.href = URL.createObjectURL(new Blob([text], { type: 'application/json' }));
                link.download = name;
                document.body.appendChild(link);
                link.click();
                link.remove();
            """, name, text)
            for _ in range(200):
                new = (set(os.listdir(downloads)) if os.path.isdir(downloads) else set()) - before
                done = [f for f in new if not f.endswith(".wkdownload")]
                if done and open(os.path.join(downloads, done[0])).read() == text:
                    saved[text] = done[0]
                    break
                time.sleep(0.05)
            check(text in saved, "the download of %r was not saved in %s (%r)" % (name, downloads, new))
        check(saved["first"] == "export.json" and saved["second"] == "export (1).json",
              "a second download of one name did not get a name of its own: %r" % saved)
        check("/" not in saved["third"] and not os.path.exists(os.path.join(root, "outside.txt")),
              "a download named with a folder was saved outside the download folder: %r" % saved)

        png = base64.b64decode(driver.call("GET", "/screenshot"))
        check(png.startswith(b"\x89PNG\r\n\x1a\n") and len(png) > 1000, "the screenshot is not a PNG image")
        if shot_path:
            with open(shot_path, "wb") as out:
                out.write(png)

        driver.call("DELETE", "")
        driver.session = None
        print("webdriver: session opened, own page kept across reloads, clicked, typed, bridge answered, "
              "downloads saved, screenshot of %d bytes" % len(png))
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
    try:
        sys.exit(main())
    except AssertionError as e:
        print("webdriver: FAILED: %s" % e, file=sys.stderr)
        sys.exit(1)
