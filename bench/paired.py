#!/usr/bin/env python3
"""Paired timing of two commands, for the benchmark scripts.

    paired.py [--pairs N] [--target OP:VALUE] [--prep SHELL] [--prep-ours SHELL] [--prep-ref SHELL]
              [--cwd DIR] LABEL -- OURS... -- REF...

Runs OURS and REF alternately, N pairs (default 7), the order swapped from one pair to the next
so that a change in the machine's load falls on both sides; one unpaired warm-up run of each comes
first. --prep runs (through the shell, untimed) before every run, --prep-ours and --prep-ref
before each run of that side. Prints the median time of each
side, the median and range of the per-pair ratios OURS/REF, OURS' peak memory, and the target
(OP is <= or >=) as met (the whole range), median met, or MISSED. Exits 1 when a command fails,
3 when the target is MISSED.

Every run is started through /usr/bin/time, whose own footprint is about 2 MB: a child forked from
this Python process would start with the parent's peak (some 14 MB) as its own.
"""

import shlex
import subprocess
import sys
import tempfile
import time


def run(cmd, cwd):
    """Seconds and peak resident KB of one run of cmd."""
    with tempfile.NamedTemporaryFile("r") as peak:
        start = time.perf_counter()
        proc = subprocess.run(["/usr/bin/time", "-q", "-f", "%M", "-o", peak.name] + cmd, cwd=cwd,
                              stdout=subprocess.DEVNULL)
        seconds = time.perf_counter() - start
        if proc.returncode != 0:
            sys.exit("command failed (%d): %s" % (proc.returncode, shlex.join(cmd)))
        return seconds, int(peak.read().split()[-1])


def median(v):
    s = sorted(v)
    n = len(s)
    return s[n // 2] if n % 2 else (s[n // 2 - 1] + s[n // 2]) / 2


def verdict(ratios, target):
    if not target:
        return "", False
    op, value = target
    ok = (lambda r: r <= value) if op == "<=" else (lambda r: r >= value)
    if all(ok(r) for r in ratios):
        state = "met"
    elif ok(median(ratios)):
        state = "median met, range crosses it"
    else:
        state = "MISSED"
    return "  target %s %.2f: %s" % (op, value, state), state == "MISSED"


def main(argv):
    pairs, target, prep, cwd = 7, None, None, None
    side_prep = {"ours": None, "ref": None}
    while argv and argv[0].startswith("--") and argv[0] != "--":
        opt, val = argv[0], argv[1]
        argv = argv[2:]
        if opt == "--pairs":
            pairs = int(val)
        elif opt == "--target":
            op, _, num = val.partition(":")
            if op not in ("<=", ">="):
                sys.exit("--target takes <=:VALUE or >=:VALUE")
            target = (op, float(num))
        elif opt == "--prep":
            prep = val
        elif opt in ("--prep-ours", "--prep-ref"):
            side_prep[opt[len("--prep-"):]] = val
        elif opt == "--cwd":
            cwd = val
        else:
            sys.exit("unknown option " + opt)
    if len(argv) < 5 or argv[1] != "--" or "--" not in argv[2:]:
        sys.exit(__doc__)
    label = argv[0]
    rest = argv[2:]
    cut = rest.index("--")
    ours, ref = rest[:cut], rest[cut + 1:]

    def timed(cmd):
        for p in (prep, side_prep["ours" if cmd is ours else "ref"]):
            if p:
                subprocess.run(p, shell=True, check=True, cwd=cwd)
        return run(cmd, cwd)

    timed(ours), timed(ref)  # warm-up: page cache, first-touch costs
    t_ours, t_ref, peak = [], [], 0
    for i in range(pairs):
        order = (ours, ref) if i % 2 == 0 else (ref, ours)
        got = {}
        for cmd in order:
            got[id(cmd)] = timed(cmd)
        s, kb = got[id(ours)]
        t_ours.append(s)
        peak = max(peak, kb)
        t_ref.append(got[id(ref)][0])
    ratios = [o / r for o, r in zip(t_ours, t_ref)]
    text, missed = verdict(ratios, target)
    print("%-34s ours %7.3f s  ref %7.3f s  ratio %.2f [%.2f-%.2f] over %d pairs  peak %d MB%s" %
          (label, median(t_ours), median(t_ref), median(ratios), min(ratios), max(ratios), pairs,
           peak // 1024, text), flush=True)
    if missed:
        sys.exit(3)


if __name__ == "__main__":
    main(sys.argv[1:])
