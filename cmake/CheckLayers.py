#!/usr/bin/env python3
"""Checks every project #include against the modules' link dependencies.

Each module (one folder, one static library) may include its own headers and
those of the modules it links, directly or through them; its tests may also
include their test dependencies and testsupport/. An include that reaches
sideways or upwards is a layering fault: it names the file, the line and the
two modules.

Usage: CheckLayers.py SOURCE_DIR LAYERS_FILE
LAYERS_FILE has one line per module: "name folder dep,dep test_dep,test_dep".

The headers of testsupport/ are inline helpers for one module's tests (a
database fixture includes the database): they are checked where a test
includes them, against that test's dependencies, not on their own.
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def read_layers(path):
    modules = {}
    for line in open(path, encoding="utf-8"):
        fields = line.split(" ")
        if len(fields) < 2 or not fields[0].strip():
            continue
        name, folder = fields[0], fields[1].strip()
        deps = [d for d in (fields[2].strip() if len(fields) > 2 else "").split(",") if d]
        test_deps = [d for d in (fields[3].strip() if len(fields) > 3 else "").split(",") if d]
        modules[name] = {"folder": folder, "deps": deps, "test_deps": test_deps}
    return modules


def closure(modules, start):
    seen, todo = set(), list(start)
    while todo:
        name = todo.pop()
        if name in seen:
            continue
        seen.add(name)
        todo.extend(modules.get(name, {}).get("deps", []))
    return seen


def owner(modules, relpath):
    """The module whose folder holds relpath (the longest folder wins)."""
    best = None
    for name, m in modules.items():
        folder = m["folder"] + "/"
        if relpath.startswith(folder) and (best is None or len(folder) > len(modules[best]["folder"]) + 1):
            best = name
    return best


INLINE_HELPERS = "testsupport"


def check_file(source_dir, modules, name, rel, allowed, faults, seen):
    """Checks one file's project includes; follows inline test helpers."""
    checked = 0
    path = os.path.join(source_dir, rel)
    for number, line in enumerate(open(path, encoding="utf-8", errors="replace"), 1):
        match = INCLUDE.match(line)
        if not match:
            continue
        included = match.group(1)
        target = owner(modules, included)
        if target is None:
            continue  # generated headers
        checked += 1
        if target not in allowed:
            faults.append(f"{rel}:{number}: module '{name}' includes \"{included}\" "
                          f"of module '{target}', which it does not depend on")
        elif target == INLINE_HELPERS and included.endswith(".hpp") and included not in seen:
            seen.add(included)
            if os.path.exists(os.path.join(source_dir, included)):
                checked += check_file(source_dir, modules, name, included, allowed, faults, seen)
    return checked


def main(source_dir, layers_file):
    modules = read_layers(layers_file)
    faults = []
    checked = 0
    for name, m in sorted(modules.items()):
        folder = os.path.join(source_dir, m["folder"])
        for dirpath, dirnames, filenames in os.walk(folder):
            dirnames[:] = [d for d in dirnames if d not in ("node_modules", "dist")]
            for filename in sorted(filenames):
                if not filename.endswith((".cpp", ".hpp", ".h", ".cpp.in")):
                    continue
                path = os.path.join(dirpath, filename)
                rel = os.path.relpath(path, source_dir)
                if owner(modules, rel) != name:
                    continue  # a module in a subfolder checks its own files
                if name == INLINE_HELPERS and not filename.endswith(".cpp"):
                    continue  # checked where a test includes it
                is_test = filename.endswith("_test.cpp")
                allowed = closure(modules, [name])
                if is_test:
                    allowed |= closure(modules, m["test_deps"] + [INLINE_HELPERS])
                checked += check_file(source_dir, modules, name, rel, allowed, faults, set())
    for fault in faults:
        print(fault)
    print(f"{checked} project includes checked, {len(faults)} crossing the layering")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
