#!/usr/bin/env python3
"""The floors hold in src/, the include check sees a breach, and the map in
docs/architecture.md lists exactly the directories the tree has."""
import pathlib
import re
import sys
import tempfile
import unittest

ROOT = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tools"))

import check_layers  # noqa: E402


class Floors(unittest.TestCase):
    def test_the_tree_keeps_its_floors(self):
        self.assertEqual(check_layers.violations(ROOT / "src"), [])

    def test_each_kind_of_breach_is_found_and_allowed_includes_are_not(self):
        files = {
            "core/rules/a.cc": '#include "core/models/value.h"\n#include "infrastructure/output/x.h"\n',
            "jinja/b.cc": '#include "jinja/value.h"\n#include "core/models/value.h"\n',
            "application/services/c.cc": '#include "core/ports/file_system.h"\n  #  include "infrastructure/y.h"\n',
            "infrastructure/d.cc": '#include "jinja/engine.h"\n#include "application/services/s.h"\n',
            "cli/e.cc": '#include "commands/gen.h"\n#include "tembro_commit.h"\n#include <vector>\n',
            "commands/f.cc": '#include "infrastructure/z.h"\n#include "application/services/s.h"\n#include "cli/c.h"\n',
            "tools/g.cc": "// a room the floors do not know\n",
        }
        with tempfile.TemporaryDirectory() as tmp:
            src = pathlib.Path(tmp)
            for name, text in files.items():
                (src / name).parent.mkdir(parents=True, exist_ok=True)
                (src / name).write_text(text, encoding="utf-8")
            self.assertEqual(
                check_layers.violations(src),
                [
                    "application/services/c.cc:2: application includes infrastructure/y.h",
                    "cli/e.cc:1: cli includes commands/gen.h",
                    "core/rules/a.cc:2: core includes infrastructure/output/x.h",
                    "infrastructure/d.cc:2: infrastructure includes application/services/s.h",
                    "jinja/b.cc:2: jinja includes core/models/value.h",
                    "tools/g.cc: room 'tools' has no place among the floors",
                ],
            )


class Map(unittest.TestCase):
    def test_the_directory_table_lists_the_tree(self):
        text = (ROOT / "docs/architecture.md").read_text(encoding="utf-8")
        table = text.split("## What each directory owns", 1)[1].split("\n## ", 1)[0]
        listed = re.findall(r"^\| `(src/[^`]+)` \|", table, flags=re.M)
        self.assertEqual(len(listed), len(set(listed)), "a directory is listed twice")
        actual = sorted(
            str(d.relative_to(ROOT))
            for d in (ROOT / "src").rglob("*")
            if d.is_dir() and any(f.suffix in (".h", ".cc") for f in d.iterdir() if f.is_file())
        )
        self.assertEqual(sorted(listed), actual)

    def test_every_named_adapter_and_port_exists(self):
        text = (ROOT / "docs/architecture.md").read_text(encoding="utf-8")
        table = text.split("## Ports and their adapters", 1)[1].split("\n## ", 1)[0]
        sources = "\n".join(p.read_text(encoding="utf-8") for p in (ROOT / "src").rglob("*.h"))
        names = re.findall(r"`([A-Z][A-Za-z]+)`", table)
        self.assertGreater(len(names), 10)
        for name in names:
            self.assertRegex(sources, rf"\bclass {name}\b", name)


if __name__ == "__main__":
    unittest.main()
