#!/usr/bin/env python3
"""Checks that the product's #include lines point one way.

- core/ includes only core/; platform/ includes only core/ and platform/.
- Nothing outside platform/ reaches into one system's implementation (platform/posix/...).
- No two modules include each other, directly or round a loop. A module is a header and
  its source file together (display/console.h and display/console.cpp).

Prints every breach and exits 1 when there is one. Run: tools/check_includes.py [top]
"""
import os
import re
import sys

PRODUCT = ("core", "platform", "display", "editing", "help", "lifecycle")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def modules(top):
    """Module name -> the set of modules it includes, from every product file."""
    graph = {}
    for folder in PRODUCT:
        for root, _, files in os.walk(os.path.join(top, folder)):
            for name in files:
                if not name.endswith((".h", ".cpp")):
                    continue
                path = os.path.join(root, name)
                module = os.path.splitext(os.path.relpath(path, top))[0]
                with open(path, encoding="utf-8") as f:
                    included = INCLUDE.findall(f.read())
                graph.setdefault(module, set()).update(
                    os.path.splitext(i)[0] for i in included
                    if i.split("/")[0] in PRODUCT)
    for module in graph:
        graph[module].discard(module)
    return graph


def breaches(graph):
    found = []
    for module, used in sorted(graph.items()):
        floor = module.split("/")[0]
        for other in sorted(used):
            target = other.split("/")[0]
            if floor == "core" and target != "core":
                found.append("%s: core/ includes %s" % (module, other))
            if floor == "platform" and target not in ("core", "platform"):
                found.append("%s: platform/ includes %s" % (module, other))
            system_part = other.startswith(("platform/posix/", "platform/windows/"))
            if system_part and not module.startswith("platform/"):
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
            elif other not in state:
                visit(other)
        stack.pop()
        state[module] = "done"

    for module in sorted(graph):
        if module not in state:
            visit(module)
    return found


def main():
    top = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
    graph = modules(top)
    if not graph:
        print("no product sources under %s" % top)
        return 1
    found = breaches(graph)
    for line in found:
        print(line)
    if not found:
        print("includes point one way: %d modules" % len(graph))
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
