#!/usr/bin/env python3
"""The real program as a new user meets it, against the project's backend.

Run by assistant_account_program.sh, which builds a program whose interface
carries the backend's publishable key and starts this script in a private
network and mount namespace where the backend's built-in host name points at
127.0.0.1 and the test certificate authority is trusted; nothing else on the
machine sees either. Here the backend (with its own PostgreSQL cluster) serves
on port 443 and forwards AI requests to a scripted stand-in of the AI service;
the program is driven through WebKitWebDriver under Xvfb:

  account: sign up, change the display name, sign out;
  assistant: consent and permissions, a chat whose reply proposes a task, the
  card confirmed and the task seen, an edit confirmed and undone; a stale
  confirm (another device decided first) answered with the conflict text; a
  reply's tool actions confirmed and the expense, wish and memo found on their
  pages and in the account;
  persona: a name and a standing rule typed on the persona tab, read back from
  the backend as the signed-in user;
  own key: typed on the persona tab, found again after a restart, and absent
  from every file under the test's folders and from the program's output.

Screenshots of both pages in light and dark theme, English and Traditional
Chinese go to the folder given last.

Usage: assistant_account_program.py <quillora> <quillora-server> <anon-key file>
       <jwt-secret file> <certificate> <certificate key> <screenshot folder>
"""

import base64
import datetime
import http.server
import json
import os
import queue
import shutil
import socketserver
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from webdriver_test import ELEMENT, Driver, check, free_port  # noqa: E402

BACKEND_HOST = "api.quillora-cloud.example"


# --- the AI service stand-in -----------------------------------------------------------------------

class StandIn:
    """Answers the backend's chat requests from a queue the script fills; keeps what arrived."""

    def __init__(self):
        self.replies = queue.Queue()
        self.received = []
        stand_in = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_POST(self):
                body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
                stand_in.received.append({"path": self.path, "body": body.decode("utf-8", "replace")})
                try:
                    reply = stand_in.replies.get_nowait()
                    status = 200
                except queue.Empty:
                    reply, status = {"error": {"message": "nothing scripted"}}, 500
                data = json.dumps(reply).encode()
                self.send_response(status)
                self.send_header("Content-Type", "application/json")
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                self.wfile.write(data)

            def log_message(self, *args):
                pass

        self.server = socketserver.ThreadingTCPServer(("127.0.0.1", 0), Handler)
        self.server.daemon_threads = True
        self.port = self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def say(self, content, actions=(), tool_actions=()):
        """Queues one assistant reply as the chat proxy's JSON answer."""
        message = {"content": content, "actions": list(actions), "toolActions": list(tool_actions)}
        self.replies.put({"choices": [{"index": 0, "finish_reason": "stop",
                                       "message": {"role": "assistant", "content": json.dumps(message)}}]})

    def close(self):
        self.server.shutdown()


# --- the backend ------------------------------------------------------------------------------------

def stop_run(backend, stand_in, root):
    """Stops the backend and the AI stand-in and removes the run folder (kept with QUILLORA_KEEP_RUN)."""
    backend.terminate()
    try:
        backend.wait(60)
    except subprocess.TimeoutExpired:
        backend.kill()
    stand_in.close()
    if os.environ.get("QUILLORA_KEEP_RUN"):
        print("run folder kept: %s" % root)
    else:
        shutil.rmtree(root, ignore_errors=True)


def start_backend(binary, root, secret, cert, key, ai_port):
    data = os.path.join(root, "server")
    os.makedirs(data)
    # When run as root the cluster runs as the unprivileged postgres user, who must pass through.
    os.chmod(root, 0o711)
    os.chmod(data, 0o711)
    env = dict(os.environ, QUILLORA_DATA_DIR=data, QUILLORA_LISTEN_ADDRESS="127.0.0.1", QUILLORA_PORT="443",
               QUILLORA_TLS_CERT=cert, QUILLORA_TLS_KEY=key, QUILLORA_JWT_SECRET=secret,
               QUILLORA_AI_URL="http://127.0.0.1:%d/v1" % ai_port, QUILLORA_AI_KEY="stand-in-service-key",
               QUILLORA_AI_MODEL="stand-in-chat", QUILLORA_AI_VISION_MODEL="stand-in-vision")
    log = open(os.path.join(root, "server.log"), "wb")
    server = subprocess.Popen([binary], env=env, stdout=log, stderr=subprocess.STDOUT)
    context = ssl.create_default_context()
    deadline = time.time() + 120
    while time.time() < deadline:
        check(server.poll() is None, "the backend exited: see %s/server.log" % root)
        try:
            with urllib.request.urlopen("https://%s/auth/v1/health" % BACKEND_HOST, timeout=5,
                                        context=context) as answer:
                if answer.status == 200:
                    return server
        except OSError:
            time.sleep(0.2)
    raise AssertionError("the backend did not start within 120 s")


class BackendUser:
    """The signed-up user as a second device sees the backend: its own session, through the REST API."""

    def __init__(self, anon_key, email, password):
        self.anon_key = anon_key
        self.context = ssl.create_default_context()
        answer = self.call("POST", "/auth/v1/token?grant_type=password", {"email": email, "password": password})
        self.token = answer["access_token"]
        self.user_id = answer["user"]["id"]

    def call(self, method, path, body=None):
        headers = {"apikey": self.anon_key, "Content-Type": "application/json"}
        if getattr(self, "token", None):
            headers["Authorization"] = "Bearer " + self.token
        request = urllib.request.Request("https://%s%s" % (BACKEND_HOST, path), method=method, headers=headers,
                                         data=json.dumps(body).encode() if body is not None else None)
        with urllib.request.urlopen(request, timeout=30, context=self.context) as answer:
            return json.loads(answer.read() or b"null")

    def document(self, collection, key):
        """The stored value of one of the account's documents, or None."""
        rows = self.call("GET", "/rest/v1/account_sync_documents?select=payload&user_id=eq.%s&collection=eq.%s"
                         "&record_key=eq.%s" % (self.user_id, urllib.parse.quote(collection, safe=""),
                                                urllib.parse.quote(key, safe="")))
        return rows[0]["payload"] if rows else None


# --- driving the program ----------------------------------------------------------------------------

class Program:
    """One run of the program under WebKitWebDriver, on the given user folders."""

    def __init__(self, binary, home, log_path, hooks=None):
        """hooks: a folder of the host's test hooks (a window's zoom, for one), none by default."""
        self.env = dict(os.environ, QUILLORA_TEST_AUTOMATION="1", HOME=home, LANG="en_US.UTF-8",
                        LANGUAGE="en", XDG_DATA_HOME=os.path.join(home, "data"),
                        XDG_CONFIG_HOME=os.path.join(home, "config"), XDG_CACHE_HOME=os.path.join(home, "cache"),
                        XDG_RUNTIME_DIR=os.path.join(home, "run"))
        self.env.pop("QUILLORA_TEST_HOOKS", None)
        if hooks:
            self.env["QUILLORA_TEST_HOOKS"] = hooks
        os.makedirs(self.env["XDG_RUNTIME_DIR"], 0o700, exist_ok=True)
        port = free_port()
        # The driver starts the program; both write to one log the key must never appear in.
        self.log = open(log_path, "ab")
        self.server = subprocess.Popen(["WebKitWebDriver", "--port=%d" % port], env=self.env,
                                       stdout=self.log, stderr=subprocess.STDOUT)
        self.driver = Driver(port)
        for _ in range(200):
            try:
                urllib.request.urlopen("http://127.0.0.1:%d/status" % port, timeout=1).read()
                break
            except OSError:
                time.sleep(0.05)
        opened = self.driver.call("POST", "/session", {"capabilities": {"alwaysMatch": {
            "webkitgtk:browserOptions": {"binary": binary, "args": ["--automation"]}}}})
        self.driver.session = opened["sessionId"]
        try:
            self.driver.call("POST", "/window/rect", {"width": 1280, "height": 900})
        except AssertionError:
            pass  # the window keeps the size the program gives it
        # The start-up frame drawn before the interface has inert look-alike buttons; wait for the real ones.
        self.wait("document.querySelector('[data-testid=app-root] nav button') !== null",
                  "the interface did not start")

    def close(self):
        if self.driver.session:
            try:
                self.driver.call("DELETE", "")
            except (AssertionError, OSError):
                pass
            self.driver.session = None
        self.server.terminate()
        try:
            self.server.wait(15)
        except subprocess.TimeoutExpired:
            self.server.kill()
        self.log.close()

    # -- page helpers --
    def js(self, body, *args):
        return self.driver.script(body, *args)

    def invoke(self, command, args=None):
        answer = self.driver.call("POST", "/execute/async", {"script": """
            const done = arguments[arguments.length - 1];
            window.__QUILLORA_HOST__.invoke(arguments[0], arguments[1] || {})
              .then(v => done({ ok: v }), e => done({ err: String(e) }));
        """, "args": [command, args]})
        check("ok" in answer, "%s failed: %r" % (command, answer))
        return answer["ok"]

    def wait(self, condition, message, timeout=30, *args):
        deadline = time.time() + timeout
        while time.time() < deadline:
            if self.js("return Boolean(%s);" % condition, *args):
                return
            time.sleep(0.1)
        raise AssertionError(message)

    def element_by_text(self, selector, text, timeout=20, enabled=False):
        """The first shown element matching the selector whose trimmed text is the text (or one of them);
        with enabled, only one whose button or field is not disabled."""
        texts = [text] if isinstance(text, str) else list(text)
        deadline = time.time() + timeout
        while time.time() < deadline:
            found = self.js("""
                return [...document.querySelectorAll(arguments[0])]
                  .find(e => arguments[1].includes(e.textContent.trim()) && e.getClientRects().length > 0
                             && !(arguments[2] && e.closest('button, input')?.disabled)) || null;
            """, selector, texts, enabled)
            if found:
                return found[ELEMENT]
            time.sleep(0.1)
        raise AssertionError("no %s%s reading %r" % ("enabled " if enabled else "", selector, text))

    def field(self, label, timeout=20):
        """The input or text area of the label whose own text is the given one."""
        deadline = time.time() + timeout
        while time.time() < deadline:
            found = self.js("""
                const labels = [...document.querySelectorAll('label')]
                  .filter(l => l.getClientRects().length > 0);
                const label = labels.find(l => [...l.childNodes].some(n => n.textContent.trim() === arguments[0]));
                if (label) return label.querySelector('input, textarea, select');
                return [...document.querySelectorAll('input, textarea')]
                  .find(e => e.getAttribute('aria-label') === arguments[0] && e.getClientRects().length > 0) || null;
            """, label)
            if found:
                return found[ELEMENT]
            time.sleep(0.1)
        raise AssertionError("no field %r" % label)

    def click(self, element):
        self.driver.call("POST", "/element/%s/click" % element, {})

    def click_text(self, text, selector="button"):
        self.click(self.element_by_text(selector, text))

    def type_into(self, element, text):
        """Replaces the field's text as a user does: select all, delete, type."""
        self.click(element)
        self.js("arguments[0].select();", {ELEMENT: element})
        self.driver.call("POST", "/element/%s/value" % element, {"text": "\ue003" + text})

    def has_text(self, text, timeout=20):
        self.wait("document.body.innerText.includes(arguments[0])", "the page never showed %r" % text, timeout, text)

    PAGES = {"today": ("Today", "今天"), "assistant": ("ZorVi", "圓圓"), "settings": ("Settings", "設定"),
             "goals": ("Goals", "目標"), "expenses": ("Expenses", "記帳")}

    def navigate(self, page):
        self.click(self.element_by_text("nav button .workspace-nav-label", self.PAGES[page]))

    def select(self, value):
        """Chooses the value in the menu that offers it (the language and theme menus of the settings)."""
        chosen = self.js("""
            const select = [...document.querySelectorAll('select')]
              .find(s => [...s.options].some(o => o.value === arguments[0]));
            if (!select) return false;
            Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(select, arguments[0]);
            select.dispatchEvent(new Event('change', { bubbles: true }));
            return true;
        """, value)
        check(chosen, "no menu offers %r" % value)

    def wait_sync_idle(self, timeout=60):
        """Waits until the sidebar's sync line no longer says a sync is running."""
        time.sleep(0.5)
        self.wait("!/Syncing|同步中/.test(document.querySelector('aside, .workspace-sidebar')?.innerText ?? "
                  "document.body.innerText)", "the sync did not finish", timeout)

    def screenshot(self, path):
        png = None
        for attempt in range(2):
            # The driver's snapshot waits for the view's next frame, which a still page may not draw for a
            # long time: a faint animation keeps frames coming while it is taken.
            self.js("document.body.animate([{ opacity: 1 }, { opacity: 0.999 }, { opacity: 1 }], "
                    "{ duration: 3000 });")
            request = urllib.request.Request("%s/session/%s/screenshot" % (self.driver.base, self.driver.session))
            try:
                with urllib.request.urlopen(request, timeout=30) as answer:
                    png = base64.b64decode(json.loads(answer.read())["value"])
                break
            except OSError as e:
                print("NOTE: screenshot %s not taken (%s), attempt %d" % (os.path.basename(path), e, attempt + 1))
        check(png is not None, "no screenshot %s could be taken" % path)
        check(png.startswith(b"\x89PNG"), "the screenshot is not a PNG image")
        with open(path, "wb") as out:
            out.write(png)
        print("screenshot: %s" % path)

    def tasks(self):
        doc = self.invoke("read_workspace")
        return doc["accounts"][doc["owner"]]["tasks"], doc


def guest_workspace(account):
    """A signed-out user's workspace holding the given account, with the settings a fresh start writes."""
    return {"accounts": {"guest": {"chats": [], "deleted": {}, "moodEntries": [], **account}},
            "owner": "guest",
            "settings": {"aiConsent": False, "alwaysOnTop": False,
                         "assistantPermissions": {"add": False, "complete": False, "confirm": True, "delete": False,
                                                  "edit": False},
                         "cloudSyncEnabled": False, "locale": "en", "notifications": False, "theme": "light"},
            "timer": None, "version": 2}


def home_with_workspace(prefix, document):
    """A fresh user folder and its data folder, which already holds the given workspace as after earlier starts."""
    home = tempfile.mkdtemp(prefix=prefix)
    data = os.path.join(home, "data", "com.quillora.desktop")
    os.makedirs(data, 0o700)
    with open(os.path.join(data, "workspace-v2.json"), "w") as f:
        json.dump(document, f)
    return home, data


# --- the scenario -----------------------------------------------------------------------------------

def account_run(program, shots, email, password):
    program.navigate("settings")
    program.has_text("Guest mode")
    program.screenshot(os.path.join(shots, "program-account-guest-en-light.png"))
    program.click_text("Create account")
    program.type_into(program.field("Display name"), "Ada")
    program.type_into(program.field("Email"), email)
    program.type_into(program.field("Password"), password)
    program.click(program.element_by_text("form button[type=submit]", "Create account"))
    program.has_text("Sign out", timeout=40)
    # The owner is now the new account's.
    program.wait("document.body.innerText.includes('#QL-')", "no player id shown")
    name = program.field("Display name")
    program.type_into(name, "Ada Lovelace")
    program.click_text("Update name")
    program.has_text("Display name updated ✓")
    program.has_text("Ada Lovelace")
    print("account: signed up as %s and renamed to Ada Lovelace" % email)


def assistant_run(program, stand_in, shots):
    # Consent on the account card, then the two permission switches the cards need.
    def consent_stored():
        _, doc = program.tasks()
        return doc["accounts"][doc["owner"]].get("aiConsent") is True

    # The first cycle of a new account is still running after sign-up; the switch waits for it.
    program.wait_sync_idle()
    for attempt in range(3):
        consent = program.field("Allow cloud AI processing?")
        if not program.js("return arguments[0].checked;", {ELEMENT: consent}):
            program.click(consent)
        program.wait_sync_idle()
        if consent_stored():
            break
        # Reported, not hidden: a sync that finishes after the switch may write the older account back.
        print("NOTE: the AI consent was switched on during a sync and was off again after it (attempt %d)"
              % (attempt + 1))
    check(consent_stored(), "the AI consent does not stay on")
    for label in ("Allow adding tasks", "Allow editing tasks"):
        box = program.field(label)
        if not program.js("return arguments[0].checked;", {ELEMENT: box}):
            program.click(box)
    today = datetime.date.today().isoformat()

    program.navigate("assistant")
    stand_in.say("Shall I add it?", [{"type": "add", "task": {"title": "Buy flowers", "deadline": today}}])
    program.type_into(program.field("Message"), "Please add a task to buy flowers today")
    program.click_text("Send")
    program.has_text("Shall I add it?", timeout=60)
    program.click_text("Add selected tasks (1)")
    program.has_text("Changes applied. You can edit or undo in Tasks.")
    tasks, _ = program.tasks()
    added = [t for t in tasks if t["title"] == "Buy flowers"]
    check(len(added) == 1, "the confirmed task is not stored: %r" % [t["title"] for t in tasks])
    program.navigate("today")
    program.has_text("Buy flowers")
    print("assistant: chat answered, card confirmed, task shown on the today page")

    program.navigate("assistant")
    stand_in.say("Renaming it", [{"type": "edit", "taskId": added[0]["id"], "task": {"title": "Buy tulips"}}])
    program.type_into(program.field("Message"), "Call it tulips instead")
    program.click_text("Send")
    program.has_text("Renaming it", timeout=60)
    program.click_text("Confirm changes")
    program.click_text("Undo")
    program.wait("!document.body.innerText.includes('Changes applied.')", "undo did not finish")
    tasks, _ = program.tasks()
    check([t["title"] for t in tasks if t["id"] == added[0]["id"]] == ["Buy flowers"],
          "undo did not bring the title back: %r" % [t["title"] for t in tasks])
    program.navigate("today")
    program.has_text("Buy flowers")
    check(not program.js("return document.body.innerText.includes('Buy tulips');"), "the edit is still shown")
    print("assistant: edit confirmed and undone, the task is back as it was")
    program.navigate("assistant")
    program.screenshot(os.path.join(shots, "program-assistant-en-light.png"))
    return added[0]["id"]


CONFLICT = "The data changed or the request already exists. Refresh and retry."
REVIEW = "Review ZorVi’s suggested changes"


def review_button(program, region, text, timeout=60):
    """The shown, enabled button of the card with that accessible name."""
    deadline = time.time() + timeout
    while time.time() < deadline:
        found = program.js("""
            const card = [...document.querySelectorAll('section.cloud-review')]
              .find(s => s.getAttribute('aria-label') === arguments[0] && s.getClientRects().length > 0);
            // Buttons stay disabled until the reply's own save has finished.
            return card ? [...card.querySelectorAll('button')]
              .find(b => b.textContent.trim() === arguments[1] && !b.disabled) || null : null;
        """, region, text)
        if found:
            return found[ELEMENT]
        time.sleep(0.1)
    raise AssertionError("no card %r with an enabled %r button" % (region, text))


def stale_confirm_run(program, stand_in, task_id):
    """The same card confirmed twice, the second time from the view before the first: the conflict text."""
    program.navigate("assistant")
    stand_in.say("Roses, then?", [{"type": "edit", "taskId": task_id, "task": {"title": "Buy roses"}}])
    program.type_into(program.field("Message"), "Make it roses")
    program.click_text("Send")
    program.has_text("Roses, then?", timeout=60)
    confirm = review_button(program, REVIEW, "Confirm changes")
    # The button's click handler as drawn now, i.e. the card as this view shows it; a window that has not
    # redrawn yet (or a second press that arrives before the redraw) calls exactly this.
    kept = program.js("""
        const key = Object.keys(arguments[0]).find(k => k.startsWith('__reactProps$'));
        window.__staleConfirm = key ? arguments[0][key].onClick : null;
        return typeof window.__staleConfirm === 'function';
    """, {ELEMENT: confirm})
    check(kept, "the confirm button has no click handler to keep")
    program.click(confirm)
    program.has_text("Changes applied. You can edit or undo in Tasks.")
    program.wait("!document.querySelector('section.cloud-review[aria-label=\"%s\"]')" % REVIEW,
                 "the confirmed card is still offered")

    def titles():
        tasks, _ = program.tasks()
        return [t["title"] for t in tasks if t["id"] == task_id]

    check(titles() == ["Buy roses"], "the first confirm did not rename the task: %r" % titles())
    _, before = program.tasks()
    program.js("window.__staleConfirm(); delete window.__staleConfirm;")
    program.wait("[...document.querySelectorAll('[role=alert]')].some(e => e.textContent.trim() === arguments[0])",
                 "the stale confirm did not show the conflict text", 20, CONFLICT)
    _, after = program.tasks()
    account = lambda doc: doc["accounts"][doc["owner"]]
    check(account(after)["tasks"] == account(before)["tasks"] and account(after)["chats"] == account(before)["chats"],
          "the stale confirm changed the tasks or the conversation")
    print("assistant: a stale second confirm shows %r and changes nothing" % CONFLICT)


def scroll_to(program, selector):
    program.js("const e = document.querySelector(arguments[0]); if (e) e.scrollIntoView({block: 'center'});",
               selector)
    time.sleep(0.5)


def tool_actions_run(program, stand_in, shots):
    """A reply's tool actions confirmed: the expense, the wish and the memo land where their tools show them."""
    program.navigate("assistant")
    stand_in.say("Noted: the beans, the trip and the call.", tool_actions=[
        {"type": "add_expense", "payload": {"title": "Coffee beans", "amount": 12.5}},
        {"type": "add_wish", "payload": {"title": "Trip to Kyoto"}},
        {"type": "add_memo", "payload": {"title": "Call the florist"}},
    ])
    program.type_into(program.field("Message"), "Beans for 12.50, I wish for Kyoto, and a memo to call the florist")
    program.click_text("Send")
    program.has_text("Noted: the beans, the trip and the call.", timeout=60)
    tools = REVIEW + " (tools)"
    confirm = review_button(program, tools, "Confirm changes")
    lines = program.js("""
        return [...document.querySelector('section.cloud-review[aria-label="' + arguments[0] + '"]')
          .querySelectorAll('li')].map(li => li.textContent.trim());
    """, tools)
    check(lines == ["add_expense · Coffee beans", "add_wish · Trip to Kyoto", "add_memo · Call the florist"],
          "the tool card lists %r" % lines)
    scroll_to(program, 'section.cloud-review[aria-label="%s"]' % tools)
    program.screenshot(os.path.join(shots, "program-tool-actions-card-en-light.png"))
    program.click(confirm)
    program.has_text("Changes applied. You can edit or undo in Tasks.")
    check(not program.js("return document.body.innerText.includes('Could not complete the action.');"),
          "the shell reported a failed tool action")

    # The appliers load the tools' code first, so the records arrive a moment after the click.
    def landed():
        tasks, doc = program.tasks()
        account = doc["accounts"][doc["owner"]]
        ledger = account.get("expenseLedger") or {}
        entries = ledger.get("entries") if isinstance(ledger, dict) else None
        entries = list(entries.values()) if isinstance(entries, dict) else []
        expense = [e for e in entries if isinstance(e, dict) and e.get("title") == "Coffee beans"]
        wishes = (account.get("cloudPreferences") or {}).get("wishlist") or []
        memo = [t for t in tasks if t["title"] == "Call the florist"]
        return expense, wishes, memo, account

    deadline = time.time() + 20
    expense, wishes, memo, account = landed()
    while time.time() < deadline and not (expense and wishes and memo):
        time.sleep(0.2)
        expense, wishes, memo, account = landed()
    check(len(expense) == 1, "no single expense in the ledger: %r" % account.get("expenseLedger"))
    check(expense[0].get("amountMinor") == 1250 and expense[0].get("currency") == "USD"
          and expense[0].get("direction") == "expense" and expense[0].get("source") == "manual",
          "the expense is stored as %r" % expense[0])
    check(wishes and wishes[0].get("title") == "Trip to Kyoto", "the wish is not first in the list: %r" % wishes)
    check(len(memo) == 1 and ((memo[0].get("structure") or {}).get("memo") or {}).get("enabled") is True,
          "no memo task: %r" % memo)
    print("assistant: tool actions confirmed; the expense (12.50 USD), the wish and the memo task are stored")

    program.navigate("expenses")
    program.has_text("Coffee beans")
    program.has_text("12.50")
    time.sleep(0.5)
    program.screenshot(os.path.join(shots, "program-tool-actions-expense-en-light.png"))
    program.navigate("goals")
    program.click(program.element_by_text("[role=tab]", "Habits & Wishlist"))
    program.click(program.element_by_text("[role=tab]", "Wishlist (1)"))
    program.has_text("Trip to Kyoto")
    time.sleep(0.5)
    program.screenshot(os.path.join(shots, "program-tool-actions-wish-en-light.png"))
    print("assistant: the expense is shown on the expenses page and the wish on the goals page's wishlist")


def persona_run(program, user, shots):
    """A name and a standing rule typed on the persona tab reach the account's documents on the backend."""
    program.navigate("assistant")
    program.click(program.element_by_text("[role=tab]", "Persona & Outfits"))
    program.type_into(program.field("Assistant name"), "Pemby Pal")
    rule = program.field("Add standing rule")
    program.type_into(rule, "Keep replies short")
    program.driver.call("POST", "/element/%s/value" % rule, {"text": "\ue007"})
    program.wait("[...document.querySelectorAll('ul[aria-label=\"Standing rules\"] li')]"
                 ".some(li => li.textContent.includes('Keep replies short'))", "the rule is not listed")

    def stored():
        value = user.document("assistant", "v3:persona_and_memory")
        persona = value.get("persona") if isinstance(value, dict) else None
        return isinstance(persona, dict) and persona.get("callName") == "Pemby Pal" \
            and persona.get("pinnedRules") == ["Keep replies short"], value

    deadline = time.time() + 60
    ok, value = stored()
    while time.time() < deadline and not ok:
        time.sleep(0.5)
        ok, value = stored()
    check(ok, "the persona on the backend is %r" % value)
    program.screenshot(os.path.join(shots, "program-persona-edited-en-light.png"))
    program.click(program.element_by_text("[role=tab]", "ZorVi"))
    program.has_text("Pemby Pal")
    print("persona: the name and the standing rule are in the account's documents on the backend")


def enter_own_key(program, key, shots):
    program.navigate("assistant")
    program.click(program.element_by_text("[role=tab]", "Persona & Outfits"))
    field = program.field("Own DeepSeek API Key")
    program.type_into(field, key)
    def stored():
        # One protected text holds every owner's key, as a JSON object.
        text = program.invoke("read_secret_setting", {"name": "ownDeepSeekKey"})
        return key in json.loads(text).values() if isinstance(text, str) and text else False

    deadline = time.time() + 20
    while time.time() < deadline and not stored():
        time.sleep(0.2)
    check(stored(), "the key was not stored in the protected store")
    program.screenshot(os.path.join(shots, "program-persona-en-light.png"))


def themed_screenshots(program, shots):
    """Both pages in the other three combinations of theme and language."""
    for locale, theme in (("en", "dark"), ("zh-TW", "light"), ("zh-TW", "dark")):
        program.navigate("settings")
        program.select(locale)
        program.wait("document.documentElement.lang === arguments[0]", "the language did not change", 20, locale)
        program.select(theme)
        program.wait("document.documentElement.dataset.theme === arguments[0]", "the theme did not change", 20,
                     theme)
        time.sleep(1)
        program.screenshot(os.path.join(shots, "program-account-%s-%s.png" % (locale, theme)))
        program.navigate("assistant")
        time.sleep(1)
        program.screenshot(os.path.join(shots, "program-assistant-%s-%s.png" % (locale, theme)))
    # Back to English and the system theme for the rest of the run.
    program.navigate("settings")
    program.select("en")
    program.select("system")
    program.wait("document.documentElement.lang === 'en'", "the language did not change back")


def files_containing(root, needle):
    found = []
    for folder, _, names in os.walk(root):
        for name in names:
            path = os.path.join(folder, name)
            try:
                if os.path.islink(path) or not os.path.isfile(path):
                    continue
                with open(path, "rb") as handle:
                    if needle in handle.read():
                        found.append(path)
            except OSError:
                continue
    return found


def main():
    program_binary, server_binary, anon_file, secret_file, cert, cert_key, shots = sys.argv[1:8]
    os.makedirs(shots, exist_ok=True)
    root = tempfile.mkdtemp(prefix="quillora-program-run-")
    home = os.path.join(root, "home")
    log_path = os.path.join(root, "program.log")
    stand_in = StandIn()
    with open(secret_file) as handle:
        secret = handle.read().strip()
    backend = start_backend(server_binary, root, secret, cert, cert_key, stand_in.port)
    program = None
    own_key = "sk-quillora-test-%s" % os.urandom(12).hex()
    with open(anon_file) as handle:
        anon_key = handle.read().strip()
    email, password = "ada-%s@example.com" % os.urandom(4).hex(), "correct horse battery"
    try:
        program = Program(program_binary, home, log_path)
        account_run(program, shots, email, password)
        program.screenshot(os.path.join(shots, "program-account-en-light.png"))
        task_id = assistant_run(program, stand_in, shots)
        stale_confirm_run(program, stand_in, task_id)
        tool_actions_run(program, stand_in, shots)
        persona_run(program, BackendUser(anon_key, email, password), shots)
        enter_own_key(program, own_key, shots)
        themed_screenshots(program, shots)
        program.close()

        # A restart as the same user: the key comes back from the protected store.
        program = Program(program_binary, home, log_path)
        program.navigate("assistant")
        program.click(program.element_by_text("[role=tab]", "Persona & Outfits"))
        field = program.field("Own DeepSeek API Key")
        deadline = time.time() + 20
        while time.time() < deadline and program.js("return arguments[0].value;", {ELEMENT: field}) != own_key:
            time.sleep(0.2)
        check(program.js("return arguments[0].value;", {ELEMENT: field}) == own_key,
              "the own key did not survive the restart")
        print("own key: shown again after a restart")

        # Signing out ends the account run; the guest hero returns.
        program.navigate("settings")
        program.wait_sync_idle()
        program.click_text("Sign out")
        program.has_text("Guest mode")
        print("account: signed out")
        try:
            program.screenshot(os.path.join(shots, "program-account-signed-out-en-light.png"))
        except AssertionError as e:
            # Seen now and then after signing out: the page still answers scripts, the driver's snapshot does not.
            check(program.js("return document.body.innerText.includes('Guest mode');"), "the page stopped answering")
            print("NOTE: no screenshot after signing out (%s); the page still answers" % e)
        program.close()
        program = None

        leaks = files_containing(root, own_key.encode())
        check(leaks == [], "the own key is readable in: %r" % leaks)
        print("own key: in none of the files under %s (workspace, local storage, logs, backend data)" % root)
        chats = [r for r in stand_in.received if r["path"].endswith("/chat/completions")]
        check(chats and all(own_key not in r["body"] for r in chats), "the own key reached the chat proxy")
        print("assistant-account program run: PASSED")
        return 0
    except AssertionError as failure:
        print("failure: %s" % failure)
        if program and program.driver.session:
            try:
                print("open dialog: %r" % program.driver.call("GET", "/alert/text"))
            except (AssertionError, OSError):
                pass
            try:
                program.screenshot(os.path.join(shots, "program-failure.png"))
                print("page text at the failure:\n%s" % program.js("return document.body.innerText;")[-3000:])
            except (AssertionError, OSError) as e:
                print("no screenshot of the failure: %s" % e)
        print("AI requests: %r" % [(r["path"], r["body"][-300:]) for r in stand_in.received])
        raise
    finally:
        if program:
            program.close()
        stop_run(backend, stand_in, root)


if __name__ == "__main__":
    try:
        sys.exit(main())
    except AssertionError as e:
        print("assistant-account program run: FAILED: %s" % e, file=sys.stderr)
        sys.exit(1)
