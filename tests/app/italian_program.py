#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The program started under an Italian locale, read as a screen reader reads it (AT-SPI):
its controls carry the Italian texts.

    italian_program.py ORMELIN_EXECUTABLE

Exit status 0 when every text was found, 1 (with what is missing) when not, 77 when AT-SPI
is not there.
"""
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import atspi_client  # noqa: E402

EXPECTED = [
    ("push button", "Strumenti"),
    ("push button", "Rileva la cella"),
    ("push button", "Scatta una foto"),
    ("push button", "Allega un'immagine"),
    ("push button", "Foto successiva"),
    ("push button", "Registra le note"),
    ("label", "nota legata alla cella corrente"),
    ("label", "Ancora nessuna cella"),
    ("text", "Nota della foto"),
    ("image", "Nessuna foto"),
]


def main():
    env = dict(os.environ, LANG="it_IT.UTF-8")
    for name in ("LC_ALL", "LC_MESSAGES", "LANGUAGE"):
        env.pop(name, None)
    program = subprocess.Popen([sys.argv[1]], env=env)
    try:
        app = atspi_client.application(program.pid)
        if app is None:
            print("the program never appeared on the accessibility bus", file=sys.stderr)
            return 77
        nodes = atspi_client.run(app, ["tree"])
        found = {(n["role"], n["name"]) for n in nodes}
        missing = [e for e in EXPECTED if e not in found]
        if missing:
            print("not in Italian: %s\nthe screen: %s" % (missing, sorted(found)), file=sys.stderr)
            return 1
        return 0
    finally:
        program.terminate()
        try:
            program.wait(10)
        except subprocess.TimeoutExpired:
            program.kill()


if __name__ == "__main__":
    sys.exit(main())
