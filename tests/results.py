#!/usr/bin/env python3
"""What the test stages ran, case by case, from CTest's JUnit files: every skipped case with its
reason, then one closing line of passed, failed and skipped cases.

Usage: tests/results.py STAGE=JUNIT.xml ...  (STAGE names the stage in the list of skipped cases)
       tests/results.py --cases JUNIT.xml     (each case as "program<TAB>case<TAB>outcome")

Natively each CTest test is one case; under Wine it is a whole program, whose cases are read
from its GoogleTest output. A program that ended before a case finished counts that case as
failed; a test that is not a GoogleTest program counts as one case."""
import re
import sys
import xml.etree.ElementTree as ET

END = re.compile(r"^\[ +(OK|FAILED|SKIPPED) +\] (\S+?)(?:, where .*)? \(\d+ ms\)$")
RUN = re.compile(r"^\[ RUN +\] (\S+)$")
SKIP_AT = re.compile(r"(?::\d+|\(\d+\)): Skipped$")


def cases(output):
    """(name, outcome, skip reason) for each case in one program's GoogleTest output."""
    running, reason, in_reason = None, [], False
    for line in output.splitlines():
        line = line.rstrip("\r")
        if m := RUN.match(line):
            running, reason, in_reason = m.group(1), [], False
        elif m := END.match(line):
            yield m.group(2), m.group(1), " ".join(reason).strip()
            running, in_reason = None, False
        elif running and SKIP_AT.search(line):
            in_reason = True
        elif running and in_reason:
            reason.append(line.strip())
    if running:
        yield running, "FAILED", ""


def outcomes(path):
    """(program, case, outcome) for every case of one JUnit file."""
    try:
        suite = ET.parse(path).getroot()
    except (OSError, ET.ParseError):
        return  # the stage did not get as far as its tests
    for test in suite.iter("testcase"):
        out = test.findtext("system-out") or ""
        found = list(cases(out))
        if not found:  # not a GoogleTest program, or one that never started a case
            outcome = {"run": "OK", "notrun": "SKIPPED"}.get(test.get("status"), "FAILED")
            last = [l for l in out.splitlines() if l.strip()]
            found = [(test.get("name"), outcome, last[-1].strip() if last else "")]
        for name, outcome, reason in found:
            yield test.get("name"), name, outcome, reason


def main(args):
    if args[:1] == ["--cases"]:
        words = {"OK": "passed", "FAILED": "failed", "SKIPPED": "skipped"}
        for program, name, outcome, _ in outcomes(args[1]):
            print(f"{program}\t{name}\t{words[outcome]}")
        return
    counts = {"OK": 0, "FAILED": 0, "SKIPPED": 0}
    skipped = {}  # (case, reason) -> stages
    failed = []
    for arg in args:
        stage, _, path = arg.partition("=")
        for _, name, outcome, reason in outcomes(path):
            counts[outcome] += 1
            if outcome == "SKIPPED":
                skipped.setdefault((name, reason or "no reason given"), []).append(stage)
            elif outcome == "FAILED":
                failed.append(f"{stage}: {name}")
    if skipped:
        print(f"Skipped cases ({counts['SKIPPED']}), each with its reason and where it skipped:")
        for (name, reason), stages in sorted(skipped.items()):
            print(f"  {name} ({', '.join(stages)}): {reason}")
    if failed:
        print(f"Failed cases ({len(failed)}):")
        for f in failed:
            print(f"  {f}")
    print(f"Cases: {counts['OK']} passed, {counts['FAILED']} failed, {counts['SKIPPED']} skipped")


if __name__ == "__main__":
    main(sys.argv[1:])
