#!/usr/bin/env python3
"""scripts/check-layers over small planted trees: a clean tree passes, and each
kind of fault fails with its message."""

import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts",
                      "check-layers")

TABLE = """# Layers

| folder | may use | holds |
|---|---|---|
| `low/` | Qt Core | the leaf |
| `mid/`, `side/` | `low/` | two folders beside each other |
"""

# A clean tree: both upper folders use the leaf, one header beside its source.
CLEAN = {
    "low/a.h": "",
    "low/a.cpp": '#include "low/a.h"\n',
    "mid/b.h": '#include "low/a.h"\n',
    "side/c.h": '#include "low/a.h"\n#include "side/c.moc"\n',  # generated: not in the tree
}

CASES = [
    ("upward include", {"low/d.cpp": '#include "low/a.h"\n#include "mid/b.h"\n'},
     ['low/d.cpp:2: #include "mid/b.h": upward: `low/` may not use `mid/` '
      "(its row in docs/architecture.md: `low/` may use no folder)",
      "loop between folders: `low/` -> `mid/` -> `low/`"]),
    ("sideways include", {"mid/e.cpp": '  #  include "side/c.h"\n'},
     ['mid/e.cpp:1: #include "side/c.h": sideways: `mid/` may not use `side/` '
      "(its row in docs/architecture.md: `mid/` may use `low/`)"]),
    ("two-file loop", {"low/x.h": '#include "low/y.h"\n', "low/y.h": '#include "x.h"\n'},
     ["loop between files: low/x.h -> low/y.h -> low/x.h"]),
    ("folder without a row", {"new/f.h": '#include "low/a.h"\n'},
     ["new/f.h: folder `new/` has no row in docs/architecture.md"]),
]


def check(files):
    """Runs the script over a tree of `files`: (exit status, standard error)."""
    with tempfile.TemporaryDirectory() as root:
        for path, content in {"docs/architecture.md": TABLE, **files}.items():
            os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
            with open(os.path.join(root, path), "w", encoding="utf-8") as out:
                out.write(content)
        run = subprocess.run([sys.executable, SCRIPT, "--root", root], capture_output=True,
                             text=True)
        return run.returncode, run.stderr


class CheckLayersTest(unittest.TestCase):
    def test_a_clean_tree_passes(self):
        status, errors = check(CLEAN)
        self.assertEqual(status, 0, errors)
        problems = [l for l in errors.splitlines() if not l.startswith("check-layers: note: ")]
        self.assertEqual(problems, [])

    def test_each_fault_fails_with_its_message(self):
        for what, planted, messages in CASES:
            with self.subTest(what):
                status, errors = check({**CLEAN, **planted})
                self.assertEqual(status, 1, errors)
                for message in messages:
                    self.assertIn("check-layers: " + message + "\n", errors)


if __name__ == "__main__":
    unittest.main()
