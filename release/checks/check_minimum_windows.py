#!/usr/bin/env python3
"""PrinterInstaller.exe states one minimum Windows version, Windows 10 version 1607, and keeps to it:
the PE header asks for Windows 10, the embedded manifest declares Windows 10 and 11 and nothing
older, and no function that came with a later Windows 10 release is imported (such a one would be
looked up at run time, with a fallback). Prints what differs and exits 1 then.
Usage: check_minimum_windows.py <PrinterInstaller.exe> <objdump>"""
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "release"))
import pe  # noqa: E402

exe, objdump = sys.argv[1:3]
problems = []

with open(exe, "rb") as f:
    header = pe.Pe(f.read())
for what, got in (("OS version", header.os_version()), ("subsystem version", header.subsystem_version())):
    if got != "10.0":
        problems.append(f"the PE header's {what} is {got}, not 10.0")

WINDOWS_10_AND_11 = "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"
manifest = subprocess.run(["wrestool", "--extract", "--raw", "--type=24", exe],
                          check=True, capture_output=True).stdout.decode("utf-8", errors="replace")
declared = re.findall(r'<supportedOS\s+Id="([^"]+)"', manifest)
if declared != [WINDOWS_10_AND_11]:
    problems.append(f"the manifest declares {declared or 'no supportedOS'}, not only Windows 10 and 11")

# Functions of Windows 10 releases after 1607 that a program like this one would reach for.
LATER = {
    "SetProcessDpiAwarenessContext": "1703", "SetDialogDpiChangeBehavior": "1703",
    "GetDialogDpiChangeBehavior": "1703", "SetDialogControlDpiChangeBehavior": "1703",
    "GetDialogControlDpiChangeBehavior": "1703", "GetSystemDpiForProcess": "1803",
    "GetDpiFromDpiAwarenessContext": "1803", "SetThreadDpiHostingBehavior": "1803",
    "GetThreadDpiHostingBehavior": "1803", "GetWindowDpiHostingBehavior": "1803",
    "VirtualAlloc2": "1803", "MapViewOfFile3": "1803", "IsWow64Process2": "1709",
    "CreatePseudoConsole": "1809", "ResizePseudoConsole": "1809", "ClosePseudoConsole": "1809",
    "GetTempPath2W": "21H2 updates", "GetTempPath2A": "21H2 updates", "GetMachineTypeAttributes": "11",
}
dump = subprocess.run([objdump, "-p", exe], check=True, capture_output=True, text=True).stdout
imported = set(re.findall(r"^\t[0-9a-f]+\s+\d+\s+(\w+)", dump, re.MULTILINE))
if not imported:
    problems.append("no imported functions listed")
for name in sorted(imported & LATER.keys()):
    problems.append(f"imports {name}, which Windows 10 has only from version {LATER[name]}")

for p in problems:
    print(f"{exe}: {p}", file=sys.stderr)
sys.exit(1 if problems else 0)
