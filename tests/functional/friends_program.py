#!/usr/bin/env python3
"""Two new users meet on the friends page of the real program, against the project's backend.

Run by friends_program.sh, which builds a program whose interface carries the
backend's publishable key and starts this script in private network and mount
namespaces where the backend's built-in host name points at 127.0.0.1 and the
test certificate authority is trusted. Two program instances run side by side,
each on an Xvfb screen and with a home folder of its own, driven through WebKitWebDriver:

  A and B sign up; A finds B by name and sends a request, B accepts, and both
  see each other after a refresh; A creates an invite code and B, already a
  friend, uses it (typed in lower case: the field upper-cases it), and the
  page reports the backend's answer;
  A sends a text and a picture; B opens the chat and sees both, the picture
  loaded by the web view;
  A shares a task due today; B accepts and finds the delegated copy on the
  today page;
  spaces tab: A creates a family space and an invite code, B joins by code,
  A adds a list item and B sees it after a refresh.

Screenshots of the friends tab, the chat and the spaces tab in light and dark
theme, English and Traditional Chinese go to the folder given last.

Usage: friends_program.py <quillora> <quillora-server> <anon-key file>
       <jwt-secret file> <certificate> <certificate key> <screenshot folder>
"""

import datetime
import os
import struct
import subprocess
import sys
import tempfile
import time
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from assistant_account_program import Program, StandIn, start_backend, stop_run  # noqa: E402
from webdriver_test import ELEMENT, check  # noqa: E402

Program.PAGES = dict(Program.PAGES, friends=("Friends", "好友"))


def png_picture(width=96, height=64):
    """A small PNG image with a colour gradient, so a loaded picture is plainly visible."""
    rows = b"".join(b"\x00" + b"".join(struct.pack("BBB", 40 + 2 * x, 120, 200 - 3 * y) for x in range(width))
                    for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b"")


class OwnScreen:
    """An Xvfb display of its own, so that each user's window is alone and fully drawn on its screen
    (a window lying under another is not repainted, and the driver's screenshot of it never comes)."""

    def __init__(self):
        read, write = os.pipe()
        self.server = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1400x1000x24",
                                        "-nolisten", "tcp"], pass_fds=(write,), stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as answer:
            number = answer.readline().strip()
        check(number.isdigit(), "Xvfb did not start")
        self.display = ":" + number

    def program(self, binary, home, log_path):
        """A program run on this display (the driver takes its environment from this process)."""
        before = os.environ.get("DISPLAY")
        os.environ["DISPLAY"] = self.display
        try:
            return Program(binary, home, log_path)
        finally:
            if before is None:
                os.environ.pop("DISPLAY", None)
            else:
                os.environ["DISPLAY"] = before

    def close(self):
        self.server.terminate()
        try:
            self.server.wait(10)
        except subprocess.TimeoutExpired:
            self.server.kill()


def shoot(program, path):
    """A screenshot taken while a faint animation runs: the driver waits for the view's next frame,
    which a still page draws only at its next poll."""
    program.js("document.body.animate([{ opacity: 1 }, { opacity: 0.999 }, { opacity: 1 }], "
               "{ duration: 3000 });")
    program.screenshot(path)


def sign_up(program, name, email, password):
    program.navigate("settings")
    program.has_text("Guest mode")
    program.click_text("Create account")
    program.type_into(program.field("Display name"), name)
    program.type_into(program.field("Email"), email)
    program.type_into(program.field("Password"), password)
    program.click(program.element_by_text("form button[type=submit]", "Create account"))
    program.has_text("Sign out", timeout=40)
    program.wait("document.body.innerText.includes('#QL-')", "no player id shown for %s" % name)
    print("%s: signed up as %s" % (name, email))


def in_page(program, selector, timeout=20):
    """The first shown element matching the selector."""
    deadline = time.time() + timeout
    while time.time() < deadline:
        found = program.js("""
            return [...document.querySelectorAll(arguments[0])].find(e => e.getClientRects().length > 0) || null;
        """, selector)
        if found:
            return found[ELEMENT]
        time.sleep(0.1)
    raise AssertionError("nothing shown matches %s" % selector)


def click_labelled(program, label, timeout=20):
    """Clicks the shown button whose accessible label (aria-label) is the given one."""
    deadline = time.time() + timeout
    while time.time() < deadline:
        found = program.js("""
            return [...document.querySelectorAll('button')]
              .find(b => b.getAttribute('aria-label') === arguments[0] && b.getClientRects().length > 0
                         && !b.disabled) || null;
        """, label)
        if found:
            program.click(found[ELEMENT])
            return
        time.sleep(0.1)
    raise AssertionError("no enabled button labelled %r" % label)


def wait_enabled_click(program, selector, text, timeout=20):
    """Clicks the button with the text once it is enabled (buttons are disabled while an action runs)."""
    deadline = time.time() + timeout
    while time.time() < deadline:
        element = program.element_by_text(selector, text, timeout)
        if not program.js("return arguments[0].disabled;", {ELEMENT: element}):
            program.click(element)
            return
        time.sleep(0.1)
    raise AssertionError("the %r button stayed disabled" % text)


def refresh_until(program, condition, message, timeout=60, *args):
    """Presses the page's Refresh until the condition holds: a user waits for a poll or refreshes."""
    deadline = time.time() + timeout
    while time.time() < deadline:
        if program.js("return Boolean(%s);" % condition, *args):
            return
        button = program.js("""
            return [...document.querySelectorAll('.friends-header-actions button')]
              .find(b => b.textContent.trim() === 'Refresh' && !b.disabled) || null;
        """)
        if button:
            program.click(button[ELEMENT])
        time.sleep(1)
    raise AssertionError(message)


def show_friends_tab(program):
    program.navigate("friends")
    program.wait("document.querySelector('.friends-page') !== null", "the friends page did not open")
    tab = program.js("return document.querySelector('.friends-tabs [role=tab]');")
    if tab:
        program.click(tab[ELEMENT])


def errors_shown(program):
    return program.js("return [...document.querySelectorAll('.cloud-error')].map(e => e.textContent).join(' | ');")


def befriend(a, b):
    show_friends_tab(a)
    a.type_into(a.field("Search names"), "Bea")
    wait_enabled_click(a, "form[role=search] button[type=submit]", "Search names")
    click_labelled(a, "Add friend · Bea")
    a.has_text("Sent")
    a.wait("document.body.innerText.includes('Sent requests')", "A's sent request is not listed: %s"
           % errors_shown(a))
    print("A: found Bea by name and sent a request")

    show_friends_tab(b)
    refresh_until(b, "document.body.innerText.includes('Awaiting your reply')", "B never saw A's request")
    row = b.js("""
        const list = [...document.querySelectorAll('section.cloud-friend-list')]
          .find(s => s.getAttribute('aria-label') === 'Awaiting your reply');
        return list ? list.innerText : '';
    """)
    check("Ada" in row, "the request does not name Ada: %r" % row)
    wait_enabled_click(b, "section[aria-label='Awaiting your reply'] button", "Accept")
    b.wait("document.querySelector('.friends-card')?.innerText.includes('Ada')", "B's friend list lacks Ada: %s"
           % errors_shown(b))
    check(not b.js("return document.body.innerText.includes('Awaiting your reply');"), "the request is still shown")
    print("B: accepted Ada's request and lists her as a friend")

    refresh_until(a, "document.querySelector('.friends-card')?.innerText.includes('Bea')", "A never saw Bea accept")
    check(not a.js("return document.body.innerText.includes('Sent requests');"), "A's sent request is still shown")
    print("A: lists Bea as a friend")


def invite_code(a, b, shots):
    """A creates an invite code; B, already a friend, uses it: the backend answers, the page reports it."""
    wait_enabled_click(a, "button", "Create my invite code")
    a.wait("/^[A-Z0-9]{4,12}$/.test(document.querySelector('.friends-invite-code')?.textContent ?? '')",
           "no invite code shown: %s" % errors_shown(a))
    code = a.js("return document.querySelector('.friends-invite-code').textContent;")
    print("A: created the invite code %s" % code)
    shoot(a, os.path.join(shots, "program-friends-invite-en-light.png"))
    b.type_into(b.field("Friend invite code"), code.lower())
    check(b.js("return arguments[0].value;", {ELEMENT: b.field("Friend invite code")}) == code,
          "the invite field did not upper-case the code")
    wait_enabled_click(b, "button", "Use invite code")
    b.wait("document.querySelector('.cloud-feedback, .cloud-error') !== null", "using the code gave no answer")
    answer = b.js("return document.querySelector('.cloud-feedback, .cloud-error').textContent;")
    print("B: used A's invite code while already friends; the page said %r" % answer)
    return code


def open_chat_with(program, name):
    click_labelled(program, "Chat · %s" % name)
    program.wait("document.querySelector('.friends-chat') !== null", "the chat did not open")


def chat(a, b, shots):
    open_chat_with(a, "Bea")
    draft = in_page(a, ".friends-chat textarea")
    a.type_into(draft, "Hello Bea, lunch on Friday?")
    wait_enabled_click(a, ".friends-chat form.cloud-compose button[type=submit]", "Send")
    a.wait("[...document.querySelectorAll('.friends-chat .cloud-bubble.is-user')]"
           ".some(b => b.textContent.includes('lunch on Friday'))", "A's message is not shown: %s" % errors_shown(a))
    check(a.js("return arguments[0].value;", {ELEMENT: draft}) == "", "the draft was not cleared")

    picture = os.path.join(tempfile.gettempdir(), "quillora-chat-picture-%d.png" % os.getpid())
    with open(picture, "wb") as out:
        out.write(png_picture())
    picker = a.js("return document.querySelector('.friends-chat input[type=file]');")
    check(picker is not None, "no picture picker in the chat")
    a.driver.call("POST", "/element/%s/value" % picker[ELEMENT], {"text": picture})
    a.wait("[...document.querySelectorAll('.friends-chat .cloud-bubble.is-user img.friends-chat-image')]"
           ".some(i => i.complete && i.naturalWidth > 0)", "A's picture did not load: %s" % errors_shown(a), 40)
    os.unlink(picture)
    print("A: sent a text and a picture; both are shown in A's chat")

    show_friends_tab(b)
    open_chat_with(b, "Ada")
    b.wait("[...document.querySelectorAll('.friends-chat .cloud-bubble.is-assistant')]"
           ".some(b => b.textContent.includes('lunch on Friday'))", "B does not see A's text: %s" % errors_shown(b))
    b.wait("[...document.querySelectorAll('.friends-chat .cloud-bubble.is-assistant img.friends-chat-image')]"
           ".some(i => i.complete && i.naturalWidth === 96)", "B does not see A's picture: %s" % errors_shown(b), 40)
    print("B: opened the chat and sees A's text and picture")
    shoot(b, os.path.join(shots, "program-friends-chat-received-en-light.png"))


def add_task_today(program, title):
    """Adds a task due today through the new-task dialog (Ctrl+N)."""
    program.navigate("today")
    program.js("document.body.dispatchEvent(new KeyboardEvent('keydown', "
               "{ key: 'n', code: 'KeyN', ctrlKey: true, bubbles: true }));")
    program.wait("document.querySelector('[role=dialog] textarea') !== null", "the new-task dialog did not open")
    program.type_into(in_page(program, "[role=dialog] textarea"), title)
    program.click_text("Time", "[role=dialog] button")
    all_day = program.js("""
        return [...document.querySelectorAll('[role=dialog] [role=checkbox], [role=dialog] input[type=checkbox]')]
          .find(b => (b.getAttribute('aria-label') || b.closest('label')?.textContent || '').trim() === 'All day')
          || null;
    """)
    check(all_day is not None, "the new-task dialog has no All day switch")
    program.click(all_day[ELEMENT])
    program.wait("document.querySelector('[role=dialog] input[type=date]') !== null", "no date field")
    program.js("""
        const field = document.querySelector('[role=dialog] input[type=date]');
        Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(field, arguments[0]);
        field.dispatchEvent(new Event('input', { bubbles: true }));
        field.dispatchEvent(new Event('change', { bubbles: true }));
    """, datetime.date.today().isoformat())
    program.click_text("Save task", "[role=dialog] button")
    program.wait("document.querySelector('[role=dialog]') === null", "the new-task dialog did not close")
    tasks, _ = program.tasks()
    check([t for t in tasks if t["title"] == title], "the task %r was not stored" % title)
    program.has_text(title)


def share_task(a, b):
    title = "Pick up the cake"
    add_task_today(a, title)
    show_friends_tab(a)
    wait_enabled_click(a, ".friends-shared button", "Invite a friend")
    choose = """
        const label = [...document.querySelectorAll('.friends-side label')]
          .find(l => l.firstChild && l.firstChild.textContent.trim() === arguments[0]);
        const select = label && label.querySelector('select');
        const option = select && [...select.options].find(o => o.textContent === arguments[1]);
        if (!option) return false;
        Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(select, option.value);
        select.dispatchEvent(new Event('change', { bubbles: true }));
        return true;
    """
    a.wait("document.querySelector('.friends-side select') !== null", "the share form did not open")
    check(a.js(choose, "Choose a task", title), "the share form does not offer %r" % title)
    check(a.js(choose, "Choose a friend", "Bea"), "the share form does not offer Bea")
    wait_enabled_click(a, ".friends-side button[type=submit]", "Send invitation")
    a.wait("[...document.querySelectorAll('.friends-shared [role=group]')].some(g => "
           "g.getAttribute('aria-label') === arguments[0] && g.innerText.includes('Waiting for reply'))",
           "A's shared task is not listed as waiting: %s" % errors_shown(a), 20, title)
    print("A: shared %r with Bea" % title)

    show_friends_tab(b)
    refresh_until(b, "[...document.querySelectorAll('.friends-shared [role=group]')]"
                  ".some(g => g.getAttribute('aria-label') === arguments[0])", "B never saw the shared task", 60, title)
    wait_enabled_click(b, ".friends-shared [role=group][aria-label='%s'] button" % title, "Accept")
    b.wait("[...document.querySelectorAll('.friends-shared [role=group]')].some(g => "
           "g.getAttribute('aria-label') === arguments[0] && g.innerText.includes('In progress'))",
           "B's shared task is not in progress: %s" % errors_shown(b), 20, title)
    tasks, _ = b.tasks()
    copies = [t for t in tasks if t["title"] == title]
    check(len(copies) == 1 and copies[0].get("assignmentId"), "B has no single delegated copy: %r" % copies)
    b.navigate("today")
    b.has_text(title)
    print("B: accepted the shared task; the delegated copy is on B's today page")
    refresh_until(a, "[...document.querySelectorAll('.friends-shared [role=group]')].some(g => "
                  "g.getAttribute('aria-label') === arguments[0] && g.innerText.includes('In progress'))",
                  "A never saw the task accepted", 60, title)
    return title


def show_spaces_tab(program):
    program.navigate("friends")
    program.wait("document.querySelectorAll('.friends-tabs [role=tab]').length === 2", "no spaces tab")
    program.click(program.js("return document.querySelectorAll('.friends-tabs [role=tab]')[1];")[ELEMENT])
    program.wait("document.querySelector('.spaces-couple-panel') !== null", "the spaces tab did not open")


def spaces(a, b):
    show_spaces_tab(a)
    a.type_into(a.field("New group name"), "Our home")
    wait_enabled_click(a, ".spaces-couple-panel button", "Create")
    a.wait("document.querySelector('.spaces-detail')?.innerText.includes('Our home')",
           "the new space is not shown: %s" % errors_shown(a))
    wait_enabled_click(a, ".spaces-detail button", "Invite Code")
    a.wait("document.querySelector('.spaces-detail .pill') !== null", "no space invite code shown: %s"
           % errors_shown(a))
    code = a.js("return document.querySelector('.spaces-detail .pill').textContent.trim();")
    print("A: created the family space 'Our home' with the code %s" % code)

    show_spaces_tab(b)
    b.type_into(b.field("Group invite code"), " %s " % code.lower())
    wait_enabled_click(b, ".spaces-couple-panel button", "Join")
    b.wait("document.querySelector('.spaces-detail')?.innerText.includes('Our home')",
           "B did not join the space: %s" % errors_shown(b), 30)
    print("B: joined 'Our home' by code")

    a.type_into(a.field("Add list item"), "Milk and eggs")
    a.wait("!document.querySelector('.spaces-detail')?.querySelectorAll('button')[0]?.disabled", "busy", 10)
    add = a.js("""
        const input = [...document.querySelectorAll('.spaces-detail input')]
          .find(i => i.getAttribute('aria-label') === 'Add list item');
        return input.closest('div').querySelector('button');
    """)
    a.click(add[ELEMENT])
    a.wait("document.querySelector('.spaces-detail')?.innerText.includes('Milk and eggs')",
           "A's list item is not shown: %s" % errors_shown(a))
    deadline = time.time() + 30
    while time.time() < deadline:
        if b.js("return document.querySelector('.spaces-detail')?.innerText.includes('Milk and eggs') ?? false;"):
            break
        b.click(in_page(b, ".spaces-couple-panel button[aria-label='Refresh']"))
        time.sleep(1)
    check(b.js("return document.querySelector('.spaces-detail')?.innerText.includes('Milk and eggs') ?? false;"),
          "B never saw A's list item")
    members = b.js("return document.querySelector('.spaces-detail h4').textContent;")
    check("(2)" in members, "the space does not count two members: %r" % members)
    print("both: see the list item 'Milk and eggs' in 'Our home' (%s)" % members)


def screenshots(program, shots):
    """The friends tab, the chat and the spaces tab in each combination of theme and language."""
    for locale, theme in (("en", "light"), ("en", "dark"), ("zh-TW", "light"), ("zh-TW", "dark")):
        program.navigate("settings")
        program.select(locale)
        program.wait("document.documentElement.lang === arguments[0]", "the language did not change", 20, locale)
        program.select(theme)
        program.wait("document.documentElement.dataset.theme === arguments[0]", "the theme did not change", 20,
                     theme)
        show_friends_tab(program)
        program.wait("document.querySelector('.friends-card .cloud-friend-row') !== null", "no friend listed")
        time.sleep(1)
        shoot(program, os.path.join(shots, "program-friends-%s-%s.png" % (locale, theme)))
        program.click(in_page(program, ".friends-card .cloud-friend-row button[aria-pressed]"))
        program.wait("document.querySelector('.friends-chat img.friends-chat-image')?.naturalWidth > 0",
                     "the chat picture did not load", 30)
        time.sleep(1)
        shoot(program, os.path.join(shots, "program-friends-chat-%s-%s.png" % (locale, theme)))
        show_spaces_tab(program)
        program.wait("document.querySelector('.spaces-detail') !== null", "no space shown")
        time.sleep(1)
        shoot(program, os.path.join(shots, "program-spaces-%s-%s.png" % (locale, theme)))
    program.navigate("settings")
    program.select("en")
    program.select("system")
    program.wait("document.documentElement.lang === 'en'", "the language did not change back")


def main():
    program_binary, server_binary, anon_file, secret_file, cert, cert_key, shots = sys.argv[1:8]
    os.makedirs(shots, exist_ok=True)
    root = tempfile.mkdtemp(prefix="quillora-friends-run-")
    log_path = os.path.join(root, "program.log")
    stand_in = StandIn()  # the backend wants an AI address; nothing here asks the AI
    with open(secret_file) as handle:
        secret = handle.read().strip()
    backend = start_backend(server_binary, root, secret, cert, cert_key, stand_in.port)
    programs = {}
    screen_b = None
    run_id = os.urandom(4).hex()
    try:
        programs["A"] = Program(program_binary, os.path.join(root, "home-a"), log_path)
        screen_b = OwnScreen()
        programs["B"] = screen_b.program(program_binary, os.path.join(root, "home-b"), log_path)
        a, b = programs["A"], programs["B"]
        sign_up(a, "Ada", "ada-%s@example.com" % run_id, "correct horse battery")
        sign_up(b, "Bea", "bea-%s@example.com" % run_id, "staple battery horse")
        befriend(a, b)
        shoot(a, os.path.join(shots, "program-friends-first-en-light.png"))
        invite_code(a, b, shots)
        chat(a, b, shots)
        share_task(a, b)
        spaces(a, b)
        shoot(b, os.path.join(shots, "program-spaces-joined-en-light.png"))
        screenshots(a, shots)
        print("friends program run: PASSED")
        return 0
    except AssertionError as failure:
        print("failure: %s" % failure)
        for name, program in programs.items():
            if not program.driver.session:
                continue
            try:
                shoot(program, os.path.join(shots, "program-failure-%s.png" % name))
                print("%s's page text at the failure:\n%s" % (name, program.js("return document.body.innerText;")[-2000:]))
                print("%s's picture loads: %r" % (name, program.js(
                    "return performance.getEntriesByType('resource').map(e => e.name)"
                    ".filter(n => n.includes('/storage/'));")))
            except (AssertionError, OSError) as e:
                print("no screenshot of %s at the failure: %s" % (name, e))
        raise
    finally:
        for program in programs.values():
            program.close()
        if screen_b:
            screen_b.close()
        stop_run(backend, stand_in, root)


if __name__ == "__main__":
    try:
        sys.exit(main())
    except AssertionError as e:
        print("friends program run: FAILED: %s" % e, file=sys.stderr)
        sys.exit(1)
