#!/usr/bin/env python3
"""The layout check over small trees of its own: each case writes an app/ with the ground, one area
and the wiring, changes one file, and expects the check to pass or to name the fault.

Usage: check_layout_test.py <check_layout.py>
"""
import os
import subprocess
import sys
import tempfile

CHECK = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), 'check_layout.py'))

TREE = {
    'app/core/README.md': '# core\n\nThe ground.\n\nUses: no other area.\n',
    'app/core/part.hpp': '#pragma once\n#include <string>\nnamespace app {\nstruct Shared;\nint& count_of(Shared& shared);\n}\n',
    'app/core/part.cpp': '#include "core/part.hpp"\n',
    'app/bible/README.md': '# bible\n\nThe library.\n\nUses: `core/`.\n',
    'app/bible/library.cpp': '#include "core/part.hpp"\n#include <bible/library.hpp>\n',
    'app/bible/library.hpp': '#pragma once\n',
    'app/wiring/README.md': '# wiring\n\nAbove the areas.\n\nUses: `core/`, `bible/`.\n',
    'app/wiring/shared.hpp': '#pragma once\n#include "core/part.hpp"\n',
    'app/wiring/shared.cpp': ('#include "wiring/shared.hpp"\nnamespace app {\n'
                              'int& count_of(Shared& shared) { return shared.count; }\n}\n'),
}

# name, {file: text written over the tree}, the problem expected (None: the check passes)
REACHES_UP = {
    'app/core/part.hpp': TREE['app/core/part.hpp'].replace('}\n', 'int library_size(Shared&);\n}\n'),
    'app/wiring/shared.cpp': TREE['app/wiring/shared.cpp'] + (
        'namespace app {\nint library_size(Shared& shared) {\n  return size(shared.library);\n}\n}\n'),
}
CASES = [
    ('a tree whose areas include only what their README lists', {}, None),
    ('the ground includes the wiring with angle brackets',
     {'app/core/part.cpp': '#include <wiring/shared.hpp>\n'}, 'app/core/part.cpp: includes wiring/shared.hpp'),
    ('the ground includes the wiring with quotes',
     {'app/core/part.cpp': '#include "wiring/shared.hpp"\n'}, 'app/core/part.cpp: includes wiring/shared.hpp'),
    ('the ground includes an area with angle brackets',
     {'app/core/part.cpp': '#include <bible/library.hpp>\n'}, 'app/core/part.cpp: includes bible/library.hpp'),
    ('an area includes one its README does not list',
     {'app/core/README.md': '# core\n\nUses: no other area.\n',
      'app/bible/README.md': '# bible\n\nUses: none.\n'}, "app/bible/library.cpp: includes core/part.hpp, but"),
    ('the ground declares a function the wiring defines from an area',
     REACHES_UP, 'app/core/README.md: "Defined above:" does not name `library_size()`'),
    ('the same, named in the ground\'s README',
     {**REACHES_UP, 'app/core/README.md': '# core\n\nDefined above: `library_size()`.\n\nUses: no other area.\n'}, None),
    ('a README names a function the wiring does not define for it',
     {'app/core/README.md': '# core\n\nDefined above: `library_size()`.\n\nUses: no other area.\n'},
     'app/core/README.md: "Defined above:" names `library_size()`'),
]


def run(changes):
    with tempfile.TemporaryDirectory() as root:
        for name, text in {**TREE, **changes}.items():
            os.makedirs(os.path.dirname(os.path.join(root, name)), exist_ok=True)
            with open(os.path.join(root, name), 'w', encoding='utf-8') as f:
                f.write(text)
        done = subprocess.run([sys.executable, CHECK, root], capture_output=True, text=True, timeout=60)
        return done.returncode, done.stdout + done.stderr


failed = 0
for name, changes, expected in CASES:
    code, output = run(changes)
    ok = code == 0 and not output.strip() if expected is None else code == 1 and expected in output
    if not ok:
        failed += 1
        print(f'FAIL {name}: exit {code}, expected {expected or "a pass"}\n{output}')
    else:
        print(f'ok   {name}')
sys.exit(1 if failed else 0)
