#!/usr/bin/env python3
"""Launch to "Ready." of PrinterInstaller.exe under Wine, two set-ups interleaved.

    launch.py [--pairs N] [--target OP:VALUE] LABEL OURS_DIR REF_DIR

Each DIR holds a PrinterInstaller.exe with the files it takes from beside it (mx_driver.zip
above all). A run is timed from starting the exe under Wine (WINEPREFIX, DISPLAY as given) until
its log says "INFO: Ready. Found"; then the window is closed as the close box does (untimed) and
the run's log removed. The two sides alternate, the order swapped each pair, after one warm-up
run of each. Prints both medians and the median and range of the per-pair ratios OURS/REF with
the target (met, median met, MISSED). Exits 1 when a run fails, 3 when the target is MISSED.
"""

import glob
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, ".."))
from paired import median, verdict  # noqa: E402

LOGS = os.path.join(os.environ.get("WINEPREFIX", ""), "drive_c/ProgramData/Velmor/PrinterInstaller/Logs")
WINE = os.environ.get("PI_WINE", "wine").split()


def logs():
    return set(glob.glob(os.path.join(LOGS, "install_*.log")))


def launch(folder):
    before = logs()
    start = time.perf_counter()
    proc = subprocess.Popen(WINE + [os.path.join(folder, "PrinterInstaller.exe")], stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    seconds, outcome = None, None
    while proc.poll() is None and time.perf_counter() - start < 120:
        for log in logs() - before:
            with open(log, "rb") as f:
                text = f.read()
            if b"INFO: Ready. Found" in text:
                seconds, outcome = time.perf_counter() - start, log
            elif b"Failed to prepare drivers" in text:
                outcome = log
        if outcome:
            break
        time.sleep(0.005)
    subprocess.run(WINE + ["taskkill", "/im", "PrinterInstaller.exe"], stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        proc.wait(timeout=30)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
    for log in logs() - before:
        os.remove(log)
    if seconds is None:
        sys.exit("no \"Ready.\" from %s" % folder)
    return seconds


def main(argv):
    pairs, target = 7, None
    while argv and argv[0].startswith("--"):
        opt, val, argv = argv[0], argv[1], argv[2:]
        if opt == "--pairs":
            pairs = int(val)
        elif opt == "--target":
            op, _, num = val.partition(":")
            target = (op, float(num))
        else:
            sys.exit("unknown option " + opt)
    if len(argv) != 3:
        sys.exit(__doc__)
    label, ours, ref = argv
    launch(ours), launch(ref)  # warm-up: the page cache, Wine's own first start
    t_ours, t_ref = [], []
    for i in range(pairs):
        if i % 2 == 0:
            t_ours.append(launch(ours))
            t_ref.append(launch(ref))
        else:
            t_ref.append(launch(ref))
            t_ours.append(launch(ours))
    ratios = [o / r for o, r in zip(t_ours, t_ref)]
    text, missed = verdict(ratios, target)
    print("%-34s ours %7.3f s  ref %7.3f s  ratio %.2f [%.2f-%.2f] over %d pairs%s" %
          (label, median(t_ours), median(t_ref), median(ratios), min(ratios), max(ratios), pairs, text),
          flush=True)
    if missed:
        sys.exit(3)


if __name__ == "__main__":
    main(sys.argv[1:])
