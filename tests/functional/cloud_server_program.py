#!/usr/bin/env python3
"""A fresh program pointed at a freshly started local server, as the README tells a user to connect them.

The backend starts with its own cluster and a self-signed certificate it makes
on its first start, and prints that certificate's SHA-256 fingerprint. The
program (fresh folders, driven through WebKitWebDriver under Xvfb) is given the
server's address in Settings > Account > Server, shows the certificate's
fingerprint, which must be the printed one, and trusts it once confirmed. Then:
sign-up, the confirmation the mail carries (read from the server's test
mailbox), sign-in, a sync, a password reset with the mailed code. Finally the
server starts again with a new certificate on the same address: the program
refuses it with its sentence, shows the new fingerprint on review, and takes
it only after it is confirmed.

Last, the browser sign-in: "Continue with Google" hands the server's own
sign-in page to the desktop's default browser (here a stand-in registered as
the https handler, which only notes the address); the test does what a person
does there (signs in on that page) and follows its redirect back to the
program, which is then signed in.

Screenshots of the server card (fingerprint to confirm, changed certificate)
in light and dark theme, English and Traditional Chinese go to the folder given.

Usage: cloud_server_program.py <quillora> <quillora-server> <screenshot folder>
"""

import fcntl
import json
import os
import queue
import re
import shutil
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse
import urllib.request
import html.parser

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from assistant_account_program import Program as BaseProgram  # noqa: E402
from webdriver_test import check  # noqa: E402

FINGERPRINT_LINE = re.compile(r"certificate SHA-256 fingerprint: ([0-9A-F:]{95})")
CARD = "[data-testid=server-card]"


class Program(BaseProgram):
    """The base driver, whose text-found controls are found again while the window settles after a start.

    A control is only taken once it is enabled: the account panel turns its buttons off while one of its
    actions (a sync started from it, a sign-in) still runs, and a click on a disabled button does nothing.
    """

    def element_by_text(self, selector, text, timeout=30):
        return super().element_by_text(selector, text, timeout, enabled=True)

    def click_text(self, text, selector="button"):
        deadline = time.time() + 10
        while True:
            try:
                return self.click(self.element_by_text(selector, text))
            except AssertionError as e:
                if not ("not interactable" in str(e) or "stale element" in str(e)) or time.time() > deadline:
                    raise
                time.sleep(0.2)

    def navigate(self, page):
        self.click_text(self.PAGES[page], "nav button .workspace-nav-label")


def wait_until_closed(home):
    """Waits until the program that ran on these folders has let go of its single-instance lock."""
    path = os.path.join(home, "run", "com.quillora.desktop.lock")
    # A start while it still runs would hand over to it, and the driver's session would never open.
    deadline = time.time() + 120
    while os.path.exists(path):
        with open(path, "a") as handle:
            try:
                fcntl.flock(handle, fcntl.LOCK_EX | fcntl.LOCK_NB)
                fcntl.flock(handle, fcntl.LOCK_UN)
                return
            except OSError:
                check(time.time() < deadline, "the first program still runs 120 s after it was closed")
                time.sleep(0.2)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Server:
    """One start of quillora-server on `port`; its start-up lines are kept."""

    def __init__(self, binary, data, port, log_path):
        env = dict(os.environ, QUILLORA_DATA_DIR=data, QUILLORA_LISTEN_ADDRESS="127.0.0.1", QUILLORA_PORT=str(port),
                   QUILLORA_TEST_SWITCH="1", QUILLORA_EMAIL_CONFIRMATION="1")
        for name in ("QUILLORA_TLS_CERT", "QUILLORA_TLS_KEY", "QUILLORA_DATABASE_URL", "QUILLORA_JWT_SECRET"):
            env.pop(name, None)
        self.log = open(log_path, "ab")
        self.process = subprocess.Popen([binary], env=env, stdout=subprocess.PIPE, stderr=self.log)
        self.lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()
        self.origin = "https://127.0.0.1:%d" % port
        self.fingerprint = None
        while self.fingerprint is None:
            try:
                line = self.lines.get(timeout=180)
            except queue.Empty:
                raise AssertionError("the server printed no fingerprint within 180 s")
            check(line is not None, "the server exited at its start: see %s" % log_path)
            found = FINGERPRINT_LINE.search(line)
            if found:
                self.fingerprint = found.group(1)
        self.context = ssl.create_default_context(cafile=os.path.join(data, "tls_cert.pem"))
        self.anon_key = self.call("GET", "/server/v1/info", key=False)["anon_key"]

    def _read(self):
        for raw in self.process.stdout:
            line = raw.decode("utf-8", "replace")
            self.log.write(raw)
            self.log.flush()
            self.lines.put(line)
        self.lines.put(None)

    def call(self, method, path, body=None, key=True, token=None):
        headers = {"Content-Type": "application/json"}
        if key:
            headers["apikey"] = self.anon_key
            headers["Authorization"] = "Bearer " + (token or self.anon_key)
        request = urllib.request.Request(self.origin + path, method=method, headers=headers,
                                         data=json.dumps(body).encode() if body is not None else None)
        with urllib.request.urlopen(request, timeout=30, context=self.context) as answer:
            return json.loads(answer.read() or b"null")

    def mail(self, email, kind):
        """The code of the newest mail of this kind the server would have sent to the address."""
        deadline = time.time() + 30
        while time.time() < deadline:
            mails = [m for m in self.call("GET", "/test/v1/mailbox?email=" + urllib.parse.quote(email))
                     if m["kind"] == kind]
            if mails:
                return mails[-1]["code"]
            time.sleep(0.2)
        raise AssertionError("no %s mail for %s" % (kind, email))

    def stop(self):
        self.process.terminate()
        try:
            self.process.wait(60)
        except subprocess.TimeoutExpired:
            self.process.kill()
        self.log.close()


def shown_fingerprint(program):
    program.wait("document.querySelector('[data-testid=server-fingerprint]') !== null",
                 "no fingerprint shown", 60)
    return program.js("return document.querySelector('[data-testid=server-fingerprint]').textContent;")


def card_screenshots(program, shots, name):
    """The server card in light and dark theme, English and Traditional Chinese; English and light again after."""
    for locale, theme in (("en", "light"), ("en", "dark"), ("zh-TW", "light"), ("zh-TW", "dark")):
        program.select(locale)
        program.wait("document.documentElement.lang === arguments[0]", "the language did not change", 20, locale)
        program.select(theme)
        program.wait("document.documentElement.dataset.theme === arguments[0]", "the theme did not change", 20, theme)
        program.js("document.querySelector(arguments[0]).scrollIntoView({block: 'start'});", CARD)
        time.sleep(0.5)
        program.screenshot(os.path.join(shots, "program-server-%s-%s-%s.png" % (name, locale, theme)))
    program.select("en")
    program.select("light")
    program.wait("document.documentElement.lang === 'en'", "the language did not change back")


def connect(program, server, shots):
    """Types the address, checks the fingerprint shown against the printed one, and confirms it."""
    program.navigate("settings")
    program.wait("document.querySelector(arguments[0]) !== null", "no server card", 30, CARD)
    program.has_text("No cloud server is set up.", timeout=60)
    # A cloud action before a server is set up says so, and where to set it.
    program.type_into(program.field("Email"), "nobody@example.com")
    program.type_into(program.field("Password"), "whatever-it-is")
    program.click(program.element_by_text("form button[type=submit]", "Sign in"))
    program.has_text("No cloud server is set up: set one in Settings › Account › Server.")

    # Bad input first: a path is refused before anything is asked.
    program.type_into(program.field("Server address"), server.origin + "/api")
    program.click_text("Connect")
    program.has_text("no path, query, user name or password")
    program.type_into(program.field("Server address"), server.origin.replace("https:", "http:").replace("127.0.0.1", "localhost"))
    program.click_text("Connect")
    program.has_text("must begin with https://")

    program.type_into(program.field("Server address"), server.origin)
    program.click_text("Connect")
    shown = shown_fingerprint(program)
    check(shown == server.fingerprint, "the program shows %s, the server printed %s" % (shown, server.fingerprint))
    card_screenshots(program, shots, "confirm")
    program.click_text("The fingerprints match: trust this certificate")
    program.has_text("Connected to %s" % server.origin, timeout=60)
    print("server: %s connected after its fingerprint was confirmed" % server.origin)


def account(program, server, email, password, new_password):
    program.click_text("Create account")
    program.type_into(program.field("Display name"), "Ada")
    program.type_into(program.field("Email"), email)
    program.type_into(program.field("Password"), password)
    program.click(program.element_by_text("form button[type=submit]", "Create account"))
    program.has_text("Confirm your email, then return to sign in.", timeout=60)

    # What the link in the confirmation mail does.
    code = server.mail(email, "signup")
    server.call("POST", "/auth/v1/verify", {"email": email, "token": code, "type": "signup"})
    print("account: %s signed up and confirmed" % email)

    program.click_text("Sign in")
    program.type_into(program.field("Email"), email)
    program.type_into(program.field("Password"), password)
    program.click(program.element_by_text("form button[type=submit]", "Sign in"))
    program.has_text("Sign out", timeout=60)
    program.wait("document.body.innerText.includes('#QL-')", "no player id shown")
    print("account: signed in")

    # A sync cycle against the server, and what it stored there as the account's own.
    program.wait_sync_idle()
    program.click_text("Sync now")
    program.wait_sync_idle()
    program.has_text("Connected · automatic sync on", timeout=60)
    session = server.call("POST", "/auth/v1/token?grant_type=password", {"email": email, "password": password})
    rows = server.call("GET", "/rest/v1/user_preferences?select=user_id", token=session["access_token"])
    check(len(rows) == 1 and rows[0]["user_id"] == session["user"]["id"], "the sync stored nothing: %r" % rows)
    print("sync: a cycle finished and the account's preferences are on the server")

    # A password reset with the mailed code.
    program.click_text("Sign out")
    program.has_text("Forgot password", timeout=60)
    program.click_text("Forgot password")
    program.type_into(program.field("Email"), email)
    program.click(program.element_by_text("form button[type=submit]", "Forgot password"))
    program.has_text("Reset email sent.", timeout=60)
    code = server.mail(email, "recovery")
    program.type_into(program.field("Six-digit code"), code)
    program.type_into(program.field("New password (at least 8 characters)"), new_password)
    program.click(program.element_by_text("form button[type=submit]", "Update password"))
    program.has_text("Password updated.", timeout=60)
    program.has_text("Sign out", timeout=60)
    session = server.call("POST", "/auth/v1/token?grant_type=password", {"email": email, "password": new_password})
    check(session.get("access_token"), "the new password does not sign in")
    print("reset: the mailed code set a new password")


def install_browser(home):
    """Registers a stand-in browser as the desktop's https handler; answers the file it writes addresses to."""
    opened = os.path.join(home, "browser-opened.txt")
    applications = os.path.join(home, "data", "applications")
    os.makedirs(applications, exist_ok=True)
    os.makedirs(os.path.join(home, "config"), exist_ok=True)
    script = os.path.join(home, "stand-in-browser")
    with open(script, "w") as f:
        f.write('#!/bin/sh\nprintf "%%s\\n" "$1" >> "%s"\n' % opened)
    os.chmod(script, 0o755)
    with open(os.path.join(applications, "stand-in-browser.desktop"), "w") as f:
        f.write("[Desktop Entry]\nType=Application\nName=Stand-in browser\nExec=%s %%u\n"
                "MimeType=x-scheme-handler/https;x-scheme-handler/http;\n" % script)
    with open(os.path.join(home, "config", "mimeapps.list"), "w") as f:
        f.write("[Default Applications]\nx-scheme-handler/https=stand-in-browser.desktop\n"
                "x-scheme-handler/http=stand-in-browser.desktop\n")
    return opened


class FormFields(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.action = None
        self.fields = {}

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if tag == "form":
            self.action = attrs.get("action")
        elif tag == "input" and attrs.get("name"):
            self.fields[attrs["name"]] = attrs.get("value") or ""


class NoRedirect(urllib.request.HTTPRedirectHandler):
    def redirect_request(self, *args):
        return None


def browser_sign_in(program, server, opened, email, password, shots):
    program.click_text("Sign out")
    program.has_text("Continue with Google", timeout=30)
    program.click_text("Continue with Google")
    deadline = time.time() + 30
    while not (os.path.exists(opened) and open(opened).read().strip()) and time.time() < deadline:
        time.sleep(0.2)
    check(os.path.exists(opened), "no browser was asked to open anything")
    address = open(opened).read().split()[-1]
    check(address.startswith(server.origin + "/auth/v1/authorize?provider=google&"),
          "the browser was given %s" % address)
    time.sleep(0.5)
    program.screenshot(os.path.join(shots, "program-browser-sign-in-waiting.png"))

    # What the person does in the browser: the server's sign-in page, filled in and sent.
    with urllib.request.urlopen(address, timeout=30, context=server.context) as answer:
        form = FormFields()
        form.feed(answer.read().decode())
    check(form.action == "/auth/v1/authorize", "the sign-in page has no form: %r" % form.action)
    form.fields.update(email=email, password=password)
    opener = urllib.request.build_opener(NoRedirect, urllib.request.HTTPSHandler(context=server.context))
    try:
        opener.open(server.origin + form.action, data=urllib.parse.urlencode(form.fields).encode(), timeout=30)
        raise AssertionError("the sign-in page did not send the browser back to the program")
    except urllib.error.HTTPError as e:
        check(e.code == 302, "the sign-in page answered %d" % e.code)
        back = e.headers["Location"]
    check(back.startswith("http://127.0.0.1:"), "the sign-in page sent the browser to %s" % back)
    with urllib.request.urlopen(back, timeout=30):
        pass
    program.has_text("Sign out", timeout=60)
    print("browser sign-in: the server's own sign-in page signed the program in")


def changed_certificate(program, server, first_fingerprint, shots):
    program.navigate("settings")
    program.has_text("is no longer the one you confirmed", timeout=60)
    # Nothing is sent to a server whose certificate changed: a cloud action says so.
    check(program.js("return document.body.innerText.includes('Sign out');") is False,
          "the stored session was restored against a changed certificate")
    card_screenshots(program, shots, "changed")
    program.click_text("Review the new certificate")
    shown = shown_fingerprint(program)
    check(shown == server.fingerprint and shown != first_fingerprint,
          "review shows %s; the server printed %s" % (shown, server.fingerprint))
    program.click_text("The fingerprints match: trust this certificate")
    program.has_text("Connected to %s" % server.origin, timeout=60)
    # The session kept from the earlier start comes back once the server is usable again.
    program.has_text("Sign out", timeout=60)
    print("certificate: the changed one was refused, then taken after its review")


def main():
    program_binary, server_binary, shots = sys.argv[1:4]
    os.makedirs(shots, exist_ok=True)
    root = tempfile.mkdtemp(prefix="quillora-cloud-server-")
    # When run as root the cluster runs as the unprivileged postgres user, who must pass through.
    os.chmod(root, 0o711)
    data = os.path.join(root, "server")
    os.makedirs(data)
    os.chmod(data, 0o711)
    home = os.path.join(root, "home")
    log_path = os.path.join(root, "program.log")
    server_log = os.path.join(root, "server.log")
    port = free_port()
    email = "ada-%s@example.com" % os.urandom(4).hex()
    program = server = None
    ok = False
    try:
        server = Server(server_binary, data, port, server_log)
        opened = install_browser(home)
        program = Program(program_binary, home, log_path)
        connect(program, server, shots)
        account(program, server, email, "correct horse battery", "staple battery horse")
        browser_sign_in(program, server, opened, email, "staple battery horse", shots)
        program.close()
        program = None
        first = server.fingerprint
        server.stop()

        # The server starts again with another certificate on the same address.
        for name in ("tls_cert.pem", "tls_key.pem"):
            os.remove(os.path.join(data, name))
        server = Server(server_binary, data, port, server_log)
        check(server.fingerprint != first, "the new start kept the old certificate")
        wait_until_closed(home)
        program = Program(program_binary, home, log_path)
        changed_certificate(program, server, first, shots)
        ok = True
    finally:
        if program and not ok:
            # What the page showed when a step gave up, for a failure seen only on a busy machine.
            try:
                program.screenshot(os.path.join(shots, "program-failure.png"))
                print("page text at the failure:\n%s" % program.js("return document.body.innerText;")[-3000:])
            except (AssertionError, OSError) as e:
                print("no screenshot of the failure: %s" % e)
        if program:
            program.close()
        if server:
            server.stop()
        if ok and not os.environ.get("QUILLORA_KEEP_RUN"):
            shutil.rmtree(root, ignore_errors=True)
        else:
            print("run folder kept: %s" % root)
    print("cloud server program run: passed")
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except AssertionError as e:
        print("cloud server program run: FAILED: %s" % e, file=sys.stderr)
        sys.exit(1)
