#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
# Places and reminders as a user meets them: `ormelin-tool places learn` on a scripted stay, then
# `ormelin-tool watch` following a scripted route through the simulated radio layer while a mock
# notification daemon (python3-dbusmock's notification_daemon template) listens on a private
# session bus. One notification per arrival, none for flapping cells, none for cells without a
# note.
#   PlaceReminders.py <ormelin-tool> <folder of the simulated radio layer>
# Exit 77 (skipped) with the reason when no private session bus can start.
import os
import shutil
import subprocess
import sys
import tempfile
import time

SKIP = 77
TOOL, RADIO = sys.argv[1], sys.argv[2]

try:
    import dbus
except ImportError:
    print("SKIP: python3-dbus is missing")
    sys.exit(SKIP)


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def run(args, env, route, timeout=60):
    with open(env["ORMELIN_RADIO_SCENARIO"], "w") as f:
        f.write("\n".join(route) + "\n")
    return subprocess.run([TOOL] + args, env=env, capture_output=True, text=True, timeout=timeout)


def main():
    if shutil.which("dbus-daemon") is None:
        print("SKIP: dbus-daemon is not installed")
        sys.exit(SKIP)
    root = tempfile.mkdtemp(prefix="ormelin-reminders-")
    store = os.path.join(root, "store")
    os.makedirs(store)
    bus_path = os.path.join(root, "bus")
    processes = []
    try:
        daemon = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--nopidfile",
                                   "--address=unix:path=" + bus_path], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        processes.append(daemon)
        address = "unix:path=" + bus_path
        for _ in range(100):
            if os.path.exists(bus_path):
                break
            time.sleep(0.05)
        else:
            print("SKIP: no private session bus: " + daemon.stderr.read().decode()[-200:])
            sys.exit(SKIP)
        env = dict(os.environ, DBUS_SESSION_BUS_ADDRESS=address, LD_LIBRARY_PATH=RADIO,
                   ORMELIN_RADIO_SCENARIO=os.path.join(root, "route.txt"))
        mock = subprocess.Popen(["/usr/bin/python3", "-m", "dbusmock", "--session", "--template", "notification_daemon"],
                                env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        processes.append(mock)
        bus = dbus.bus.BusConnection(address)
        for _ in range(100):
            if bus.name_has_owner("org.freedesktop.Notifications"):
                break
            time.sleep(0.1)
        else:
            fail("the mock notification daemon did not start")
        mock_api = dbus.Interface(bus.get_object("org.freedesktop.Notifications", "/org/freedesktop/Notifications"),
                                  "org.freedesktop.DBus.Mock")

        with open(os.path.join(store, "settings.ini"), "w", newline="") as f:
            f.write("[settings]\r\n\r\n[222-1-100-9]\r\nmemo=the kiosk: buy a paper\r\n\r\n[222-1-100-7]\r\nmemo=\r\n")

        # Learning: the cells that served long enough join, a 5G cell with a 36-bit id among them, and
        # a neighbour the modem reported at several observations; a cell seen once does not, whether
        # serving (100-3) or neighbouring (100-6), nor an id that names no cell.
        nr = "222-1-4660-68719476000"
        stay = ["222-1-100-1 222-1-100-5 222-1-100-6", "222-1-100-1 222-1-100-5", nr,
                "222-1-100-2 222-1-100-5 222-1-100-65535", nr, "222-1-100-2", "222-1-100-3", "222-1-100-1",
                "222-1-100-2", "222-1-100-1"]
        out = run(["places", "learn", "Café", "--store", store, "--minutes", "0.06", "--interval", "0.4"], env, stay)
        if out.returncode != 0:
            fail("places learn: %s %s" % (out.stdout, out.stderr))
        out = run(["places", "--store", store, "--json"], env, stay)
        learned = '{"place":"Café","note":"","cells":["222-1-100-1","222-1-100-5","%s","222-1-100-2"]}' % nr
        if out.stdout.strip() != learned:
            fail("learned: " + out.stdout + out.stderr)
        out = run(["places", "note", "Café", "coffee with Ana", "--store", store], env, stay)
        if out.returncode != 0:
            fail("places note: " + out.stderr)

        # The route: a cell without a note, the café (flapping between its cells and at its edge, an
        # unknown id in between), the kiosk, a quick step back into the café, away for a while, back
        # at the café through its 5G cell.
        route = ["222-1-100-7 222-1-100-1", "222-1-100-1 222-1-100-5", "222-1-100-2", "222-1-100-1",
                 "222-1-100-7", "222-1-100-2", "222-1-100-268435455", "222-1-100-1", "222-1-100-9", "222-1-100-9",
                 "222-1-100-2", "222-1-100-7", "222-1-100-7", "222-1-100-7", "222-1-100-7", nr]
        out = run(["watch", "--store", store, "--interval", "0.2", "--leave-after", "0", "--polls", str(len(route))],
                  env, route)
        if out.returncode != 0:
            fail("watch: %s %s" % (out.stdout, out.stderr))
        calls = [c for c in mock_api.GetCalls() if c[1] == "Notify"]
        seen = [(str(c[2][3]), str(c[2][4])) for c in calls]
        expected = [("Café", "coffee with Ana"), ("222-1-100-9", "the kiosk: buy a paper"), ("Café", "coffee with Ana")]
        if seen != expected:
            fail("notifications %r, expected %r\nstdout: %s\nstderr: %s" % (seen, expected, out.stdout, out.stderr))
        first = calls[0][2]
        if str(first[0]) != "Ormelin" or list(first[5]) != ["show-photos", "Show photos"]:
            fail("the notification's sender or action: %r" % (first,))
        print("notifications:", seen)

        # The same walk with a layer that notifies changes of the serving cell: the watch waits for
        # them instead of asking. Each entry lasts 0.25 s; flapping out for one entry is not
        # leaving, being away for 4 s is (--leave-after 2).
        mock_api.ClearCalls()
        away = ["222-1-100-7"] * 16
        route = (["222-1-100-7", "222-1-100-1 222-1-100-5", "222-1-100-2", "222-1-100-7", "222-1-100-1",
                  "222-1-100-268435455", "222-1-100-2", "222-1-100-9", "222-1-100-2"] + away + [nr, nr])
        changes = 1 + sum(1 for a, b in zip(route, route[1:]) if a.split()[0] != b.split()[0])
        out = run(["watch", "--store", store, "--leave-after", "2", "--polls", str(changes)], env,
                  ["notify 250"] + route)
        if out.returncode != 0:
            fail("watch with notifications: %s %s" % (out.stdout, out.stderr))
        seen = [(str(c[2][3]), str(c[2][4])) for c in mock_api.GetCalls() if c[1] == "Notify"]
        if seen != expected:
            fail("notified walk: notifications %r, expected %r\nstdout: %s\nstderr: %s"
                 % (seen, expected, out.stdout, out.stderr))
        print("notifications with a notifying layer:", seen)

        # A layer whose notifications end (its system bus went away): the watch goes on asking
        # every --interval seconds, and tells the arrival at the kiosk it finds so.
        mock_api.ClearCalls()
        out = run(["watch", "--store", store, "--interval", "0.2", "--polls", "3"], env,
                  ["notify 200", "222-1-100-7", "ended", "222-1-100-9"])
        seen = [(str(c[2][3]), str(c[2][4])) for c in mock_api.GetCalls() if c[1] == "Notify"]
        if out.returncode != 0 or seen != [("222-1-100-9", "the kiosk: buy a paper")] \
                or "notifications ended" not in out.stderr:
            fail("after the notifications ended: %r\nstdout: %s\nstderr: %s" % (seen, out.stdout, out.stderr))

        # Reminders turned off in the settings (the autostart entry removed) end a watch asleep on
        # a layer that notifies nothing more, at once, not at the next change of cell.
        config = os.path.join(root, "config")
        os.makedirs(os.path.join(config, "autostart"))
        entry = os.path.join(config, "autostart", "org.ormelin.Ormelin.Reminders.desktop")
        with open(entry, "w") as f:
            f.write("[Desktop Entry]\n")
        with open(env["ORMELIN_RADIO_SCENARIO"], "w") as f:
            f.write("notify 600000\n222-1-100-7\n")
        watch = subprocess.Popen([TOOL, "watch", "--autostart", "--store", store],
                                 env=dict(env, XDG_CONFIG_HOME=config), stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE, text=True)
        processes.append(watch)
        time.sleep(1)
        if watch.poll() is not None:
            fail("the watch ended with reminders on: " + watch.stderr.read())
        os.remove(entry)
        try:
            watch.wait(5)
        except subprocess.TimeoutExpired:
            fail("the watch still runs 5 s after reminders were turned off")
        if watch.returncode != 0:
            fail("the watch turned off: exit %d %s" % (watch.returncode, watch.stderr.read()))
    finally:
        for p in reversed(processes):
            p.terminate()
            try:
                p.wait(10)
            except subprocess.TimeoutExpired:
                p.kill()
        shutil.rmtree(root, ignore_errors=True)


main()
