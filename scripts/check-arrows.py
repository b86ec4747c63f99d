#!/usr/bin/env python3
"""Fails when a folder of src/ reaches one it may not use.

Two looks, both against the one table below (the README's map of the tree):
- linking: every symbol a folder's library leaves undefined and another
  folder's library defines must come from a folder it may use;
- including: every header a folder's source names directly ("folder/x.h")
  must be its own or one of a folder it may use, and the use cases and what
  is below them include nothing of platform/http.

    scripts/check-arrows.py SRC_DIR LAYER=LIBRARY.a ...
"""
import os
import re
import subprocess
import sys

# Each folder and the folders it may use; model sits beside domain.
MAY_USE = {
    "platform": set(),
    "domain": {"platform"},
    "database": {"domain", "platform"},
    "service": {"database", "domain", "platform"},
    "api": {"service", "domain", "platform"},
    "middleware": {"platform"},
    "website": {"service", "middleware", "domain", "platform"},
    "app": {"api", "website", "service", "middleware", "database", "domain", "platform"},
}
FOLDER_LAYER = {"model": "domain"}
# Parts of a folder one may use that some folders still must not include:
# the use cases and what is below them know nothing of HTTP.
NEVER_INCLUDES = {
    "domain": ("platform/http/",),
    "database": ("platform/http/",),
    "service": ("platform/http/",),
}
FULL_INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def layer_of(folder):
    return FOLDER_LAYER.get(folder, folder)


def symbols(library):
    """(strong definitions, undefined references) of a static library."""
    out = subprocess.run(["nm", "--format=posix", library], check=True, capture_output=True,
                         text=True).stdout
    defined, undefined = set(), set()
    for line in out.splitlines():
        parts = line.split()
        if len(parts) < 2 or parts[0].endswith(":") or line.endswith(":"):
            continue
        name, kind = parts[0], parts[1]
        if kind == "U":
            undefined.add(name)
        elif kind in ("T", "D", "B", "R", "G", "S"):
            defined.add(name)
    return defined, undefined


def demangle(names):
    out = subprocess.run(["c++filt"], input="\n".join(names), check=True, capture_output=True,
                         text=True).stdout
    return out.splitlines()


def link_faults(libraries):
    tables = {layer: symbols(path) for layer, path in libraries.items()}
    owner = {}
    for layer, (defined, _) in tables.items():
        for name in defined:
            owner.setdefault(name, layer)
    faults = []
    for layer, (_, undefined) in tables.items():
        for name in sorted(undefined):
            by = owner.get(name)
            if by is not None and by != layer and by not in MAY_USE[layer]:
                faults.append((layer, by, name))
    if not faults:
        return []
    names = demangle([name for _, _, name in faults])
    return [f"{layer} uses {by}: {name}" for (layer, by, _), name in zip(faults, names)]


INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z_]+)/')


def include_faults(src):
    faults = []
    for folder in sorted(os.listdir(src)):
        root = os.path.join(src, folder)
        if not os.path.isdir(root):
            continue
        layer = layer_of(folder)
        if layer not in MAY_USE:
            continue
        for dirpath, _, files in os.walk(root):
            for file in sorted(files):
                if not file.endswith((".h", ".cpp", ".inc")):
                    continue
                path = os.path.join(dirpath, file)
                with open(path, encoding="utf-8") as f:
                    for number, line in enumerate(f, 1):
                        full = FULL_INCLUDE.match(line)
                        if full and full.group(1).startswith(NEVER_INCLUDES.get(layer, ())):
                            rel = os.path.relpath(path, src)
                            faults.append(f"{rel}:{number}: {layer} includes {full.group(1)}")
                        m = INCLUDE.match(line)
                        if not m:
                            continue
                        used = layer_of(m.group(1))
                        if used not in MAY_USE:
                            continue  # generated headers and the like
                        if used != layer and used not in MAY_USE[layer]:
                            rel = os.path.relpath(path, src)
                            faults.append(f"{rel}:{number}: {layer} includes {m.group(1)}/")
    return faults


def main(argv):
    if len(argv) < 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    libraries = {}
    for arg in argv[2:]:
        layer, _, path = arg.partition("=")
        if layer not in MAY_USE:
            print(f"unknown folder {layer!r}", file=sys.stderr)
            return 2
        libraries[layer] = path
    faults = include_faults(argv[1]) + link_faults(libraries)
    for fault in faults:
        print(fault, file=sys.stderr)
    if faults:
        print(f"{len(faults)} arrows crossed; see the map of the tree in README.md", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
