#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""A reminder's "Show photos", as a user meets it: `ormelin-tool watch` notifies the arrival at a
place through a mock notification server (python3-dbusmock's notification_daemon template) on
the session bus; the server says that the user invoked the action (ActionInvoked), and the slide
show of that place opens, read as a screen reader reads it (AT-SPI): first in a program the
watch starts, then in a program already running, which the new start hands the place to.

    show_photos_action.py ORMELIN ORMELIN_TOOL RADIO_FOLDER

Run under WithAccessibilityBus.sh (a display, a session bus and the accessibility bus of its
own). Exit status 0 when both slide shows showed the place, 1 with what went wrong, 77 when a
part is missing.
"""
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import atspi_client  # noqa: E402

SKIP = 77
PROGRAM, TOOL, RADIO = sys.argv[1], sys.argv[2], sys.argv[3]
PLACE = "Café"

try:
    import dbus
except ImportError:
    print("SKIP: python3-dbus is missing")
    sys.exit(SKIP)


def wait_for(check, seconds, what):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = check()
        if value:
            return value
        time.sleep(0.2)
    raise AssertionError("timed out waiting for " + what)


def started_with(arguments):
    """The pids of the processes whose command line is exactly `arguments`."""
    wanted = "\0".join(arguments).encode() + b"\0"
    pids = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/cmdline" % entry, "rb") as f:
                    if f.read() == wanted:
                        pids.append(int(entry))
            except OSError:
                pass
    return pids


def status_text(pid):
    """The slide show's status text in process `pid`, or None while there is none."""
    app = atspi_client.application(pid, 1)
    if app is None:
        return None
    for node in atspi_client.run(app, ["tree"]):
        if node["name"] == "Status" and node["text"] and node["showing"]:
            return node["text"]
    return None


def shows_the_place(pid):
    text = status_text(pid)
    return text if text and (PLACE + " (222-1-100-1)") in text and "the corner" in text else None


def store(root):
    data = os.path.join(root, "data")
    folder = os.path.join(data, "ormelin")
    os.makedirs(folder)
    photo = os.path.join(folder, "p1.jpg")
    with open(photo, "wb") as f:
        f.write(b"\xff\xd8\xff\xd9")
    with open(os.path.join(folder, "settings.ini"), "w", newline="") as f:
        f.write("[settings]\r\n\r\n[222-1-100-1]\r\nmemo=the corner\r\n222-1-100-1_1=%s\r\n" % photo)
    with open(os.path.join(folder, "places.ini"), "w", newline="", encoding="utf-8") as f:
        f.write("[%s]\r\nnote=coffee with Ana\r\ncell_1=222-1-100-1\r\n" % PLACE)
    return data, folder


def main():
    root = tempfile.mkdtemp(prefix="ormelin-show-photos-")
    data, folder = store(root)
    scenario = os.path.join(root, "route.txt")
    with open(scenario, "w") as f:
        f.write("222-1-100-1\n")
    env = dict(os.environ, XDG_DATA_HOME=data, LD_LIBRARY_PATH=RADIO, ORMELIN_RADIO_SCENARIO=scenario)
    bus = dbus.SessionBus()
    processes = []
    try:
        mock = subprocess.Popen(["/usr/bin/python3", "-m", "dbusmock", "--session", "--template",
                                 "notification_daemon"], env=env, stdout=subprocess.DEVNULL)
        processes.append(mock)
        wait_for(lambda: bus.name_has_owner("org.freedesktop.Notifications"), 20, "the mock server")
        server = bus.get_object("org.freedesktop.Notifications", "/org/freedesktop/Notifications")
        mock_api = dbus.Interface(server, "org.freedesktop.DBus.Mock")
        watch = subprocess.Popen([TOOL, "watch", "--store", folder, "--interval", "0.5"], env=env,
                                 stdout=subprocess.PIPE, text=True)
        processes.append(watch)
        wait_for(lambda: any(c[1] == "Notify" for c in mock_api.GetCalls()), 20, "the notification")

        def invoke():
            mock_api.EmitSignal("org.freedesktop.Notifications", "ActivationToken", "us",
                                [dbus.UInt32(1), "token-of-the-click"])
            mock_api.EmitSignal("org.freedesktop.Notifications", "ActionInvoked", "us",
                                [dbus.UInt32(1), "show-photos"])

        # Nothing runs: the watch starts the program, which opens the place's slide show.
        invoke()
        started = wait_for(lambda: started_with([PROGRAM, "--place", PLACE]), 20, "the program to start")
        wait_for(lambda: shows_the_place(started[0]), 30, "the slide show of the started program")
        with open("/proc/%d/environ" % started[0], "rb") as f:
            if b"XDG_ACTIVATION_TOKEN=token-of-the-click\0" not in f.read():
                raise AssertionError("the activation token did not reach the program")
        os.kill(started[0], 15)
        wait_for(lambda: not started_with([PROGRAM, "--place", PLACE]), 20, "the program to end")

        # The program runs: the start hands the place over and ends; the running one shows it.
        running = subprocess.Popen([PROGRAM], env=env)
        processes.append(running)
        if atspi_client.application(running.pid) is None:
            print("SKIP: the program never appeared on the accessibility bus")
            return SKIP
        if status_text(running.pid) is not None:
            raise AssertionError("a slide show was open before the action")
        invoke()
        text = wait_for(lambda: shows_the_place(running.pid), 30, "the slide show of the running program")
        wait_for(lambda: not started_with([PROGRAM, "--place", PLACE]), 20, "the second start to end")
        print("the running program shows: %r" % text)
        return 0
    except AssertionError as e:
        print("FAIL: %s" % e)
        return 1
    finally:
        for pid in started_with([PROGRAM, "--place", PLACE]):
            os.kill(pid, 9)
        for p in reversed(processes):
            p.terminate()
            try:
                p.wait(10)
            except subprocess.TimeoutExpired:
                p.kill()
        subprocess.run(["rm", "-rf", root])


if __name__ == "__main__":
    sys.exit(main())
