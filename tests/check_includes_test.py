#!/usr/bin/env python3
"""The include check of scripts/check-includes.py on small trees: the rules of
the real scripts/arrows.txt, a tree that keeps them, and one breach per case.

  check_includes_test.py [CASE...]   CASE: a test name without its test_ (all
                                     when none is given)"""
import pathlib
import shutil
import subprocess
import sys
import tempfile
import unittest

SOURCE = pathlib.Path(__file__).resolve().parent.parent

# A tree that keeps the arrows: each part in its namespace, the host reached
# only where that is allowed.
GOOD = {
    "base/shortstr.h": '#pragma once\n#include <string>\nnamespace base {\nstruct S {};\n}  // namespace base\n',
    "pc/files.cpp": '#include <fstream>\n#include <unistd.h>\n#include "base/shortstr.h"\n'
                    'namespace pc {\nconst char* kSelf = "/proc/self/exe";\n}  // namespace pc\n',
    "term/terminfo.cpp": '#include <term.h>\n#include "pc/files.h"\nnamespace terminfo {\n}\n',
    "console/prompts.h": '#pragma once\n#include "pc/files.h"\nnamespace console {\n}  // namespace console\n',
    "keydata/keymap.cpp": '#include "base/shortstr.h"\n#include "pc/files.h"\n'
                          "namespace keydata {\nnamespace {\n}  // namespace\n}  // namespace keydata\n",
    "helpc/compile.cpp": '#include <thread>\n#include "keydata/keymap.h"\nnamespace helpc {\n}\n',
    "apps/preset_cli.cpp": '#include <cstdio>\n#include "pc/hostdir.h"\n// not /proc/self/exe: pc/ asks\n'
                           "namespace apps {\nnamespace fs = std::filesystem_free;\n}  // namespace apps\n",
}


def run_check(files):
    """The check's exit code and lines on a tree of GOOD with files put over it
    (None: the file left out)."""
    with tempfile.TemporaryDirectory() as d:
        root = pathlib.Path(d)
        for f in ("scripts/arrows.txt", "scripts/check-includes.py", "docs/DEVELOPING.md"):
            (root / f).parent.mkdir(parents=True, exist_ok=True)
            shutil.copy(SOURCE / f, root / f)
        for name, text in {**GOOD, **files}.items():
            if text is None:
                continue
            (root / name).parent.mkdir(parents=True, exist_ok=True)
            (root / name).write_text(text)
        r = subprocess.run([sys.executable, str(root / "scripts/check-includes.py"), "--root", str(root)],
                           capture_output=True, text=True)
        return r.returncode, r.stdout.splitlines()


class CheckIncludes(unittest.TestCase):
    def refused(self, files, line):
        code, lines = run_check(files)
        self.assertEqual(code, 1, lines)
        self.assertEqual(lines, [line])

    def test_good_tree(self):
        code, lines = run_check({})
        self.assertEqual(code, 0, lines)
        self.assertEqual(lines, [f"includes: {len(GOOD)} files keep the arrows and namespaces of arrows.txt"])

    def test_keydata_includes_console(self):
        self.refused({"keydata/keymap.cpp": '#include "console/prompts.h"\nnamespace keydata {\n}\n'},
                     'keydata/keymap.cpp:1: #include "console/prompts.h": keydata may not include console')

    def test_base_includes_the_project(self):
        self.refused({"base/pad.h": '#pragma once\n#include "pc/files.h"\nnamespace base {\n}\n'},
                     'base/pad.h:2: #include "pc/files.h": base may not include pc')

    def test_namespace_of_another_part(self):
        self.refused({"keydata/keylist.h": "#pragma once\nnamespace keyinst {\nstruct KeySlot {};\n}\n"},
                     "keydata/keylist.h:2: namespace keyinst in the part keydata: its files are in namespace keydata")

    def test_nested_namespace_of_another_part(self):
        self.refused({"sheet/sheet.cpp": "namespace keyinst::sheet {\n}\n"},
                     "sheet/sheet.cpp:1: namespace keyinst in the part sheet: its files are in namespace sheet")

    def test_fstream_in_apps(self):
        self.refused({"apps/preset_cli.cpp": "#include <fstream>\nnamespace apps {\n}\n"},
                     "apps/preset_cli.cpp:1: #include <fstream>: reaches the host, outside the parts "
                     "bench fuzz pc term tests tools")

    def test_filesystem_in_keydata(self):
        self.refused({"keydata/mapfile.cpp": "#include <filesystem>\nnamespace keydata {\n}\n"},
                     "keydata/mapfile.cpp:1: #include <filesystem>: reaches the host, outside the parts "
                     "bench fuzz pc term tests tools")

    def test_thread_outside_helpc(self):
        self.refused({"keydata/conflicts.cpp": "#include <thread>\nnamespace keydata {\n}\n"},
                     "keydata/conflicts.cpp:1: #include <thread>: reaches the host, outside the parts "
                     "bench fuzz helpc pc term tests tools")

    def test_csignal_in_keyinst(self):
        self.refused({"keyinst/guard.cpp": "#include <csignal>\nnamespace keyinst {\n}\n"},
                     "keyinst/guard.cpp:1: #include <csignal>: reaches the host, outside the parts "
                     "bench fuzz pc term tests tools")

    def test_posix_header_in_envcfg(self):
        self.refused({"envcfg/cli.cpp": "#include <unistd.h>\nnamespace envcfg {\n}\n"},
                     "envcfg/cli.cpp:1: #include <unistd.h>: a host header, outside the parts "
                     "bench fuzz pc term tests tools")

    def test_proc_self_in_apps(self):
        self.refused({"apps/preset_cli.cpp": 'namespace apps {\nauto self = read_link("/proc/self/exe");\n}\n'},
                     "apps/preset_cli.cpp:2: names /proc/self, outside the parts bench fuzz pc term tests tools")


if __name__ == "__main__":
    cases = [f"CheckIncludes.test_{c}" for c in sys.argv[1:]]
    unittest.main(argv=[sys.argv[0], "-v"] + cases)
