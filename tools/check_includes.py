#!/usr/bin/env python3
"""Checks that the product's #include lines point one way, down the floors of the code.

The floors are the folders that the README's Layout lists, highest first:
- a file includes only files of its own floor or of floors below it;
- nothing outside platform/ reaches into one system's implementation (platform/posix/...);
- no two modules include each other, directly or round a loop. A module is a header and
  its source file together (display/console.h and display/console.cpp).

Prints every breach and exits 1 when there is one. Run: tools/check_includes.py [top]
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
# A line of the Layout's block that names a floor: four blanks, then the folder and a slash.
FLOOR_LINE = re.compile(r"^    ([a-z_]+)/")


def floors(top):
    """The folders of the README's Layout, highest first, and any fault in the list."""
    with open(os.path.join(top, "README.md"), encoding="utf-8") as f:
        text = f.read()
    at = text.find("\n## Layout")
    if at < 0:
        return [], ["README.md has no Layout section"]
    section = text[at + 1:].split("\n## ", 1)[0]
    order, faults = [], []
    for line in section.splitlines():
        match = FLOOR_LINE.match(line)
        if not match:
            continue
        folder = match.group(1)
        if order and order[-1] == folder:
            continue
        if folder in order:
            faults.append("README.md's Layout lists %s/ twice, apart: a folder is one floor" % folder)
            continue
        order.append(folder)
    if not order:
        faults.append("README.md's Layout lists no floors")
    return order, faults


def modules(top, product):
    """Module name -> the set of modules it includes, from every product file."""
    graph = {}
    for folder in product:
        for root, _, files in os.walk(os.path.join(top, folder)):
            for name in files:
                if not name.endswith((".h", ".cpp")):
                    continue
                path = os.path.join(root, name)
                module = os.path.splitext(os.path.relpath(path, top))[0]
                with open(path, encoding="utf-8") as f:
                    included = INCLUDE.findall(f.read())
                graph.setdefault(module, set()).update(
                    os.path.splitext(i)[0] for i in included if "/" in i)
    for module in graph:
        graph[module].discard(module)
    return graph


def breaches(graph, order):
    rank = {folder: k for k, folder in enumerate(order)}
    found = []
    for module, used in sorted(graph.items()):
        floor = module.split("/")[0]
        for other in sorted(used):
            target = other.split("/")[0]
            if target not in rank:
                found.append("%s: includes %s, which is on no floor of the Layout" % (module, other))
            elif rank[target] < rank[floor]:
                found.append("%s: includes %s, a floor up (%s/ is above %s/)" % (module, other, target, floor))
            system_part = other.startswith(("platform/posix/", "platform/windows/"))
            if system_part and floor != "platform":
                found.append("%s: reaches into one system's platform: %s" % (module, other))
    # Loops: a depth-first search that reports each back edge's cycle once.
    state = {}
    stack = []

    def visit(module):
        state[module] = "open"
        stack.append(module)
        for other in sorted(graph.get(module, ())):
            if state.get(other) == "open":
                loop = stack[stack.index(other):] + [other]
                found.append("loop: " + " -> ".join(loop))
            elif other not in state and other in graph:
                visit(other)
        stack.pop()
        state[module] = "done"

    for module in sorted(graph):
        if module not in state:
            visit(module)
    return found


def main():
    top = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
    order, found = floors(top)
    graph = modules(top, order)
    if order and not graph:
        found.append("no product sources under %s" % top)
    found += breaches(graph, order)
    for line in found:
        print(line)
    if not found:
        print("includes point one way, down %d floors (%s): %d modules"
              % (len(order), " ".join(f + "/" for f in order), len(graph)))
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
