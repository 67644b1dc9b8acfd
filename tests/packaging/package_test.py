#!/usr/bin/python3
"""The Debian packages as a user gets them, and the install rules behind them.

Checks what the packages CPack built hold: files, owners and permissions,
dependencies computed from the binaries, the maintainer scripts (none for the
desktop, whose caches its dependencies' triggers refresh), the copyright file
and Debian changelog, the binaries stripped and hardened with their symbols in
the -dbgsym packages, the launcher and description against the freedesktop
validators. Then it runs the program from a tree unpacked from the package
under the display and a session bus of its own with a fake tray host:

  from the launcher (the desktop entry's Exec): the window carries the icon
  (_NET_WM_ICON) and the WM_CLASS the entry's StartupWMClass names, the tray
  item carries the icon; the package's files removed while it runs, it keeps
  answering and quits from the tray;
  through WebKitWebDriver: the copy answers as package-managed to the update
  check, and start at login writes an entry that starts the unpacked program
  with --background, which a session then starts hidden in the tray.

And `cmake --install`: to a prefix this user cannot (fully) write it stops
before copying anything; to a prefix whose path holds a space and shell
characters it writes a launcher that starts the installed program.

Usage: package_test.py <folder with the built packages> <build folder>   (needs a display)
"""

import base64
import configparser
import json
import os
import re
import shlex
import shutil
import socket
import subprocess
import sys
import tempfile
import time

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "functional"))
from webdriver_test import Driver, check, free_port  # noqa: E402

SOURCE = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
APP_ID = "com.quillora.desktop"
ICON_SIZES = [16, 22, 24, 32, 48, 64, 128, 256, 512]
WATCHER = "org.kde.StatusNotifierWatcher"
MOCK = "org.freedesktop.DBus.Mock"


def run(*argv, **kw):
    return subprocess.run(list(argv), check=True, capture_output=True, text=True, **kw).stdout


def wait_for(condition, what, timeout=60):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        value = condition()
        if value:
            return value
        time.sleep(0.1)
    raise AssertionError("timed out waiting for " + what)


# --- the packages ------------------------------------------------------------------------------------

def built_packages(folder):
    """{package name: file} of the .deb and .ddeb files the build made."""
    packages = {}
    for f in os.listdir(folder):
        if f.endswith((".deb", ".ddeb")):
            packages[run("dpkg-deb", "-f", os.path.join(folder, f), "Package").strip()] = os.path.join(folder, f)
    check(sorted(packages) == ["quillora", "quillora-dbgsym", "quillora-server", "quillora-server-dbgsym"],
          "cpack made %r" % sorted(packages))
    return packages


def listing(deb):
    """{path: (mode, owner)} of the package's data, paths without the leading '.'."""
    files = {}
    for line in run("dpkg-deb", "-c", deb).splitlines():
        mode, owner, _size, _date, _time, path = line.split(None, 5)
        path = path.split(" -> ")[0]
        files[path[1:].rstrip("/") or "/"] = (mode, owner)
    return files


def package_version(build):
    """The packages' version: the first entry of the Debian changelog, for the version the build has."""
    version = run("dpkg-parsechangelog", "-l", os.path.join(SOURCE, "packaging/debian/changelog"),
                  "-S", "Version").strip()
    with open(os.path.join(build, "CMakeCache.txt")) as cache:
        project = re.search(r"^CMAKE_PROJECT_VERSION:STATIC=(.*)$", cache.read(), re.M).group(1)
    check(version.rsplit("-", 1)[0] == project,
          "packaging/debian/changelog begins with %s; the project is at %s" % (version, project))
    return version


def check_package(deb, name, version, expected_files, executables, depends, work):
    fields = {k: run("dpkg-deb", "-f", deb, k).strip() for k in ("Package", "Version", "Architecture", "Depends")}
    check(fields["Package"] == name and fields["Version"] == version and fields["Architecture"] == "amd64",
          "%s control fields: %r" % (name, fields))
    for d in depends:
        check(re.search(r"(^|, )%s( |,|$)" % re.escape(d), fields["Depends"]),
              "%s does not depend on %s: %s" % (name, d, fields["Depends"]))
    files = listing(deb)
    for path, (mode, owner) in files.items():
        check(owner == "root/root", "%s: %s is owned by %s" % (name, path, owner))
        check(path in ("/", "/usr", "/etc") or path.startswith("/usr/") or path.startswith("/etc/quillora-server"),
              "%s installs %s outside /usr" % (name, path))
        if mode.startswith("d"):
            check(mode == "drwxr-xr-x", "%s: folder %s is %s" % (name, path, mode))
        elif path in executables:
            check(mode == "-rwxr-xr-x", "%s: %s is %s, not an executable" % (name, path, mode))
        else:
            check(mode == "-rw-r--r--", "%s: %s is %s" % (name, path, mode))
    plain = {p for p, (m, _) in files.items() if not m.startswith("d")}
    check(plain == set(expected_files), "%s holds %s; expected %s" % (
        name, sorted(plain ^ set(expected_files)), "the listed files"))
    control = tempfile.mkdtemp(prefix="control-", dir=work)
    run("dpkg-deb", "-e", deb, control)
    for script in ("preinst", "postinst", "prerm", "postrm"):
        path = os.path.join(control, script)
        if os.path.exists(path):
            check(os.stat(path).st_mode & 0o777 == 0o755, "%s: %s is not 0755" % (name, script))
            run("sh", "-n", path)
    return control


def build_id(binary):
    notes = run("readelf", "-n", binary)
    return re.search(r"Build ID: ([0-9a-f]+)", notes).group(1)


def check_binary(package, dbgsym, binary, work):
    """Stripped, hardened as dpkg-buildflags asks, its symbols in the -dbgsym package under its build ID."""
    root = os.path.join(work, os.path.basename(package) + "-root")
    run("dpkg-deb", "-x", package, root)
    path = root + binary
    sections = run("readelf", "-S", "-W", path)
    check(".symtab" not in sections and ".debug_info" not in sections, "%s is not stripped" % binary)
    dynamic = run("readelf", "-d", "-W", path)
    check(re.search(r"\(FLAGS\).*\bBIND_NOW\b", dynamic) and "GNU_RELRO" in run("readelf", "-l", "-W", path),
          "%s is not linked with -z relro -z now" % binary)
    symbols = run("readelf", "--dyn-syms", "-W", path)
    check("__stack_chk_fail" in symbols and re.search(r"__\w+_chk\b", symbols.replace("__stack_chk_fail", "")),
          "%s has no stack protector or checked C library calls" % binary)
    ident = build_id(path)
    debug = "/usr/lib/debug/.build-id/%s/%s.debug" % (ident[:2], ident[2:])
    check(debug in listing(dbgsym), "%s does not hold %s, the symbols of %s" % (os.path.basename(dbgsym), debug, binary))
    symbols_root = os.path.join(work, os.path.basename(dbgsym) + "-root")
    run("dpkg-deb", "-x", dbgsym, symbols_root)
    check(".debug_info" in run("readelf", "-S", "-W", symbols_root + debug) and build_id(symbols_root + debug) == ident,
          "%s holds no debugging information for %s" % (debug, binary))


def dep5(text):
    """The paragraphs of a machine-readable copyright file, as {field: value} (continuation lines joined)."""
    paragraphs = []
    for block in text.strip().split("\n\n"):
        fields, name = {}, None
        for line in block.split("\n"):
            if line.startswith((" ", "\t")):
                check(name, "a continuation line opens a paragraph: %r" % line)
                fields[name] += "\n" + line[1:]
            else:
                name, _, value = line.partition(":")
                check(name and name not in fields, "a bad or repeated field %r" % line)
                fields[name] = value.strip()
        paragraphs.append(fields)
    return paragraphs


def check_doc(package, name, work, bundled):
    """The copyright file names the project's licence and those of what the package carries, each with its
    text; the Debian changelog is the source's."""
    root = os.path.join(work, name + "-doc")
    run("dpkg-deb", "-x", package, root)
    doc = os.path.join(root, "usr/share/doc", name)
    header, *paragraphs = dep5(open(os.path.join(doc, "copyright"), encoding="utf-8").read())
    check(header.get("Format") == "https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/",
          "%s's copyright is not machine-readable: %r" % (name, header))
    files = {p["Files"]: p for p in paragraphs if "Files" in p}
    texts = {p["License"].split("\n")[0]: p["License"] for p in paragraphs if "Files" not in p}
    check(files.get("*", {}).get("License") == "proprietary", "%s's copyright names the project's licence as %r"
          % (name, files.get("*")))
    for pattern, paragraph in files.items():
        check(paragraph.get("Copyright"), "%s's copyright: %s names no copyright holder" % (name, pattern))
        for licence in paragraph["License"].split(" and "):
            check("\n" in texts.get(licence, ""), "%s's copyright: %s has no text" % (name, licence))
    for dependency in bundled:
        check("web/node_modules/%s/*" % dependency in files, "%s's copyright leaves out %s" % (name, dependency))
    changelog = subprocess.run(["gzip", "-dc", os.path.join(doc, "changelog.Debian.gz")], check=True,
                               capture_output=True).stdout
    check(changelog == open(os.path.join(SOURCE, "packaging/debian/changelog"), "rb").read(),
          "%s's changelog.Debian.gz is not packaging/debian/changelog" % name)


def check_packages(packages, build, work):
    version = package_version(build)
    icons = ["/usr/share/icons/hicolor/%dx%d/apps/%s.png" % (n, n, APP_ID) for n in ICON_SIZES]
    icons.append("/usr/share/icons/hicolor/scalable/apps/%s.svg" % APP_ID)
    docs = ["/usr/share/doc/%s/copyright", "/usr/share/doc/%s/changelog.Debian.gz", "/usr/share/lintian/overrides/%s"]
    app_files = ["/usr/bin/quillora", "/usr/share/applications/%s.desktop" % APP_ID,
                 "/usr/share/metainfo/%s.metainfo.xml" % APP_ID, "/usr/share/quillora/package-managed",
                 "/usr/share/man/man1/quillora.1.gz"] + icons + [d % "quillora" for d in docs]
    control = check_package(packages["quillora"], "quillora", version, app_files, {"/usr/bin/quillora"},
                            ["libc6", "libgtk-3-0", "libwebkit2gtk-4.1-0", "libsodium23", "libcurl4",
                             "libssl3", "libpocketsphinx3", "libsphinxbase3", "libpulse0"], work)
    # The icon and launcher caches are refreshed by the triggers of the packages that own them.
    check(not [f for f in os.listdir(control) if f in ("preinst", "postinst", "prerm", "postrm")],
          "quillora has maintainer scripts: %r" % os.listdir(control))
    with open(os.path.join(SOURCE, "web/package.json")) as f:
        bundled = json.load(f)["dependencies"]
    check_doc(packages["quillora"], "quillora", work, bundled)

    schema = sorted(f for f in os.listdir(os.path.join(SOURCE, "backend", "schema")) if f.endswith(".sql"))
    server = "/usr/libexec/quillora-server/quillora-server"
    server_files = [server, "/usr/lib/systemd/system/quillora-server.service",
                    "/usr/lib/sysusers.d/quillora-server.conf", "/usr/share/doc/quillora-server/README.md",
                    "/usr/share/man/man8/quillora-server.8.gz", "/etc/quillora-server/settings.json"] + [
        "/usr/libexec/quillora-server/schema/" + f for f in schema] + [d % "quillora-server" for d in docs]
    control = check_package(packages["quillora-server"], "quillora-server", version, server_files, {server},
                            ["libc6", "libpq5", "postgresql-15"], work)
    with open(os.path.join(control, "conffiles")) as f:
        check(f.read().split() == ["/etc/quillora-server/settings.json"], "quillora-server's conffiles are wrong")
    check_doc(packages["quillora-server"], "quillora-server", work, [])

    check_binary(packages["quillora"], packages["quillora-dbgsym"], "/usr/bin/quillora", work)
    check_binary(packages["quillora-server"], packages["quillora-server-dbgsym"], server, work)


def unpack(deb, root):
    run("dpkg-deb", "-x", deb, root)
    return root


def desktop_entry(path):
    parser = configparser.RawConfigParser(interpolation=None)
    parser.optionxform = str
    parser.read(path, encoding="utf-8")
    return parser["Desktop Entry"]


# --- the session: a fake tray host, windows ---------------------------------------------------------

class Session:
    def __init__(self):
        self.bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        self.watcher = subprocess.Popen(["/usr/bin/python3", "-m", "dbusmock", WATCHER, "/StatusNotifierWatcher",
                                         WATCHER], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for(lambda: self.has_owner(WATCHER), "the fake tray host")
        self.call(WATCHER, "/StatusNotifierWatcher", MOCK, "AddMethod",
                  GLib.Variant("(sssss)", ("", "RegisterStatusNotifierItem", "s", "", "")))

    def close(self):
        self.watcher.terminate()
        self.watcher.wait(10)

    def call(self, dest, path, interface, method, args=None, reply=None):
        return self.bus.call_sync(dest, path, interface, method, args,
                                  GLib.VariantType(reply) if reply else None, Gio.DBusCallFlags.NONE, 10000, None)

    def has_owner(self, name):
        return self.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                         GLib.Variant("(s)", (name,)), "(b)").unpack()[0]

    def registered(self):
        calls = self.call(WATCHER, "/StatusNotifierWatcher", MOCK, "GetMethodCalls",
                          GLib.Variant("(s)", ("RegisterStatusNotifierItem",)), "(a(tav))").unpack()[0]
        return [args[0] for _, args in calls]

    def clear(self):
        self.call(WATCHER, "/StatusNotifierWatcher", MOCK, "ClearCalls")

    def tray_item(self):
        return wait_for(lambda: [i for i in self.registered() if self.has_owner(i)], "the tray item")[-1]

    def item_property(self, item, name):
        return self.call(item, "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
                         GLib.Variant("(ss)", ("org.kde.StatusNotifierItem", name)), "(v)").unpack()[0]

    def choose_quit(self, item):
        menu = self.item_property(item, "Menu")
        layout = self.call(item, menu, "com.canonical.dbusmenu", "GetLayout",
                           GLib.Variant("(iias)", (0, -1, [])), "(u(ia{sv}av))").unpack()[1]
        quit_id = [child[0] for child in layout[2] if "Quit" in child[1].get("label", "")]
        check(quit_id, "the tray menu has no Quit item: %r" % (layout,))
        self.call(item, menu, "com.canonical.dbusmenu", "Event",
                  GLib.Variant("(isvu)", (quit_id[0], "clicked", GLib.Variant("i", 0), 0)))


def check_tray_icon(session, item):
    pixmaps = session.item_property(item, "IconPixmap")
    sizes = sorted(w for w, h, _ in pixmaps)
    check({16, 22, 24, 32, 48, 64} <= set(sizes), "the tray icon has the sizes %r" % sizes)
    for w, h, data in pixmaps:
        check(w == h and len(data) == w * h * 4, "a tray pixmap of %dx%d holds %d bytes" % (w, h, len(data)))
        centre = (h // 2 * w + w // 2) * 4
        check(data[centre] == 255, "the tray icon's centre is not opaque at %d px" % w)


def windows_of(pid, visible_only=True):
    argv = ["xdotool", "search"] + (["--onlyvisible"] if visible_only else []) + ["--pid", str(pid)]
    result = subprocess.run(argv, capture_output=True, text=True)
    return result.stdout.split()


def main_window(pid):
    def find():
        for w in windows_of(pid):
            if run("xdotool", "getwindowname", w).strip() == "Quillora":
                return w
        return None
    return wait_for(find, "window main")


def check_window(window, entry):
    wm_class = run("xprop", "-id", window, "WM_CLASS").strip()
    names = re.findall(r'"([^"]*)"', wm_class)
    check(len(names) == 2 and names[1] == entry["StartupWMClass"],
          "WM_CLASS %r does not match StartupWMClass %r" % (names, entry["StartupWMClass"]))
    # xprop draws each size of the icon after a line "Icon (<w> x <h>):".
    icon = run("xprop", "-len", "2000000", "-id", window, "_NET_WM_ICON")
    sizes = {int(w) for w, h in re.findall(r"Icon \((\d+) x (\d+)\)", icon) if w == h}
    check({16, 32, 48, 64, 128, 256} <= sizes, "window main's icon has the sizes %r: %r" % (sizes, icon[:200]))


def program_env(home):
    os.makedirs(os.path.join(home, "run"), 0o700, exist_ok=True)
    env = dict(os.environ, HOME=home, XDG_DATA_HOME=os.path.join(home, "data"),
               XDG_CONFIG_HOME=os.path.join(home, "config"), XDG_CACHE_HOME=os.path.join(home, "cache"),
               XDG_RUNTIME_DIR=os.path.join(home, "run"), GDK_BACKEND="x11", WEBKIT_DISABLE_DMABUF_RENDERER="1")
    for name in ("QUILLORA_TEST_HOOKS", "QUILLORA_TEST_AUTOMATION"):
        env.pop(name, None)
    return env


def wait_exit(process, what):
    try:
        return process.wait(30)
    except subprocess.TimeoutExpired:
        process.kill()
        raise AssertionError(what + " did not end")


def launcher_run(session, root, home):
    """Starts the program by its launcher's Exec, checks window and tray, removes the package's files."""
    entry = desktop_entry(os.path.join(root, "usr/share/applications/%s.desktop" % APP_ID))
    check(entry["Exec"] == "/usr/bin/quillora" and entry["TryExec"] == "/usr/bin/quillora"
          and entry["Icon"] == APP_ID, "the launcher reads %r" % dict(entry))
    argv = shlex.split(entry["Exec"])
    argv[0] = root + argv[0]  # the unpacked tree stands where the package installs
    session.clear()
    program = subprocess.Popen(argv, env=program_env(home), stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                               text=True)
    try:
        check_window(main_window(program.pid), entry)
        item = session.tray_item()
        check_tray_icon(session, item)
        # The package removed while the program runs: it keeps working and quits as usual.
        shutil.rmtree(os.path.join(root, "usr"))
        check(session.item_property(item, "Id") == "quillora-tray", "the tray item stopped answering")
        check(main_window(program.pid), "window main went away")
        session.choose_quit(item)
        code = wait_exit(program, "the program, quit from its tray after its files were removed,")
        check(code == 0, "the program ended with %d: %s" % (code, program.stderr.read()[-2000:]))
    finally:
        if program.poll() is None:
            program.kill()


def driven_run(session, root, home, shots):
    """Through WebKitWebDriver: package-managed to the update check; start at login from the unpacked tree."""
    program = os.path.join(root, "usr/bin/quillora")
    env = program_env(home)
    env["QUILLORA_TEST_AUTOMATION"] = "1"
    port = free_port()
    server = subprocess.Popen(["WebKitWebDriver", "--port=%d" % port], env=env,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    driver = Driver(port)
    try:
        wait_for(lambda: socket.socket().connect_ex(("127.0.0.1", port)) == 0, "the driver")
        opened = driver.call("POST", "/session", {"capabilities": {"alwaysMatch": {
            "webkitgtk:browserOptions": {"binary": program, "args": ["--automation"]}}}})
        driver.session = opened["sessionId"]

        def invoke(command, args=None):
            return driver.call("POST", "/execute/async", {"script": """
                const done = arguments[arguments.length - 1];
                window.__QUILLORA_HOST__.invoke(arguments[0], arguments[1] || {})
                  .then(v => done({ ok: v }), e => done({ err: e }));
            """, "args": [command, args]})

        check(invoke("ota_available") == {"ok": False}, "the package's copy offers in-app updates")
        check(invoke("ota_check") == {"ok": None}, "the package's copy checks for in-app updates")
        check(invoke("set_autostart", {"enabled": True}) == {"ok": None}, "start at login could not be switched on")
        check(invoke("get_autostart") == {"ok": True}, "start at login reads as off")
        if shots:
            wait_for(lambda: driver.script("return document.readyState === 'complete' && "
                                           "document.body.children.length > 0;"), "the page")
            with open(os.path.join(shots, "package-main.png"), "wb") as out:
                out.write(base64.b64decode(driver.call("GET", "/screenshot")))
        driver.call("DELETE", "")
        driver.session = None
    finally:
        if driver.session:
            try:
                driver.call("DELETE", "")
            except Exception:
                pass
        server.terminate()
        server.wait(10)

    entry_path = os.path.join(home, "config", "autostart", "Quillora.desktop")
    entry = desktop_entry(entry_path)
    check(shlex.split(entry["Exec"]) == [program, "--background"] and entry["TryExec"] == program,
          "the start-at-login entry reads %r" % dict(entry))
    # The session starts it at login: hidden in the tray, with its icon there.
    wait_for(lambda: not subprocess.run(["pgrep", "-f", "^" + re.escape(program)]).returncode == 0,
             "the driven program to end", 30)
    session.clear()
    info = Gio.DesktopAppInfo.new_from_filename(entry_path)
    check(info is not None, "a session would skip the start-at-login entry")
    context = Gio.AppLaunchContext()
    for name, value in program_env(home).items():
        context.setenv(name, value)
    check(info.launch([], context), "the start-at-login entry could not be started")
    item = session.tray_item()
    check_tray_icon(session, item)
    pid = int(run("pgrep", "-n", "-f", "^" + re.escape(program)).split()[0])
    check(not [w for w in windows_of(pid) if run("xdotool", "getwindowname", w).strip() == "Quillora"],
          "a start at login shows window main")
    session.choose_quit(item)
    wait_for(lambda: not os.path.exists("/proc/%d" % pid), "the program started at login to quit", 30)


# --- cmake --install ------------------------------------------------------------------------------------

def refused_install(build, work):
    """A prefix (or one of its folders) this user may not write: a clear error, nothing copied."""
    cases = [("the prefix", ""), ("its share folder", "share")]
    for what, locked in cases:
        prefix = os.path.join(work, "prefix-" + (locked or "root"))
        os.makedirs(os.path.join(prefix, locked), exist_ok=True)
        target = os.path.join(prefix, locked)
        install = ["cmake", "--install", build, "--prefix", prefix]
        if os.geteuid() != 0:
            os.chmod(target, 0o555)
            argv = install
        elif subprocess.run(["unshare", "-m", "true"], capture_output=True).returncode == 0:
            # Root writes anywhere but to a read-only mount.
            argv = ["unshare", "-m", "sh", "-c", 'mount --bind -o ro "$1" "$1" && shift && exec "$@"', "sh",
                    target] + install
        else:
            # Without mount namespaces: another user, for whom the folder is read-only.
            os.chmod(target, 0o555)
            argv = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"] + install
        result = subprocess.run(argv, capture_output=True, text=True)
        os.chmod(target, 0o755)
        check(result.returncode != 0, "installing with %s read-only succeeded" % what)
        said = " ".join(result.stderr.split())  # CMake wraps its messages
        check("Cannot install Quillora to %s" % prefix in said and "Nothing was installed" in said,
              "installing with %s read-only said: %s" % (what, result.stderr[-1500:]))
        left = [os.path.join(d, f) for d, _, fs in os.walk(prefix) for f in fs] + [
            d for d, ds, fs in os.walk(prefix) if d not in (prefix, target)]
        check(not left, "installing with %s read-only left %r" % (what, left))


def spaced_install(build, work):
    """A prefix with a space, quotes and a dollar sign: the launcher's Exec names the installed program."""
    prefix = os.path.join(work, 'my "apps" $HOME')
    run("cmake", "--install", build, "--component", "app", "--prefix", prefix)
    program = os.path.join(prefix, "bin", "quillora")
    path = os.path.join(prefix, "share", "applications", APP_ID + ".desktop")
    report = subprocess.run(["desktop-file-validate", path], capture_output=True, text=True)
    check(report.returncode == 0 and not report.stdout.strip(), "the launcher is invalid: %s" % report.stdout)
    # GLib reads it as a desktop does: it refuses an entry whose program it cannot find.
    info = Gio.DesktopAppInfo.new_from_filename(path)
    check(info is not None, "the desktop does not find the program of the launcher %s" % path)
    argv = GLib.shell_parse_argv(info.get_string("Exec"))[1]
    check(argv == [program] and info.get_string("TryExec") == program,
          "the launcher starts %r (TryExec %r), not %r" % (argv, info.get_string("TryExec"), program))


def main():
    folder, build = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    shots = os.environ.get("QUILLORA_PACKAGE_SHOTS")
    work = tempfile.mkdtemp(prefix="quillora-package-")
    session = None
    try:
        debs = built_packages(folder)
        check_packages(debs, build, work)
        root = unpack(debs["quillora"], os.path.join(work, "root"))
        run(os.path.join(SOURCE, "packaging", "validate.sh"),
            os.path.join(root, "usr/share/applications/%s.desktop" % APP_ID),
            os.path.join(root, "usr/share/metainfo/%s.metainfo.xml" % APP_ID))
        print("package: both packages hold the expected files, permissions, dependencies, scripts and documents; "
              "their binaries are stripped and hardened, with their symbols in the -dbgsym packages")

        session = Session()
        home = os.path.join(work, "home")
        launcher_run(session, root, home)
        print("package: started from the launcher with its icon on the window and in the tray; "
              "removed while running, it quit from the tray")
        root = unpack(debs["quillora"], os.path.join(work, "root"))
        driven_run(session, root, home, shots)
        print("package: package-managed to the update check; start at login starts the unpacked program hidden")

        refused_install(build, work)
        print("package: an install to a prefix that cannot be written stops before copying anything")
        spaced_install(build, work)
        print("package: an install to a prefix with a space and quotes starts the program from its launcher")
        return 0
    finally:
        if session:
            session.close()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    try:
        sys.exit(main())
    except (AssertionError, subprocess.CalledProcessError) as e:
        detail = getattr(e, "stderr", None)
        print("package: FAILED: %s%s" % (e, ("\n" + detail[-3000:]) if detail else ""), file=sys.stderr)
        sys.exit(1)
