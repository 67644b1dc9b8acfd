#!/usr/bin/env python3
"""A fresh program and its local server, started in either order, as the README tells a user to connect them.

The backend starts with its own cluster in a temp folder (on a free port, never
the default one) and a self-signed certificate it makes on its first start, and
prints that certificate's SHA-256 fingerprint. The program (fresh folders,
driven through WebKitWebDriver under Xvfb) is told, by its test switch, that the
server the README starts on this computer answers on that port, and is started
first:

- before its server: the Server card says no server is set up, a cloud action
  says so too, and bad addresses are refused; once the server starts, the card
  finds it on its own (the minute's look), shows the fingerprint, which must be
  the printed one, and trusts it once confirmed;
- sign-up, the confirmation the mail carries (read from the server's test
  mailbox), sign-in, a sync, a password reset with the mailed code;
- the account's picture, put on the server, shows through the program's own
  client (the cloud-file scheme) although the server was chosen during the run;
- the server starts again with a new certificate while the program runs: the
  next sync refuses it at once (the card's refused state with "Review the new
  certificate", the sidebar's sync line), and the new one is taken only after
  its review; again with another certificate, met this time by a picture;
- the server stops: the next sync says by name that it does not answer, the
  card does not say "Connected", and the server is found again on its own once
  it is back;
- a second server on another port of the same host shows the same certificate:
  a picture from it fails to load, directly and through the program's client,
  and it receives nothing, before and after the user chooses it; the first
  server's certificate has to be confirmed again when it is chosen back; the
  user, signed out by the change, is told so, and signs in again from there;
- the browser sign-in: "Continue with Google" hands the server's own sign-in
  page to the desktop's default browser (a stand-in registered as the https
  handler, which only notes the address); the test does what a person does
  there and follows its redirect back to the program, which is then signed in;
- finally the program starts again while the server shows yet another
  certificate: refused from the start until it is reviewed.

Screenshots of the card (found, confirmed, certificate changed, not answering,
signed out) in English light and Simplified Chinese dark go to the folder given.

Usage: cloud_server_program.py <quillora> <quillora-server> <screenshot folder>
"""

import base64
import fcntl
import http.server
import json
import os
import queue
import re
import shutil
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
from webdriver_test import check, free_port  # noqa: E402

FINGERPRINT_LINE = re.compile(r"certificate SHA-256 fingerprint: ([0-9A-F:]{95})")
CARD = "[data-testid=server-card]"
# A 2 x 2 picture, red.
PICTURE = base64.b64decode("iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAIAAAD91JpzAAAAEElEQVR4nGO4YGAARAwQCgAjzgTBL1P/5wAAAABJRU5ErkJggg==")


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

    def call(self, method, path, body=None, key=True, token=None, raw=None, headers=()):
        sent = {"Content-Type": "application/json"}
        if key:
            sent["apikey"] = self.anon_key
            sent["Authorization"] = "Bearer " + (token or self.anon_key)
        sent.update(headers)
        data = raw if raw is not None else json.dumps(body).encode() if body is not None else None
        request = urllib.request.Request(self.origin + path, method=method, headers=sent, data=data)
        with urllib.request.urlopen(request, timeout=30, context=self.context) as answer:
            return json.loads(answer.read() or b"null")

    def give_avatar(self, email, password):
        """Puts a picture on the server as the account's avatar, as another device of the user would."""
        session = self.call("POST", "/auth/v1/token?grant_type=password", {"email": email, "password": password})
        token, user = session["access_token"], session["user"]["id"]
        path = "avatars/%s/avatar-from-phone.png" % user
        self.call("POST", "/storage/v1/object/" + path, token=token, raw=PICTURE,
                  headers={"Content-Type": "image/png", "x-upsert": "true"})
        url = "%s/storage/v1/object/public/%s" % (self.origin, path)
        if not self.call("PATCH", "/rest/v1/profiles?id=eq." + user, {"avatar_url": url}, token=token,
                         headers={"Prefer": "return=representation"}):
            self.call("POST", "/rest/v1/profiles", {"id": user, "avatar_url": url}, token=token,
                      headers={"Prefer": "return=representation"})
        return url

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


def card_screenshots(program, shots, name, chinese=None):
    """The server card and the sidebar in English light and Simplified Chinese dark; English and light again after.

    `chinese`, when given, is a text the page must show in Simplified Chinese.
    """
    for locale, theme in (("en", "light"), ("zh-CN", "dark")):
        choose(program, locale, "document.documentElement.lang === arguments[0]", "the language did not change")
        choose(program, theme, "document.documentElement.dataset.theme === arguments[0]", "the theme did not change")
        if locale == "zh-CN" and chinese:
            program.has_text(chinese)
        program.js("document.querySelector(arguments[0]).scrollIntoView({block: 'start'});", CARD)
        time.sleep(0.5)
        program.screenshot(os.path.join(shots, "program-server-%s-%s-%s.png" % (name, locale, theme)))
    choose(program, "en", "document.documentElement.lang === arguments[0]", "the language did not change back")
    choose(program, "light", "document.documentElement.dataset.theme === arguments[0]", "the theme did not change back")


def choose(program, value, taken, message):
    """Chooses the value in its settings menu until the page shows it taken: a menu the page draws anew
    right after (the page redrawn in a new language) may lose a first choice made on the old one."""
    for _ in range(4):
        program.select(value)
        try:
            return program.wait(taken, message, 5, value)
        except AssertionError:
            pass
    program.wait(taken, message, 5, value)


def sidebar_says(program, text, timeout=30):
    program.wait("(document.querySelector('aside.workspace-sidebar')?.innerText ?? '').includes(arguments[0])",
                 "the sidebar never said %r" % text, timeout, text)


def no_server_yet(program, origin):
    """The program started before its server: nothing is set up, and bad addresses are refused."""
    program.navigate("settings")
    program.wait("document.querySelector(arguments[0]) !== null", "no server card", 30, CARD)
    program.has_text("No cloud server is set up.", timeout=60)
    program.has_text("The program looks again every minute")
    # A cloud action before a server is set up says so, and where to set it.
    program.type_into(program.field("Email"), "nobody@example.com")
    program.type_into(program.field("Password"), "whatever-it-is")
    program.click(program.element_by_text("form button[type=submit]", "Sign in"))
    program.has_text("No cloud server is set up: set one in Settings › Account › Server.")

    # Bad input: a path, and plain http to anything but the loopback addresses, are refused before anything is asked.
    program.type_into(program.field("Server address"), origin + "/api")
    program.click_text("Connect")
    program.has_text("no path, query, user name or password")
    program.type_into(program.field("Server address"), origin.replace("https:", "http:").replace("127.0.0.1", "localhost"))
    program.click_text("Connect")
    program.has_text("must begin with https://")


def found_on_its_own(program, server, shots):
    """The server started after the program: the card finds it by itself and asks for its fingerprint."""
    # The minute's look: waited for, not pressed for ("Check again" stays untouched).
    program.has_text("Found the server at %s." % server.origin, timeout=120)
    shown = shown_fingerprint(program)
    check(shown == server.fingerprint, "the program shows %s, the server printed %s" % (shown, server.fingerprint))
    card_screenshots(program, shots, "found", "已找到服务器 %s。" % server.origin)
    program.click_text("The fingerprints match: trust this certificate")
    program.has_text("Connected to %s" % server.origin, timeout=60)
    card_screenshots(program, shots, "confirmed")
    print("server: found on its own once started, connected after its fingerprint was confirmed")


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


def pictures_shown(program, prefix, timeout=60):
    """Waits until the page shows pictures whose addresses begin with the prefix, each loaded; answers how many."""
    program.wait("""(() => {
        const pictures = [...document.querySelectorAll('img')].filter(i => i.src.startsWith(arguments[0]));
        return pictures.length > 0 && pictures.every(i => i.complete && i.naturalWidth > 0);
    })()""", "no loaded picture from %s" % prefix, timeout, prefix)
    return program.js("return [...document.querySelectorAll('img')].filter(i => i.src.startsWith(arguments[0])).length;",
                      prefix)


def picture_loads(program, address):
    """Whether a picture at the address loads in the page (false when the load fails)."""
    answer = program.driver.call("POST", "/execute/async", {"script": """
        const done = arguments[arguments.length - 1];
        const picture = new Image();
        picture.onload = () => done(picture.naturalWidth > 0);
        picture.onerror = () => done(false);
        picture.src = arguments[0];
    """, "args": [address]})
    return answer is True


def pictures_through_host(program, server, url):
    """The account's picture, on a server chosen during this run, shows through the program's own client."""
    # Coming back to the page asks the server for the account's picture again.
    program.navigate("today")
    program.navigate("settings")
    scheme_address = "cloud-file://" + url[len("https://"):]
    count = pictures_shown(program, scheme_address)
    check(program.js("return [...document.querySelectorAll('img')].every(i => !i.src.startsWith(arguments[0]));",
                     server.origin), "a picture loads from the server directly")
    print("pictures: the account picture shows through the program's client (%d places), no restart" % count)


def sync_now(program):
    program.navigate("settings")
    program.click_text(("Sync now", "Retry sync"))


def change_met_by_sync(program, server, previous, shots):
    """The server came back with another certificate: the next sync refuses it at once, everywhere."""
    sync_now(program)
    program.has_text("is no longer the one you confirmed", timeout=60)
    program.element_by_text("button", "Review the new certificate")
    sidebar_says(program, "Server certificate changed")
    check(program.js("return !document.querySelector(arguments[0]).innerText.includes('Connected');", CARD),
          "the card still says it is connected")
    check(program.js("return document.body.innerText.includes('Sign out');"), "the certificate change signed the user out")
    card_screenshots(program, shots, "changed", "服务器凭证已变更")
    review_and_confirm(program, server, previous)
    print("certificate: a sync met the new one and it was refused at once, then taken after its review")


def review_and_confirm(program, server, previous):
    program.click_text("Review the new certificate")
    shown = shown_fingerprint(program)
    check(shown == server.fingerprint and shown != previous,
          "review shows %s; the server printed %s" % (shown, server.fingerprint))
    program.click_text("The fingerprints match: trust this certificate")
    program.has_text("Connected to %s" % server.origin, timeout=60)
    program.has_text("Sign out", timeout=60)
    program.wait_sync_idle()


def change_met_by_picture(program, server, previous, avatar):
    """Another certificate again, met this time by a picture the page loads: refused at once as well."""
    program.navigate("settings")
    address = "cloud-file://%s?look=%s" % (avatar[len("https://"):], os.urandom(4).hex())
    check(not picture_loads(program, address), "a picture loaded from a server whose certificate changed")
    program.has_text("is no longer the one you confirmed", timeout=60)
    sidebar_says(program, "Server certificate changed")
    review_and_confirm(program, server, previous)
    check(picture_loads(program, address), "the picture does not load once the new certificate is confirmed")
    print("certificate: a picture met the next one and it was refused at once, then taken after its review")


def server_stops(program, server, shots):
    """The server stops: the next sync names it as not answering, and the card never says Connected."""
    sync_now(program)
    program.has_text("The server at %s does not answer." % server.origin, timeout=60)
    sidebar_says(program, "Server not answering")
    check(program.js("return !document.querySelector(arguments[0]).innerText.includes('Connected');", CARD),
          "the card still says it is connected")
    check(not program.js("return document.body.innerText.includes('Could not connect. Check your network');"),
          "the page blames the network")
    card_screenshots(program, shots, "silent", "位于 %s 的服务器没有响应。" % server.origin)
    print("server: a stopped server is named as not answering")


class PictureServer:
    """An HTTPS server on another port of the same host, showing the given certificate; notes every request."""

    def __init__(self, certificate, key):
        self.requests = []
        seen = self.requests

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                seen.append(self.path)
                self.send_response(200)
                self.send_header("Content-Type", "image/png")
                self.send_header("Content-Length", str(len(PICTURE)))
                self.end_headers()
                self.wfile.write(PICTURE)

            def log_message(self, *args):
                pass

        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(certificate, key)
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.server.daemon_threads = True
        self.server.socket = context.wrap_socket(self.server.socket, server_side=True)
        self.origin = "https://127.0.0.1:%d" % self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()


def allowance_gone(program, server, data, email, password, shots):
    """Only the program's own client trusts the confirmed certificate, only for its server's exact port."""
    beside = PictureServer(os.path.join(data, "tls_cert.pem"), os.path.join(data, "tls_key.pem"))
    try:
        direct = beside.origin + "/picture.png"
        through_host = "cloud-file://" + direct[len("https://"):]
        for address in (direct, through_host):
            check(not picture_loads(program, address), "a picture loaded from %s" % address)

        # Chosen: the same certificate on another port is not the confirmed one, and asks to be confirmed.
        program.navigate("settings")
        program.type_into(program.field("Server address"), beside.origin)
        program.click_text("Connect")
        shown = shown_fingerprint(program)
        check(shown == server.fingerprint, "the second server shows %s" % shown)
        program.has_text("Choosing another server signed you out of %s." % email, timeout=30)
        program.has_text("Your data stays on this computer under this account")
        card_screenshots(program, shots, "signed-out", "更换服务器后，你已退出 %s。" % email)
        for address in (direct, through_host):
            check(not picture_loads(program, address), "a picture of the chosen, unconfirmed server loaded: %s" % address)
        check(beside.requests == [], "the second server received %r" % beside.requests)
        print("allowance: no picture reached a second server showing the confirmed certificate on another port")

        # Back to the first server: its certificate was forgotten with the change, and is confirmed again.
        program.type_into(program.field("Server address"), server.origin)
        program.click_text("Connect")
        shown = shown_fingerprint(program)
        check(shown == server.fingerprint, "the first server shows %s" % shown)
        program.click_text("The fingerprints match: trust this certificate")
        program.has_text("Connected to %s" % server.origin, timeout=60)
        program.click_text("Sign in again")
        check(program.js("return document.activeElement?.type === 'password';"), "the password field has no focus")
        program.type_into(program.field("Password"), password)
        program.click(program.element_by_text("form button[type=submit]", "Sign in"))
        program.has_text("Sign out", timeout=60)
        program.wait_sync_idle()
        check(not program.js("return document.body.innerText.includes('Choosing another server');"),
              "the sign-out notice stays after the sign-in")
        print("allowance: the first server confirmed again after the change, and the user signed in again from there")
    finally:
        beside.close()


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


def changed_at_start(program, server, previous):
    """The program starts while the server shows yet another certificate: refused from the start."""
    program.navigate("settings")
    program.has_text("is no longer the one you confirmed", timeout=60)
    sidebar_says(program, "Server certificate changed")
    # Nothing is sent to a server whose certificate changed: the stored session waits.
    check(program.js("return document.body.innerText.includes('Sign out');") is False,
          "the stored session was restored against a changed certificate")
    review_and_confirm(program, server, previous)
    print("certificate: refused at the start, then taken after its review; the session came back")


def new_certificate(data):
    for name in ("tls_cert.pem", "tls_key.pem"):
        os.remove(os.path.join(data, name))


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
    # The program looks for "the server on this computer" on this free port, not on the default one.
    origin = "https://127.0.0.1:%d" % port
    os.environ["QUILLORA_TEST_LOCAL_SERVER"] = origin
    email = "ada-%s@example.com" % os.urandom(4).hex()
    password = "staple battery horse"
    program = server = None
    ok = False
    try:
        opened = install_browser(home)
        program = Program(program_binary, home, log_path)
        no_server_yet(program, origin)
        server = Server(server_binary, data, port, server_log)
        found_on_its_own(program, server, shots)
        account(program, server, email, "correct horse battery", password)
        avatar = server.give_avatar(email, password)
        pictures_through_host(program, server, avatar)

        # The same address, another certificate, while the program runs: met by a sync, then by a picture.
        for met_by in (change_met_by_sync, change_met_by_picture):
            previous = server.fingerprint
            server.stop()
            new_certificate(data)
            server = Server(server_binary, data, port, server_log)
            check(server.fingerprint != previous, "the new start kept the old certificate")
            if met_by is change_met_by_sync:
                met_by(program, server, previous, shots)
            else:
                met_by(program, server, previous, avatar)

        server.stop()
        server_stops(program, server, shots)
        server = Server(server_binary, data, port, server_log)
        program.has_text("Found the server at %s." % server.origin, timeout=120)
        program.has_text("Connected to %s" % server.origin, timeout=60)
        print("server: found again on its own once it answered")

        allowance_gone(program, server, data, email, password, shots)
        browser_sign_in(program, server, opened, email, password, shots)
        program.close()
        program = None

        previous = server.fingerprint
        server.stop()
        new_certificate(data)
        server = Server(server_binary, data, port, server_log)
        wait_until_closed(home)
        program = Program(program_binary, home, log_path)
        changed_at_start(program, server, previous)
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
