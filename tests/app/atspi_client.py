#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""A screen reader's view of one process, through AT-SPI (pyatspi).

    atspi_client.py PID STEP...

Each STEP is a JSON list, run in order; the result of each is printed as one JSON line:
  ["tree"]                   every window of the process: a list of nodes
                             {"role", "name", "description", "actions", "focusable",
                              "focused", "showing", "text", "depth"}
  ["press", NAME]            runs the Press action of the push button named NAME
  ["set_text", NAME, TEXT]   replaces the text of the editable box named NAME
  ["focus", NAME]            gives the control named NAME the keyboard focus
Exit status 0 when every step ran, 1 with a message on stderr when one failed, 77 when
AT-SPI is not there (no pyatspi, no accessibility bus, the process never showed up).
"""
import json
import sys
import time

try:
    import pyatspi
except ImportError:
    print("python3-pyatspi is not installed", file=sys.stderr)
    sys.exit(77)


def application(pid, seconds=20.0):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        desktop = pyatspi.Registry.getDesktop(0)
        for app in desktop:
            try:
                if app is not None and app.get_process_id() == pid:
                    return app
            except Exception:
                pass
        time.sleep(0.2)
    return None


def interfaces(acc):
    try:
        return pyatspi.listInterfaces(acc)
    except Exception:
        return []


def node(acc, depth):
    states = acc.getState()
    actions = []
    if "Action" in interfaces(acc):
        action = acc.queryAction()
        actions = [action.getName(i) for i in range(action.nActions)]
    text = None
    if "Text" in interfaces(acc):
        t = acc.queryText()
        text = t.getText(0, t.characterCount)
    return {
        "role": acc.getRoleName(),
        "name": acc.name,
        "description": acc.description,
        "actions": actions,
        "focusable": states.contains(pyatspi.STATE_FOCUSABLE),
        "focused": states.contains(pyatspi.STATE_FOCUSED),
        "showing": states.contains(pyatspi.STATE_SHOWING),
        "text": text,
        "depth": depth,
    }


def walk(acc, depth=0):
    yield acc, depth
    for child in acc:
        if child is not None:
            yield from walk(child, depth + 1)


def find(app, name, roles=None):
    for acc, _ in walk(app):
        if acc.name == name and (roles is None or acc.getRoleName() in roles) \
                and acc.getState().contains(pyatspi.STATE_SHOWING):
            return acc
    raise LookupError("no control named %r" % name)


def run(app, step):
    kind = step[0]
    if kind == "tree":
        return [node(acc, depth) for acc, depth in walk(app) if acc is not app]
    if kind == "press":
        action = find(app, step[1], {"push button"}).queryAction()
        for i in range(action.nActions):
            if action.getName(i) == "Press":
                return action.doAction(i)
        raise LookupError("%r has no Press action" % step[1])
    if kind == "set_text":
        return find(app, step[1], {"text"}).queryEditableText().setTextContents(step[2])
    if kind == "focus":
        return find(app, step[1]).queryComponent().grabFocus()
    raise ValueError("unknown step %r" % kind)


def main():
    pid = int(sys.argv[1])
    app = application(pid)
    if app is None:
        print("process %d never appeared on the accessibility bus" % pid, file=sys.stderr)
        return 77
    for arg in sys.argv[2:]:
        try:
            result = run(app, json.loads(arg))
        except Exception as e:  # what failed, for the test's message
            print("%s: %s %s" % (arg, type(e).__name__, e), file=sys.stderr)
            return 1
        print(json.dumps(result), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
