#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
# Two devices, one store, kept in step by two real Syncthing instances on this machine (private
# homes, loopback only, no discovery, no relays). Both are paused, both change the store, they
# meet again and Syncthing leaves its conflict copy of settings.ini; `ormelin-tool merge` then
# leaves every note and photo of both devices in both stores.
#   SyncthingTwoDevices.py <ormelin-tool>
# Exit 77 (skipped) with the reason when Syncthing cannot start here.
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import urllib.request

SKIP = 77
DEBUG = None
TOOL = sys.argv[1]
CELL = "222-1-1234-5678"
OTHER = "222-1-1234-9999"
FOLDER_ID = "ormelin-store"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def skip(reason):
    print("SKIP: " + reason)
    sys.exit(SKIP)


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def wait_for(what, check, seconds=60):
    deadline = time.time() + seconds
    while time.time() < deadline:
        try:
            if check():
                return
        except OSError:
            pass
        time.sleep(0.3)
    fail("timed out waiting for " + what + (": " + DEBUG() if DEBUG else ""))


def store_text(cells):
    lines = ["[settings]"]
    for cell, keys in cells:
        lines += ["", "[" + cell + "]"] + ["%s=%s" % kv for kv in keys]
    return "\r\n".join(lines) + "\r\n"


class Device:
    def __init__(self, root, name):
        self.name = name
        self.home = os.path.join(root, name, "home")
        self.store = os.path.join(root, name, "store")
        os.makedirs(self.store)
        self.gui = free_port()
        self.listen = free_port()
        self.key = "key-" + name
        out = subprocess.run(["syncthing", "generate", "--home=" + self.home], capture_output=True, text=True, timeout=60)
        if out.returncode != 0:
            skip("syncthing cannot make its keys: " + out.stderr.strip()[-200:])
        out = subprocess.run(["syncthing", "serve", "--home=" + self.home, "--device-id"], capture_output=True,
                             text=True, timeout=60)
        self.id = out.stdout.strip()
        self.process = None

    def write_config(self, devices):
        folder_devices = "".join('<device id="%s"></device>' % d.id for d in devices)
        device_list = "".join(
            '<device id="%s" name="%s" compression="metadata" introducer="false" skipIntroductionRemovals="false">'
            "<address>tcp://127.0.0.1:%d</address><paused>false</paused><autoAcceptFolders>false</autoAcceptFolders>"
            "</device>" % (d.id, d.name, d.listen) for d in devices)
        config = f"""<configuration version="36">
  <folder id="{FOLDER_ID}" label="Ormelin" path="{self.store}" type="sendreceive" rescanIntervalS="3600"
          fsWatcherEnabled="false" fsWatcherDelayS="1" ignorePerms="false" autoNormalize="true">
    <filesystemType>basic</filesystemType>{folder_devices}
    <minDiskFree unit="%">0</minDiskFree>
    <markerName>.stfolder</markerName>
    <maxConflicts>10</maxConflicts>
  </folder>
  {device_list}
  <gui enabled="true" tls="false" debugging="false">
    <address>127.0.0.1:{self.gui}</address><apikey>{self.key}</apikey><theme>default</theme>
  </gui>
  <options>
    <listenAddress>tcp://127.0.0.1:{self.listen}</listenAddress>
    <globalAnnounceEnabled>false</globalAnnounceEnabled>
    <localAnnounceEnabled>false</localAnnounceEnabled>
    <relaysEnabled>false</relaysEnabled>
    <natEnabled>false</natEnabled>
    <urAccepted>-1</urAccepted>
    <startBrowser>false</startBrowser>
    <autoUpgradeIntervalH>0</autoUpgradeIntervalH>
    <crashReportingEnabled>false</crashReportingEnabled>
    <reconnectionIntervalS>1</reconnectionIntervalS>
    <progressUpdateIntervalS>1</progressUpdateIntervalS>
  </options>
</configuration>
"""
        with open(os.path.join(self.home, "config.xml"), "w") as f:
            f.write(config)

    def start(self, log):
        env = dict(os.environ, STNOUPGRADE="1", STNORESTART="1", HOME=self.home)
        self.process = subprocess.Popen(
            ["syncthing", "serve", "--home=" + self.home, "--no-browser", "--no-restart", "--no-upgrade",
             "--no-default-folder", "--skip-port-probing"], stdout=log, stderr=subprocess.STDOUT, env=env)

    def rest(self, method, path, body=None):
        request = urllib.request.Request("http://127.0.0.1:%d%s" % (self.gui, path), method=method,
                                         headers={"X-API-Key": self.key},
                                         data=None if body is None else json.dumps(body).encode())
        with urllib.request.urlopen(request, timeout=10) as answer:
            data = answer.read()
        return json.loads(data) if data else None

    def scan(self):
        self.rest("POST", "/rest/db/scan?folder=" + FOLDER_ID)

    def in_step_with(self, other):
        completion = self.rest("GET", "/rest/db/completion?folder=%s&device=%s" % (FOLDER_ID, other.id))
        status = self.rest("GET", "/rest/db/status?folder=" + FOLDER_ID)
        return completion["completion"] == 100 and status["needTotalItems"] == 0 and status["state"] == "idle"

    def settings(self):
        with open(os.path.join(self.store, "settings.ini"), encoding="utf-8") as f:
            return f.read()

    def write_settings(self, text):
        path = os.path.join(self.store, "settings.ini")
        with open(path + ".new", "w", encoding="utf-8", newline="") as f:
            f.write(text)
        os.replace(path + ".new", path)

    def photo(self, name):
        path = os.path.join(self.store, name)
        with open(path, "wb") as f:
            f.write(b"\xff\xd8\xff\xd9" + name.encode())
        return path


def main():
    if shutil.which("syncthing") is None:
        skip("syncthing is not installed")
    root = tempfile.mkdtemp(prefix="ormelin-syncthing-")
    log = open(os.path.join(root, "syncthing.log"), "w")
    a, b = Device(root, "a"), Device(root, "b")
    devices = [a, b]
    try:
        for d in devices:
            d.write_config(devices)
        # The store starts on device a with one photo; b receives it.
        one = a.photo("one.jpg")
        a.write_settings(store_text([(CELL, [("memo", "the square"), (CELL + "_1", one), ("t_" + CELL + "_1", "fountain")]),
                                     (OTHER, [("memo", "the station")])]))
        for d in devices:
            d.start(log)
        try:
            wait_for("both Syncthing instances to answer", lambda: all(d.rest("GET", "/rest/system/ping") for d in devices), 30)
        except SystemExit:
            log.flush()
            skip("Syncthing did not start here: " + open(log.name).read()[-300:])
        wait_for("device b to receive the store", lambda: os.path.exists(os.path.join(b.store, "settings.ini"))
                 and a.in_step_with(b) and b.in_step_with(a), 90)

        # Apart: both devices change the store.
        for d in devices:
            d.rest("POST", "/rest/system/pause")
        two_a = a.photo("two-a.jpg")
        two_b = b.photo("two-b.jpg")
        a.write_settings(store_text([(CELL, [("memo", "the square at noon"), (CELL + "_1", one), ("t_" + CELL + "_1", "fountain"),
                                            (CELL + "_2", two_a), ("t_" + CELL + "_2", "pigeons")]),
                                     (OTHER, [("memo", "the station")])]))
        time.sleep(1.1)  # the later change wins the file; the other becomes the conflict copy
        b.write_settings(store_text([(CELL, [("memo", "the square by night"), (CELL + "_1", one), ("t_" + CELL + "_1", "fountain lit"),
                                            (CELL + "_2", two_b), ("t_" + CELL + "_2", "the moon")]),
                                     (OTHER, [("memo", "the station, platform 4")])]))
        for d in devices:
            d.scan()
        for d in devices:
            d.rest("POST", "/rest/system/resume")

        def conflict_copies(d):
            return [n for n in os.listdir(d.store) if n.startswith("settings.sync-conflict-")]
        global DEBUG
        DEBUG = lambda: repr([(d.name, sorted(os.listdir(d.store)), d.settings()) for d in devices])
        wait_for("Syncthing's conflict copy on both devices", lambda: conflict_copies(a) and conflict_copies(b)
                 and a.in_step_with(b) and b.in_step_with(a), 90)

        # The merge on a; Syncthing carries the merged store and the copy's move to b.
        out = subprocess.run([TOOL, "merge", "--store", a.store], capture_output=True, text=True, timeout=60)
        if out.returncode != 0:
            fail("merge on a: %d %s %s" % (out.returncode, out.stdout, out.stderr))
        a.scan()
        wait_for("the merged store on b", lambda: a.settings() == b.settings() and not conflict_copies(b)
                 and a.in_step_with(b) and b.in_step_with(a), 90)
        out = subprocess.run([TOOL, "merge", "--store", b.store], capture_output=True, text=True, timeout=60)
        if out.returncode != 0 or out.stdout.strip():
            fail("merge on b after a's merge should find nothing: %s %s" % (out.stdout, out.stderr))

        for d in devices:
            text = d.settings()
            for note in ("the square at noon", "the square by night", "fountain lit", "pigeons", "the moon",
                         "the station, platform 4", "[other device: "):
                if note not in text:
                    fail("device %s lost %r:\n%s" % (d.name, note, text))
            for photo in ("one.jpg", "two-a.jpg", "two-b.jpg"):
                if photo not in text or not os.path.exists(os.path.join(d.store, photo)):
                    fail("device %s lost the photo %s:\n%s" % (d.name, photo, text))
            if not os.listdir(os.path.join(d.store, "merged")):
                fail("device %s has no merged/ copy" % d.name)
        print("both devices keep every note and photo:\n" + a.settings())
    finally:
        for d in devices:
            if d.process is not None:
                d.process.terminate()
                try:
                    d.process.wait(10)
                except subprocess.TimeoutExpired:
                    d.process.kill()
        log.close()
        shutil.rmtree(root, ignore_errors=True)


main()
