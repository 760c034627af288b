#!/usr/bin/env python3
"""Fails when an include under src/ runs against the floors of the house.

Every source file belongs to the room named by its first directory under src/.
A room may include only the rooms listed for it below: core includes nothing
but core, the template engine nothing but itself, services reach the disk, git
and the configuration only through the ports in core, and only the commands
wire adapters to services. Includes without a directory (generated headers)
are left alone.

    check_layers.py [SRC_DIR]    (default: the src/ beside this script's parent)
"""
import pathlib
import re
import sys

ALLOWED = {
    "jinja": {"jinja"},
    "core": {"core"},
    "infrastructure": {"infrastructure", "core", "jinja"},
    "application": {"application", "core"},
    "cli": {"cli", "core"},
    "commands": {"commands", "cli", "application", "infrastructure", "core"},
}

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def violations(src: pathlib.Path):
    found = []
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".h", ".cc") or not path.is_file():
            continue
        room = path.relative_to(src).parts[0]
        allowed = ALLOWED.get(room)
        if allowed is None:
            found.append(f"{path.relative_to(src)}: room '{room}' has no place among the floors")
            continue
        for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
            match = INCLUDE.match(line)
            if not match or "/" not in match.group(1):
                continue
            target = match.group(1).split("/")[0]
            if target not in allowed:
                found.append(f"{path.relative_to(src)}:{number}: {room} includes {match.group(1)}")
    return found


def main() -> int:
    src = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent / "src"
    found = violations(src)
    for line in found:
        print(line)
    print(f"{len(found)} include(s) against the floors")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
