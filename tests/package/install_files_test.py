"""Everything `cmake --install` copies out of the build directory is made by
building the `tembro` target alone, so that the quick build of the user guide
(`tools/build.sh tembro`, then `cmake --install build`) installs.

Reads the install script of the build and the Ninja graph of the `tembro`
target; builds nothing, so it can run beside the other tests.

usage: install_files_test.py BUILD_DIR NINJA
"""

import os
import pathlib
import re
import subprocess
import sys

BUILD, NINJA = pathlib.Path(sys.argv[1]), sys.argv[2]

# `file(INSTALL ... FILES "a" "b" ...)`: the quoted paths after FILES.
INSTALL = re.compile(r'file\(INSTALL .*? FILES ((?:"[^"]*" ?)+)')
QUOTED = re.compile(r'"([^"]*)"')
LABEL = re.compile(r'\[label="([^"]*)"')

installed = []
for script in sorted(BUILD.rglob("cmake_install.cmake")):
    for files in INSTALL.findall(script.read_text()):
        for path in QUOTED.findall(files):
            if path.startswith(f"{BUILD}/"):
                installed.append(os.path.relpath(path, BUILD))

graph = subprocess.run([NINJA, "-C", str(BUILD), "-t", "graph", "tembro"], capture_output=True, text=True,
                       check=True).stdout
built = set(LABEL.findall(graph))

if "tembro" not in installed or len(installed) < 2:
    sys.exit(f"FAIL: the install script lists {installed}; expected the program and the files made beside it")
missing = [path for path in installed if path not in built]
if missing:
    sys.exit("FAIL: installed but not built by the tembro target: " + ", ".join(missing))
print("installed from the build directory, all made by the tembro target:", ", ".join(installed))
