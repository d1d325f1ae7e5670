#!/usr/bin/env python3
"""Checks that the modules of src/ include each other in layers.

A module is a header and its source file (console.h, console.cpp). Within
each folder named below, no module may reach itself again through the
project's includes; across folders, a layer includes only the layers below
it. Prints every loop and every include that goes against the layers, and
exits 1 when there is one.
"""
import pathlib
import re
import sys

# The folders whose modules must form no loop.
ACYCLIC = ("door", "compiler", "board")
# What each layer may include besides itself.
BELOW = {
    "common": {"platform"},
    "door": {"platform", "common"},
    "compiler": {"platform", "common"},
    "board": {"platform", "common"},
}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z]+)/([A-Za-z0-9_]+)\.h"', re.M)


def includes(path):
    return INCLUDE.findall(path.read_text(encoding="utf-8", errors="replace"))


def loops(graph):
    """The strongly connected parts of graph with more than one module."""
    index, low, stack, on_stack, found = {}, {}, [], set(), []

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
            part = []
            while True:
                w = stack.pop()
                on_stack.discard(w)
                part.append(w)
                if w == v:
                    break
            if len(part) > 1:
                found.append(sorted(part))

    for v in sorted(graph):
        if v not in index:
            visit(v)
    return found


def main(src):
    faults = []
    for folder in sorted(BELOW):
        for path in sorted((src / folder).glob("*.[ch]*")):
            for layer, module in includes(path):
                if layer != folder and layer not in BELOW[folder]:
                    faults.append(f"{folder}/{path.name} includes {layer}/{module}.h")
    for folder in ACYCLIC:
        graph = {}
        for path in sorted((src / folder).glob("*.[ch]*")):
            deps = graph.setdefault(path.stem, set())
            deps.update(m for layer, m in includes(path) if layer == folder and m != path.stem)
        for part in loops(graph):
            faults.append(f"{folder}: the modules {', '.join(part)} include each other in a loop")
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(pathlib.Path(sys.argv[1])))
