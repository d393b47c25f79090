#!/usr/bin/env python3
"""The 64-bit ARM binary: cross-compiled here as tools/release builds it, run under qemu.

    aarch64_test.py --x86-binary B --version V --work DIR [unittest arguments]

Exits with 77 (skipped) where Debian's cross tool chain or qemu-user-static is absent
(tools/setup --cross installs both). The build is kept in DIR/build, so a rerun compiles only
what changed.
"""

import argparse
import os
import platform
import re
import shutil
import subprocess
import sys
import sysconfig
import tempfile
import unittest
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "packaging"))
import make_wheel
import zorvik_build

SKIPPED = 77
GLIBC = {"libc.so.6", "libm.so.6", "libpthread.so.0", "libdl.so.2", "librt.so.1",
         "ld-linux-aarch64.so.1"}
FORMATS = ("full", "concise", "json", "github")
ARGS = None


def run(command, **kwargs):
    return subprocess.run([str(part) for part in command], capture_output=True, **kwargs)


class Aarch64Test(unittest.TestCase):
    def setUp(self):
        self.work = Path(tempfile.mkdtemp(dir=ARGS.work, prefix=self.id().rsplit(".", 1)[-1]))
        self.addCleanup(shutil.rmtree, self.work)
        # Run through a wrapper so that every harness that takes a binary runs it under qemu.
        self.zorvik = self.work / "zorvik"
        self.zorvik.write_text(f'#!/bin/sh\nexec {ARGS.qemu} {ARGS.binary} "$@"\n')
        self.zorvik.chmod(0o755)

    def test_needs_only_glibc_and_is_tagged_by_its_symbol_versions(self):
        header = run(["readelf", "-h", ARGS.binary], text=True).stdout
        self.assertRegex(header, r"Machine:\s+AArch64")
        dynamic = run(["readelf", "-d", "-W", ARGS.binary], text=True).stdout
        needed = set(re.findall(r"\(NEEDED\)\s+Shared library: \[(.+)\]", dynamic))
        self.assertTrue(needed, dynamic)
        self.assertLessEqual(needed, GLIBC)
        versions = run(["readelf", "-V", "-W", ARGS.binary], text=True).stdout
        floor = max((int(major), int(minor))
                    for major, minor in re.findall(r"Name: GLIBC_(\d+)\.(\d+)", versions))
        wheel = make_wheel.build_wheel(ARGS.binary, self.work / "dist", ARGS.version)
        self.assertEqual(wheel.name, f"zorvik-{ARGS.version}-py3-none-"
                                     f"manylinux_{floor[0]}_{floor[1]}_aarch64.whl")
        # Built and packed twice, the same bytes.
        again = make_wheel.build_wheel(ARGS.binary, self.work / "again", ARGS.version)
        self.assertEqual(again.read_bytes(), wheel.read_bytes())

    def test_end_to_end_cases(self):
        cases = run([sys.executable, ROOT / "tests" / "e2e" / "run_cases.py",
                     "--binary", self.zorvik, ROOT / "tests" / "e2e" / "cases"], text=True)
        self.assertEqual(cases.returncode, 0, cases.stdout[-4000:] + cases.stderr[-4000:])

    def test_same_output_as_x86_64_over_the_standard_library(self):
        library = Path(sysconfig.get_path("stdlib"))
        # The library's test data holds files in legacy encodings, which end a run with an
        # error; every other file is checked.
        files = []
        for path in sorted(library.rglob("*.py")):
            try:
                path.read_bytes().decode("utf-8")
            except (OSError, UnicodeDecodeError):
                continue
            files.append(path.relative_to(library))
        if len(files) < 100:
            self.skipTest(f"no Python standard library at {library}")
        for output_format in FORMATS:
            with self.subTest(output_format=output_format):
                command = ["check", "--isolated", "--select", "ALL", "--statistics",
                           "--output-format", output_format, *files]
                native = run([ARGS.x86_binary, *command], cwd=library)
                emulated = run([self.zorvik, *command], cwd=library)
                self.assertEqual(native.returncode, 1, native.stderr)
                self.assertTrue(native.stdout)
                self.assertEqual((emulated.returncode, emulated.stderr),
                                 (native.returncode, native.stderr))
                self.assertTrue(emulated.stdout == native.stdout, "outputs differ")


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--x86-binary", type=Path, required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--work", type=Path, required=True)
    ARGS, rest = parser.parse_known_args()
    if platform.machine() != "x86_64":
        print(f"skipped: cross-compiles from x86-64 (this is {platform.machine()})")
        sys.exit(SKIPPED)
    missing = [tool for tool in ("aarch64-linux-gnu-g++", "aarch64-linux-gnu-strip",
                                 "qemu-aarch64-static") if shutil.which(tool) is None]
    if not Path("/usr/lib/aarch64-linux-gnu/libutf8proc.a").is_file():
        missing.append("libutf8proc-dev:arm64")
    if missing:
        print(f"skipped: needs {', '.join(missing)} (tools/setup --cross)")
        sys.exit(SKIPPED)
    ARGS.x86_binary = ARGS.x86_binary.resolve()
    ARGS.work = ARGS.work.resolve()
    ARGS.qemu = shutil.which("qemu-aarch64-static")
    try:
        ARGS.binary = zorvik_build.build_binary(ARGS.work / "build",
                                                zorvik_build.cmake_options("aarch64"))
    except zorvik_build.BuildFailed as error:
        sys.exit(f"aarch64 build: {error}")
    os.makedirs(ARGS.work, exist_ok=True)
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)


if __name__ == "__main__":
    main()
