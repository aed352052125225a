#!/usr/bin/env python3
"""The tree's layering, read from its #include lines: python3 tests/layers/layers.py [ROOT]

Fails, naming the files, when
- a module of src/ includes one above it (the order below, the README's, top first);
- files include each other in a circle, anywhere in src/, sim/, tests/ or bench/;
- src/ reaches into sim/ or tests/, or sim/ or release/ reaches into tests/;
- a file of src/ outside the system's seams includes a header of the operating system.
"""
import os
import re
import sys

# Top first; a module may include only itself and modules after it. ui/win32 is the real window
# behind the portable controller, so it sits above ui.
ORDER = ["main", "ui/win32", "ui", "support", "install", "catalogue", "archive", "exec", "folders",
         "log", "os", "text", "base"]

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)

# The files that may include the operating system's headers, and the headers with a .h that are
# not the system's (the compiler's, zlib's); any other <....h> is taken for one of the system's.
SEAMS = re.compile(r"^src/(os/|ui/win32/|exec/process_(win32|posix)\.cpp$|main/main_win32\.cpp$)")
NOT_SYSTEM = re.compile(r"^(zlib|cxxabi|stdio|cpuid|\w*intrin)\.h$")
ANGLED = re.compile(r'^\s*#\s*include\s*<([^>]+\.h)>', re.M)


def sources(root, tops):
    for top in tops:
        for folder, _, names in os.walk(os.path.join(root, top)):
            for name in names:
                if name.endswith((".h", ".cpp")):
                    yield os.path.relpath(os.path.join(folder, name), root).replace(os.sep, "/")


def resolve(root, including, name):
    """The file an include names, as the build's include folders find it; None for a header of
    the system or one generated into the build folder."""
    for base in (os.path.dirname(including), "src", ".", "tests", "bench"):
        p = os.path.normpath(os.path.join(base, name)).replace(os.sep, "/")
        if os.path.isfile(os.path.join(root, p)):
            return p
    return None


def module(path):
    if not path.startswith("src/"):
        return None
    parts = path.split("/")
    return "ui/win32" if parts[1:3] == ["ui", "win32"] else parts[1]


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..")
    faults = []
    graph = {}
    for path in sources(root, ["src", "sim", "tests", "bench"]):
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
            text = f.read()
        names = INCLUDE.findall(text)
        if path.startswith("src/") and not SEAMS.match(path):
            faults += [f"{path} includes the system's <{h}>" for h in ANGLED.findall(text) if not NOT_SYSTEM.match(h)]
        graph[path] = [t for t in (resolve(root, path, n) for n in names) if t]

    for path, targets in graph.items():
        for t in targets:
            if path.startswith("src/") and not t.startswith("src/"):
                faults.append(f"{path} reaches out of src/: {t}")
            if path.startswith("sim/") and t.startswith("tests/"):
                faults.append(f"{path} reaches into tests/: {t}")
            a, b = module(path), module(t)
            if a and b and a != b:
                if a not in ORDER or b not in ORDER:
                    faults.append(f"{path} -> {t}: a module not in the order: {a if a not in ORDER else b}")
                elif ORDER.index(b) < ORDER.index(a):
                    faults.append(f"{path} includes {t}: {a} is below {b}")

    # Circles: a depth-first walk that finds an include back to a file still on its path.
    state, stack = {}, []

    def walk(p):
        state[p] = "open"
        stack.append(p)
        for t in graph.get(p, []):
            if state.get(t) == "open":
                faults.append("a circle: " + " -> ".join(stack[stack.index(t):] + [t]))
            elif t not in state:
                walk(t)
        stack.pop()
        state[p] = "done"

    sys.setrecursionlimit(10000)
    for p in sorted(graph):
        if p not in state:
            walk(p)

    # What the build and the release scripts name: sim/'s CMake and everything under release/.
    scripts = [os.path.join("sim", "CMakeLists.txt")]
    for folder, _, names in os.walk(os.path.join(root, "release")):
        scripts += [os.path.relpath(os.path.join(folder, n), root) for n in names]
    for s in scripts:
        with open(os.path.join(root, s), encoding="utf-8", errors="replace") as f:
            for number, line in enumerate(f, 1):
                if re.search(r"(^|[/\s\"'$}])tests/", line):
                    faults.append(f"{s}:{number} names tests/: {line.strip()}")

    for fault in faults:
        print(fault)
    print(f"{len(graph)} files, {sum(map(len, graph.values()))} includes of the tree's own: "
          + ("layering holds" if not faults else f"{len(faults)} faults"))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
