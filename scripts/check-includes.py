#!/usr/bin/env python3
"""Reads the #include graph of the source folders and reports what breaks the layering.

A folder is a directory holding sources (platform/frontend is its own folder, beside platform).
Reported, one line each:
  loop      units (x.h with x.cpp) of one folder that include each other in a circle
  folders   folders that include each other (directly or round a circle)
  upward    an include of a folder the layering puts above (or beside) the includer
  writer    a file of a program's room including the keyed-file writer
  frontend  a tool including the host front end
Exits with 1 when anything is reported, so CI can run it. Usage: check-includes.py [SOURCE_DIR]
"""
import os
import re
import sys

ROOT = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
ROOMS = ["shell", "tools", "show", "maps", "display", "clock", "store", "geo", "platform"]
# The layers, top first; a folder may include folders of its own layer or lower ones, as long as
# no two folders include each other. zimtool, the program, stands above the tools' libraries.
LAYERS = [
    ["shell"],
    ["tools/zimtool"],
    ["tools/*"],
    ["show"],
    ["maps"],
    ["display"],
    ["clock", "store", "geo"],
    ["platform/frontend"],
    ["platform/render"],
    ["platform", "platform/font"],
]
PROGRAM_ROOMS = ("shell", "show", "maps", "display", "clock", "geo")
WRITER_HEADERS = ("store/writer.h",)
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def layer_of(folder):
    for rank, names in enumerate(LAYERS):
        for name in names:
            if folder == name or (name.endswith("/*") and folder.startswith(name[:-1])):
                return rank
    return None


def sources():
    for room in ROOMS:
        for base, dirs, files in os.walk(os.path.join(ROOT, room)):
            dirs.sort()
            for name in sorted(files):
                if name.endswith((".h", ".cpp")):
                    yield os.path.relpath(os.path.join(base, name), ROOT)


def includes(path):
    found = []
    with open(os.path.join(ROOT, path), encoding="utf-8", errors="replace") as f:
        for line in f:
            m = INCLUDE.match(line)
            if not m:
                continue
            target = m.group(1)
            if os.path.exists(os.path.join(ROOT, target)):
                found.append(target)
            elif os.path.exists(os.path.join(ROOT, os.path.dirname(path), target)):
                found.append(os.path.normpath(os.path.join(os.path.dirname(path), target)))
    return found


def cycles(graph):
    """The strongly connected components with more than one node (Tarjan)."""
    index, low, stack, on_stack, out = {}, {}, [], set(), []

    def visit(v):
        index[v] = low[v] = len(index)
        stack.append(v)
        on_stack.add(v)
        for w in sorted(graph.get(v, ())):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on_stack:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            component = []
            while True:
                w = stack.pop()
                on_stack.discard(w)
                component.append(w)
                if w == v:
                    break
            if len(component) > 1:
                out.append(sorted(component))

    sys.setrecursionlimit(10000)
    for v in sorted(graph):
        if v not in index:
            visit(v)
    return out


def main():
    files = {path: includes(path) for path in sources()}
    folder = lambda p: os.path.dirname(p)
    problems = []

    # Inside one folder, between units: a unit is a header with its .cpp (x.h and x.cpp), so
    # x.cpp including y.h while y.cpp includes x.h is a circle too.
    unit = lambda p: os.path.splitext(p)[0]
    by_folder = {}
    for path, targets in files.items():
        for target in targets:
            if folder(target) == folder(path) and unit(target) != unit(path):
                by_folder.setdefault(folder(path), {}).setdefault(unit(path), set()).add(unit(target))
    for name in sorted(by_folder):
        for component in cycles(by_folder[name]):
            problems.append("loop      " + " <-> ".join(component))

    folder_graph = {}
    for path, targets in files.items():
        for target in targets:
            a, b = folder(path), folder(target)
            if a != b:
                folder_graph.setdefault(a, set()).add(b)
    for component in cycles(folder_graph):
        problems.append("folders   " + " <-> ".join(component))

    for path in sorted(files):
        here = layer_of(folder(path))
        for target in files[path]:
            there = layer_of(folder(target))
            if folder(target) == folder(path) or here is None or there is None:
                continue
            if there < here:
                problems.append(f"upward    {path} includes {target}")
            if path.startswith(PROGRAM_ROOMS) and target in WRITER_HEADERS:
                problems.append(f"writer    {path} includes {target}")
            if path.startswith("tools/") and target.startswith("platform/frontend/"):
                problems.append(f"frontend  {path} includes {target}")

    for line in problems:
        print(line)
    counts = f"{len(files)} files, {sum(len(t) for t in files.values())} includes"
    print(("include check: " + counts + ", " + f"{len(problems)} problem(s)") if problems
          else f"include check: {counts}, no loops, nothing upward")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
