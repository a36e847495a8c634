#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""What a screen reader reads: the program's window through AT-SPI.

Starts a virtual display (Xvfb) with a window manager (openbox), a session bus of its own with the
accessibility bus (at-spi-bus-launcher) and the program (the driver,
tests/tools/strumlight_driver, which reports the MIDI messages it sends) with
accessibility on, then reads the accessible tree as a screen reader does
(python3-pyatspi) and prints it. Checks that every control shown has its role
and a name, that the hidden Help button and the decorative pictures are not
there, that moving the focus with Tab is announced, that the default
action of a string button plays its note, and that the banner is a link whose
action opens its page (the driver reports the page instead of starting a
browser); then opens the meter with Ctrl+L and checks its string names
(buttons that sound the string), its input list and level bar, and that Esc
closes it.

  atspi_test.py --driver PATH

Exits 0 when all checks pass, 1 when one fails, 77 (skipped) when the
accessibility bus cannot start here.
"""
import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SKIP = 77

# The string buttons by their captions, first string (tab index 5) to sixth,
# and the keys they sound in the standard tuning, the default.
BANNER = "What? No visitors to your website, blog or Facebook page?"
BANNER_PAGE = "https://strumlight.example/more_info3.htm"
STRINGS = [("E-1 (Thinnest String)", 64), ("B-2 (Second String)", 59), ("G-3 (Third String)", 55),
           ("D-4 (Fourth String)", 50), ("A-5 (Fifth String)", 45), ("E-6 (Thickest String)", 40)]
FAILURES = []


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what, flush=True)
    if not condition:
        FAILURES.append(what)


def skip(why):
    print("SKIPPED: " + why, flush=True)
    sys.exit(SKIP)


class Services:
    """Xvfb, a session bus and the accessibility bus, all private, stopped at the end."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="strumlight-atspi-")
        os.chmod(self.dir, 0o700)
        self.processes = []
        self.bus_pid = None

    def start(self):
        for program in ("Xvfb", "dbus-daemon"):
            if shutil.which(program) is None:
                skip(program + " is not installed")
        launcher = "/usr/libexec/at-spi-bus-launcher"
        if not os.access(launcher, os.X_OK):
            skip("at-spi-bus-launcher is not installed (at-spi2-core)")
        read, write = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
                                pass_fds=[write], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        self.processes.append(xvfb)
        with os.fdopen(read) as display:
            number = display.readline().strip()
        if not number:
            skip("Xvfb did not start")
        os.environ.update({"DISPLAY": ":" + number, "XDG_RUNTIME_DIR": self.dir,
                           "XDG_CONFIG_HOME": os.path.join(self.dir, "config"),
                           "XDG_DATA_HOME": os.path.join(self.dir, "data"),
                           "XDG_CACHE_HOME": os.path.join(self.dir, "cache")})
        os.environ.pop("WAYLAND_DISPLAY", None)
        # A window manager, as on any desktop: it gives the program's window
        # the keyboard focus.
        if shutil.which("openbox"):
            self.processes.append(subprocess.Popen(["openbox", "--sm-disable"], stdout=subprocess.DEVNULL,
                                                   stderr=subprocess.DEVNULL))
        else:
            print("note: no window manager (openbox); the window may not get the keyboard focus", flush=True)
        try:
            out = subprocess.run(["dbus-daemon", "--session", "--fork", "--nopidfile", "--print-address=1",
                                  "--print-pid=1", "--address=unix:path=" + os.path.join(self.dir, "bus")],
                                 capture_output=True, text=True, timeout=20, check=True).stdout.split("\n")
        except (subprocess.SubprocessError, OSError) as error:
            skip("the session bus did not start: %s" % error)
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = out[0]
        self.bus_pid = int(out[1])
        self.processes.append(subprocess.Popen([launcher, "--launch-immediately"], stdout=subprocess.DEVNULL,
                                               stderr=subprocess.DEVNULL))
        # The accessibility bus is up once the launcher answers with its address.
        for _ in range(100):
            answer = subprocess.run(["dbus-send", "--session", "--print-reply=literal", "--dest=org.a11y.Bus",
                                     "/org/a11y/bus", "org.a11y.Bus.GetAddress"], capture_output=True, text=True)
            if answer.returncode == 0 and "unix:" in answer.stdout:
                return
            time.sleep(0.1)
        skip("the accessibility bus did not start")

    def stop(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(5)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        if self.bus_pid:
            try:
                os.kill(self.bus_pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
        shutil.rmtree(self.dir, ignore_errors=True)


def pump(seconds):
    """Lets the accessibility events arrive."""
    from gi.repository import GLib
    context = GLib.MainContext.default()
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if not context.iteration(False):
            time.sleep(0.01)


def labelled_by(node):
    import pyatspi
    for relation in node.getRelationSet():
        if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY:
            return [relation.getTarget(i).name for i in range(relation.getNTargets())]
    return []


def actions(node):
    try:
        action = node.queryAction()
    except NotImplementedError:
        return []
    return [action.getName(i) for i in range(action.nActions)]


def describe(node):
    import pyatspi
    state = node.getState()
    words = ['%s "%s"' % (node.getRoleName(), node.name)]
    if labelled_by(node):
        words.append("labelled by " + ", ".join('"%s"' % n for n in labelled_by(node)))
    if node.description:
        words.append('description "%s"' % node.description)
    if actions(node):
        words.append("actions " + ",".join(actions(node)))
    if not state.contains(pyatspi.STATE_SHOWING):
        words.append("not showing")
    if state.contains(pyatspi.STATE_FOCUSED):
        words.append("focused")
    return " ".join(words)


def print_tree(node, depth=0):
    import pyatspi
    print("  " * depth + describe(node))
    # The items of a closed list are the list's own business.
    if node.getRole() == pyatspi.ROLE_LIST and depth > 0:
        print("  " * (depth + 1) + "(%d items)" % node.childCount)
        return
    for child in node:
        print_tree(child, depth + 1)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--driver", required=True)
    args = parser.parse_args()

    services = Services()
    driver = None
    try:
        services.start()
        try:
            import pyatspi
        except ImportError as error:
            skip("python3-pyatspi is missing: %s" % error)
        env = dict(os.environ, QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_ACCESSIBILITY="1")
        driver = subprocess.Popen([args.driver, "--close-at-eof"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, text=True, env=env)

        app = None
        for _ in range(200):
            desktop = pyatspi.Registry.getDesktop(0)
            app = next((a for a in desktop if a is not None and a.name == "Strumlight" and a.childCount > 0), None)
            if app is not None:
                break
            time.sleep(0.1)
        check(app is not None, "the program shows on the accessibility bus")
        if app is None:
            return 1
        pump(1.0)
        print("\nThe accessible tree:")
        print_tree(app)
        print()

        windows = list(app)
        check(len(windows) == 1 and windows[0].getRole() == pyatspi.ROLE_FRAME and windows[0].name == "Strumlight",
              "one window, a frame named by its title")
        window = windows[0]
        controls = list(window)
        by_role = {}
        for c in controls:
            by_role.setdefault(c.getRoleName(), []).append(c)

        # Every control listed is shown, has a role a screen reader knows and a name.
        allowed = {pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_COMBO_BOX, pyatspi.ROLE_TEXT, pyatspi.ROLE_LABEL,
                   pyatspi.ROLE_LINK}
        for c in controls:
            check(c.getRole() in allowed and c.name.strip() != ""
                  and c.getState().contains(pyatspi.STATE_SHOWING), "shown with a role and a name: " + describe(c))
        check(not any(c.getRole() in (pyatspi.ROLE_IMAGE, pyatspi.ROLE_ICON) for c in controls),
              "no decorative picture is listed")

        buttons = [c.name for c in by_role.get("push button", [])]
        check(sorted(buttons) == sorted([s for s, _ in STRINGS] + ["Load Defaults"]),
              "the push buttons are the six strings by their captions and Load Defaults: %s" % buttons)
        check("Help" not in buttons, "the hidden Help button is absent")
        for c in by_role.get("push button", []):
            check(actions(c)[:1] == ["Press"], 'the default action of "%s" is Press' % c.name)

        combos = by_role.get("combo box", [])
        labels = sorted(labelled_by(c)[0] if labelled_by(c) else "" for c in combos)
        check(labels == ["Desired tuning:", "Instrument:"], "the lists are labelled by their labels: %s" % labels)
        texts = by_role.get("text", [])
        check([t.name for t in texts] == ["Note duration:"], "the duration box is named by its label: %s"
              % [describe(t) for t in texts])
        check([labelled_by(t) for t in texts] == [["Note duration:          seconds."]],
              "the duration box is labelled by its label")

        # Focus: Tab moves through the controls in their order, and each move is announced.
        announced = []

        def on_focus(event):
            if event.detail1 == 1:
                source = event.source
                announced.append(labelled_by(source)[0] if source.getRole() == pyatspi.ROLE_COMBO_BOX
                                 and labelled_by(source) else source.name)

        pyatspi.Registry.registerEventListener(on_focus, "object:state-changed:focused")
        pump(0.5)
        expected = ["Desired tuning:"] + [s for s, _ in STRINGS] + ["Note duration:", "Load Defaults"]
        for _ in expected:
            before = len(announced)
            pyatspi.Registry.generateKeyboardEvent(0xff09, None, pyatspi.KEY_SYM)  # Tab
            # The next Tab only once this one was announced (or 5 s went by):
            # on a busy machine a fixed pause let two presses overtake their
            # announcements.
            waited = time.monotonic() + 5
            while len(announced) == before and time.monotonic() < waited:
                pump(0.05)
            pump(0.1)
        pump(0.5)
        pyatspi.Registry.deregisterEventListener(on_focus, "object:state-changed:focused")
        print("focus announced:", announced)
        check(announced == expected, "each Tab announces the next control: expected %s" % expected)

        # The banner's text is a link named by its words, described by its
        # page, that takes no focus; its action asks for the page.
        links = by_role.get("link", [])
        check([(l.name, l.description) for l in links] == [(BANNER, BANNER_PAGE)],
              "the banner is one link, named by its text and described by its page: %s"
              % [describe(l) for l in links])
        if links:
            check(actions(links[0]) == ["Press"], "the banner link's one action is Press: %s" % actions(links[0]))
            check(not links[0].getState().contains(pyatspi.STATE_FOCUSABLE), "the banner link is no tab stop")
            try:
                done = links[0].queryAction().doAction(0)
            except Exception as error:
                done = "no answer (%s)" % str(error).splitlines()[0]
            print('"%s" pressed: %s' % (links[0].name, done))
            pump(1.0)

        # The default action of a string button plays its note.
        played = []
        for name, key in (STRINGS[0], STRINGS[5]):
            button = next(c for c in controls if c.name == name)
            try:
                done = button.queryAction().doAction(0)
            except Exception as error:  # the note is held inside the call; a slow answer is not a failure
                done = "no answer (%s)" % str(error).splitlines()[0]
            print('"%s" pressed: %s' % (name, done))
            played.append(key)
            pump(3.0)

        # The meter, opened with Ctrl+L: the six string names under its needle are buttons whose action
        # sounds the string, its input list and level bar are named, and Esc closes it.
        pyatspi.Registry.generateKeyboardEvent(37, None, pyatspi.KEY_PRESS)  # Control_L
        pyatspi.Registry.generateKeyboardEvent(0x6c, None, pyatspi.KEY_SYM)  # l
        pyatspi.Registry.generateKeyboardEvent(37, None, pyatspi.KEY_RELEASE)
        meter = None
        for _ in range(50):
            pump(0.1)
            meter = next((w for w in app if w is not None and w.name == "Strumlight - Listen"), None)
            if meter is not None and meter.childCount > 0:
                break
        if meter is not None:
            pump(1.0)
        check(meter is not None and meter.getRole() == pyatspi.ROLE_FRAME,
              'Ctrl+L opens the meter, a frame named "Strumlight - Listen": %s'
              % (describe(meter) if meter is not None else "none"))
        if meter is not None:
            print("\nThe meter's accessible tree:")
            print_tree(meter)
            print()
            shown = [c for c in meter if c.getState().contains(pyatspi.STATE_SHOWING)]
            names = [c for c in shown if c.getRole() == pyatspi.ROLE_PUSH_BUTTON and " string " in c.name]
            expected_names = ["6th string E2", "5th string A2", "4th string D3", "3rd string G3", "2nd string B3",
                              "1st string E4"]
            check(sorted(c.name for c in names) == sorted(expected_names),
                  "the string names are push buttons named by string and note: %s" % [c.name for c in names])
            for c in names:
                check(actions(c)[:1] == ["Press"], 'the default action of "%s" is Press' % c.name)
            check(any(c.getRole() == pyatspi.ROLE_PROGRESS_BAR and c.name == "Input level" for c in shown),
                  'the level bar is named "Input level"')
            check(any(c.getRole() == pyatspi.ROLE_COMBO_BOX and labelled_by(c) == ["Input:"] for c in shown),
                  'the input list is labelled "Input:"')
            first = next((c for c in names if c.name == "1st string E4"), None)
            if first is not None:
                try:
                    done = first.queryAction().doAction(0)
                except Exception as error:
                    done = "no answer (%s)" % str(error).splitlines()[0]
                print('"%s" pressed: %s' % (first.name, done))
                played.append(64)
                pump(3.0)
            pyatspi.Registry.generateKeyboardEvent(0xff1b, None, pyatspi.KEY_SYM)  # Escape
            gone = False
            for _ in range(30):
                pump(0.1)
                gone = not any(w is not None and w.name == "Strumlight - Listen" for w in app)
                if gone:
                    break
            check(gone, "Esc closes the meter")

        out, err = driver.communicate(timeout=30)
        driver = None
        midi = [line.split()[2] for line in out.splitlines() if line.startswith("midi ")]
        print("driver reported:", " ".join(midi))
        note_ons = [int(w[4:6], 16) for w in midi if w[6:8] == "91" and w[2:4] != "00"]
        check(note_ons == played, "each press sounded its string: note-ons %s, expected %s" % (note_ons, played))
        opened = [line.split()[2] for line in out.splitlines() if line.startswith("opened ")]
        print("driver reported pages opened:", " ".join(opened))
        check(opened == [BANNER_PAGE], "pressing the banner link opened its page once: %s" % opened)
        check(any(line.startswith("closed ") for line in out.splitlines()), "the window closed normally")
        if FAILURES:
            sys.stderr.write(err[-3000:])
        return 1 if FAILURES else 0
    finally:
        if driver is not None:
            driver.kill()
            driver.wait()
        services.stop()


if __name__ == "__main__":
    sys.exit(main())
