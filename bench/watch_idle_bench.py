#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The idle cost of `ormelin-tool watch`: wakeups and CPU time per hour while the serving cell
does not change, with a radio layer that notifies changes (the watch sleeps until one comes) and,
for reference, with one that must be asked (the watch asks once a minute, its default).

  watch_idle_bench.py <ormelin-tool> <folder of the simulated radio layer> [window seconds]

Wakeups are the context switches of every thread of the process (voluntary and not, from
/proc/<pid>/task/*/status); CPU time is utime + stime of /proc/<pid>/stat. Both are counted over
the window, after a settling second, and scaled to an hour.
"""
import glob
import os
import subprocess
import sys
import tempfile
import time

TOOL, RADIO = sys.argv[1], sys.argv[2]
WINDOW = float(sys.argv[3]) if len(sys.argv) > 3 else 125.0
TICK = os.sysconf("SC_CLK_TCK")


def switches(pid):
    total = 0
    for status in glob.glob("/proc/%d/task/*/status" % pid):
        try:
            with open(status) as f:
                for line in f:
                    if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                        total += int(line.split()[1])
        except FileNotFoundError:
            pass  # a thread that ended
    return total


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICK  # utime, stime


def measure(name, scenario, args):
    root = tempfile.mkdtemp(prefix="ormelin-watch-bench-")
    store = os.path.join(root, "store")
    os.makedirs(store)
    with open(os.path.join(store, "settings.ini"), "w") as f:
        f.write("[settings]\r\n")
    path = os.path.join(root, "cells.txt")
    with open(path, "w") as f:
        f.write(scenario)
    env = dict(os.environ, LD_LIBRARY_PATH=RADIO, ORMELIN_RADIO_SCENARIO=path, XDG_RUNTIME_DIR=root)
    watch = subprocess.Popen([TOOL, "watch", "--store", store] + args, env=env,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        time.sleep(1.0)
        s0, c0, t0 = switches(watch.pid), cpu_seconds(watch.pid), time.monotonic()
        time.sleep(WINDOW)
        s1, c1, t1 = switches(watch.pid), cpu_seconds(watch.pid), time.monotonic()
    finally:
        watch.terminate()
        watch.wait(10)
    scale = 3600.0 / (t1 - t0)
    print("%-34s %10.0f wakeups/h %10.3f s CPU/h" % (name, (s1 - s0) * scale, (c1 - c0) * scale))


print("ormelin-tool watch, idle (one cell, no change), window %.0f s" % WINDOW)
measure("layer notifies changes", "notify 3600000\n222-1-1234-5678\n", [])
measure("layer asked every 60 s (default)", "222-1-1234-5678\n", [])
measure("layer asked every 1 s", "222-1-1234-5678\n", ["--interval", "1"])
