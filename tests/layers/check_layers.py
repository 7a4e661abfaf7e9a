#!/usr/bin/env python3
"""Fails when a source file includes a layer above its own.

The first argument is the layer graph as the build declares it, one line a layer: the
target name, its folder under src/, "PUBLIC" and the targets it links publicly, "PRIVATE" and
those it links privately. A file belongs to the deepest layer folder that holds it. Its
quoted includes must name its own layer or one whose headers the layer sees as the build
does (what it links, and what those link publicly, and so on); toolkit headers are for the
layers that see the toolkit.
Files outside every layer folder (main.cpp) wire the layers together and are not checked.
"""
import re
import sys
from pathlib import Path

TOOLKIT_TARGETS = {"PkgConfig::GTK3", "PkgConfig::WEBKIT", "PkgConfig::SOUP", "PkgConfig::GLIB"}
TOOLKIT_HEADER = re.compile(
    r"#\s*include\s*<(gtk/|gdk/|gdk-pixbuf/|webkit2/|jsc/|libsoup/|gio/|glib|gobject/|cairo)")
QUOTED_INCLUDE = re.compile(r'#\s*include\s*"([^"]+)"')


def read_graph(path):
    layers = {}
    for line in Path(path).read_text().splitlines():
        if line.strip():
            name, folder, _, *rest = line.split()
            split = rest.index("PRIVATE")
            layers[name] = (folder, rest[:split], rest[split + 1:])
    return layers


def reach(layers, name):
    """What name's files see: its own links, then public links only, as CMake passes them on."""
    _, public, private = layers[name]
    seen, todo = set(), list(public + private)
    while todo:
        dep = todo.pop()
        if dep not in seen:
            seen.add(dep)
            if dep in layers:
                todo.extend(layers[dep][1])
    return seen


def layer_of(folders, rel):
    """The layer whose folder is the longest prefix of rel's folders, or None."""
    parts = Path(rel).parts
    for n in range(len(parts), 0, -1):
        name = folders.get("/".join(parts[:n]))
        if name:
            return name
    return None


def main():
    layers = read_graph(sys.argv[1])
    src = Path(sys.argv[2])
    folders = {entry[0]: name for name, entry in layers.items()}
    reached = {name: reach(layers, name) for name in layers}
    faults = []
    for path in sorted(p for p in src.rglob("*") if p.suffix in {".h", ".cpp", ".c"}):
        rel = path.relative_to(src).as_posix()
        own = layer_of(folders, str(Path(rel).parent))
        if own is None:
            continue
        for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
            quoted = QUOTED_INCLUDE.match(line.strip())
            if quoted:
                target = layer_of(folders, str(Path(quoted.group(1)).parent))
                if target and target != own and target not in reached[own]:
                    faults.append(f"{rel}:{number}: {own} includes {quoted.group(1)} of {target}, "
                                  f"which it does not link")
            elif TOOLKIT_HEADER.match(line.strip()) and not (reached[own] & TOOLKIT_TARGETS):
                faults.append(f"{rel}:{number}: {own} includes a toolkit header: {line.strip()}")
    for fault in faults:
        print(fault)
    print(f"{len(faults)} layering faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
