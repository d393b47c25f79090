#!/usr/bin/env python3
"""How zorvik reaches its users: the self-contained binary, the wheel, `pip install .`.

    packaging_test.py --binary B --version V --python PY --work DIR [unittest arguments]

Every pip call runs offline (`--no-index`) in a fresh venv of PY.
"""

import argparse
import base64
import email.parser
import hashlib
import json
import os
import platform
import re
import shutil
import subprocess
import sys
import tarfile
import tempfile
import unittest
import zipfile
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "packaging"))
import make_wheel
import zorvik_build

ARGS = None
GLIBC = {"libc.so.6", "libm.so.6", "libpthread.so.0", "libdl.so.2", "librt.so.1",
         "ld-linux-x86-64.so.2", "ld-linux-aarch64.so.1"}

PROJECT = {
    "pyproject.toml": '[tool.zorvik]\noutput-format = "concise"\n\n'
                      '[tool.zorvik.lint]\nselect = ["ZV010"]\n',
    "app/shapes.py": "def area(width, height):\n    if not width:\n        return 0\n"
                     "    else:\n        return width * height\n",
    "app/clean.py": "def twice(value, /):\n    return 2 * value\n",
}
PROJECT_FINDINGS = (
    "app/shapes.py:2:5: ZV010 Negated `if` condition with an `else`; "
    "test the positive form and swap the branches\nFound 1 finding.\n")


def run(command, **kwargs):
    return subprocess.run([str(part) for part in command], capture_output=True, text=True,
                          **kwargs)


def write_project(directory):
    for name, text in PROJECT.items():
        path = directory / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text)
    return directory


def glibc_floor_by_readelf(binary):
    """The newest GLIBC_x.y the binary needs, as binutils reports it."""
    versions = re.findall(r"Name: GLIBC_(\d+)\.(\d+)", run(["readelf", "-V", "-W", binary]).stdout)
    return max((int(major), int(minor)) for major, minor in versions)


class WorkDir(unittest.TestCase):
    def setUp(self):
        # Below the build tree rather than /tmp, so a compiler cache keyed on a base directory
        # can serve the source build.
        ARGS.work.mkdir(parents=True, exist_ok=True)
        self.work = Path(tempfile.mkdtemp(dir=ARGS.work, prefix=self.id().rsplit(".", 1)[-1]))
        self.addCleanup(shutil.rmtree, self.work)

    def venv_with(self, requirement):
        """A fresh venv with `requirement` installed offline; returns its zorvik."""
        venv = self.work / "venv"
        created = run([ARGS.python, "-m", "venv", venv])
        self.assertEqual(created.returncode, 0, created.stderr)
        env = dict(os.environ, PIP_DISABLE_PIP_VERSION_CHECK="1")
        installed = run([venv / "bin" / "python", "-m", "pip", "install", "--no-index",
                         requirement], env=env)
        self.assertEqual(installed.returncode, 0, installed.stdout + installed.stderr)
        return venv / "bin" / "zorvik"

    def build_from(self, binary, out):
        built = run([ARGS.python, ROOT / "packaging" / "make_wheel.py",
                     "--binary", binary, "--out", out])
        self.assertEqual(built.returncode, 0, built.stderr)
        return Path(built.stdout.strip())

    def assert_lints_project(self, zorvik, env=None):
        project = write_project(self.work / "project")
        version = run([zorvik, "--version"], env=env)
        self.assertEqual((version.returncode, version.stdout), (0, f"zorvik {ARGS.version}\n"))
        result = run([zorvik, "check", "app"], cwd=project, env=env)
        self.assertEqual((result.returncode, result.stdout, result.stderr),
                         (1, PROJECT_FINDINGS, ""))


class StaticBinaryTest(WorkDir):
    def test_needs_only_glibc(self):
        dynamic = run(["readelf", "-d", "-W", ARGS.binary])
        needed = set(re.findall(r"\(NEEDED\)\s+Shared library: \[(.+)\]", dynamic.stdout))
        self.assertTrue(needed, dynamic.stdout)
        self.assertLessEqual(needed, GLIBC)
        self.assertNotIn("RPATH", dynamic.stdout)
        self.assertNotIn("RUNPATH", dynamic.stdout)

    def test_runs_alone_in_an_empty_directory(self):
        alone = self.work / "bin"
        alone.mkdir()
        zorvik = shutil.copy2(ARGS.binary, alone / "zorvik")
        # No library path and no PATH: nothing beside the binary can help it.
        env = {"HOME": str(self.work)}
        self.assert_lints_project(zorvik, env)
        rule = run([zorvik, "rule", "ZV010", "--output-format", "json"], env=env)
        self.assertEqual(rule.returncode, 0, rule.stderr)
        document = json.loads(rule.stdout)
        self.assertEqual((document["code"], document["name"]),
                         ("ZV010", "positive-branch-conditions"))
        self.assertIn("else", document["explanation"])


class WheelTest(WorkDir):
    def build(self, out):
        return self.build_from(ARGS.binary, out)


    def test_layout_metadata_and_record(self):
        wheel = self.build(self.work / "dist")
        floor = glibc_floor_by_readelf(ARGS.binary)
        tag = f"manylinux_{floor[0]}_{floor[1]}_{platform.machine()}"
        self.assertEqual(wheel.name, f"zorvik-{ARGS.version}-py3-none-{tag}.whl")
        info = f"zorvik-{ARGS.version}.dist-info"
        with zipfile.ZipFile(wheel) as archive:
            names = archive.namelist()
            self.assertEqual(names, [f"zorvik-{ARGS.version}.data/scripts/zorvik",
                                     f"{info}/METADATA", f"{info}/WHEEL",
                                     f"{info}/licenses/LICENSE", f"{info}/RECORD"])
            self.assertEqual(archive.getinfo(names[0]).external_attr >> 16 & 0o777, 0o755)
            self.assertEqual(archive.read(names[0]), self.stripped(ARGS.binary))
            record = archive.read(f"{info}/RECORD").decode().splitlines()
            self.assertEqual(record[-1], f"{info}/RECORD,,")
            for line in record[:-1]:
                name, digest, size = line.split(",")
                data = archive.read(name)
                expected = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=")
                self.assertEqual((digest, int(size)), (f"sha256={expected.decode()}", len(data)))
            self.assertEqual(sorted(line.split(",")[0] for line in record), sorted(names))
            wheel_file = email.parser.Parser().parsestr(archive.read(f"{info}/WHEEL").decode())
            self.assertEqual((wheel_file["Tag"], wheel_file["Root-Is-Purelib"]),
                             (f"py3-none-{tag}", "false"))
            metadata = email.parser.Parser().parsestr(archive.read(f"{info}/METADATA").decode())
        self.assertEqual(
            {key: metadata[key] for key in ("Name", "Version", "License-Expression",
                                            "License-File", "Requires-Python")},
            {"Name": "zorvik", "Version": ARGS.version, "License-Expression": "MIT",
             "License-File": "LICENSE", "Requires-Python": ">=3.8"})
        self.assertTrue(metadata["Summary"])
        self.assertEqual(metadata["Description-Content-Type"], "text/markdown")
        self.assertEqual(metadata.get_payload(), (ROOT / "README.md").read_text())
        self.assertIn("linter", metadata["Keywords"].split(","))
        self.assertIn("Topic :: Software Development :: Quality Assurance",
                      metadata.get_all("Classifier"))

    def stripped(self, binary):
        target = self.work / f"stripped-{binary.name}"
        done = run(["strip", "--strip-all", "-o", target, binary])
        self.assertEqual(done.returncode, 0, done.stderr)
        return target.read_bytes()

    def test_one_binary_gives_one_wheel_stripped_or_not(self):
        # Built twice, or from the binary a stripping install wrote: the same bytes.
        wheel = self.build(self.work / "dist").read_bytes()
        self.assertEqual(self.build(self.work / "again").read_bytes(), wheel)
        installed = self.work / "installed" / "zorvik"
        installed.parent.mkdir()
        installed.write_bytes(self.stripped(ARGS.binary))
        self.assertEqual(self.build_from(installed, self.work / "from-installed").read_bytes(),
                         wheel)

    def test_installs_offline_into_a_venv(self):
        zorvik = self.venv_with(self.build(self.work / "dist"))
        self.assert_lints_project(zorvik)
        pip = zorvik.parent / "pip"
        removed = run([pip, "uninstall", "--yes", "zorvik"])
        self.assertEqual(removed.returncode, 0, removed.stderr)
        self.assertFalse(zorvik.exists())

    def test_platform_tag_falls_back_when_more_than_glibc_is_needed(self):
        cases = [
            (["libc.so.6"], [("libc.so.6", "GLIBC_2.2.5"), ("libc.so.6", "GLIBC_2.17")],
             "manylinux_2_17_x86_64"),
            (["libstdc++.so.6", "libc.so.6"],
             [("libc.so.6", "GLIBC_2.34"), ("libstdc++.so.6", "GLIBCXX_3.4")], "linux_x86_64"),
            (["libc.so.6"], [("libc.so.6", "GLIBC_PRIVATE")], "linux_x86_64"),
            (["libc.so.6"], [], "linux_x86_64"),
        ]
        for needed, versions, tag in cases:
            with self.subTest(needed=needed, versions=versions):
                elf = make_wheel.ElfInfo("x86_64", needed, versions)
                self.assertEqual(make_wheel.platform_tag(elf), tag)
        if ARGS.dynamic_binary:
            dynamic = make_wheel.read_elf(ARGS.dynamic_binary.read_bytes())
            self.assertIn("libstdc++.so.6", dynamic.needed)
            self.assertEqual(make_wheel.platform_tag(dynamic), f"linux_{platform.machine()}")


class BackendTest(WorkDir):
    def backend(self, code, path):
        """Runs code against the backend in a fresh interpreter that finds only path's tools."""
        return run([ARGS.python, "-c", "import sys, zorvik_build as b; " + code, self.work],
                   cwd=ROOT / "packaging",
                   env={"PATH": str(path), "PYTHONDONTWRITEBYTECODE": "1"})

    def tools_dir(self, *names):
        directory = self.work / "tools"
        directory.mkdir()
        for name in names:
            (directory / name).symlink_to(shutil.which(name))
        return directory

    def test_metadata_without_compiling(self):
        result = self.backend("print(b.prepare_metadata_for_build_wheel(sys.argv[1]))",
                              self.tools_dir())
        info = f"zorvik-{ARGS.version}.dist-info"
        self.assertEqual((result.returncode, result.stdout), (0, info + "\n"), result.stderr)
        wheel = self.build_from(ARGS.binary, self.work / "dist")
        with zipfile.ZipFile(wheel) as archive:
            for name in ("METADATA", "licenses/LICENSE"):
                self.assertEqual((self.work / info / name).read_bytes(),
                                 archive.read(f"{info}/{name}"))

    def test_a_missing_build_tool_is_one_line(self):
        cases = [
            ((), "cmake, ninja-build, pkg-config, g++"),
            (("ninja", "pkg-config", "c++"), "cmake"),
            (("cmake", "pkg-config", "c++"), "ninja-build"),
        ]
        for present, missing in cases:
            with self.subTest(present=present):
                present = [name for name in present if shutil.which(name)]
                result = self.backend("b.build_wheel(sys.argv[1])", self.tools_dir(*present))
                shutil.rmtree(self.work / "tools")
                self.assertEqual((result.returncode, result.stdout), (1, ""))
                self.assertEqual(result.stderr.splitlines(), [
                    f"zorvik: building zorvik from source needs {missing}: install them "
                    "(on Debian 12: tools/setup), or install a zorvik wheel instead"])
        self.assertEqual(list(self.work.glob("*.whl")), [])

    def test_a_kept_build_directory_of_another_checkout_starts_afresh(self):
        build = self.work / "build"
        cases = [(ROOT, build, True), (self.work / "elsewhere", build, False),
                 (ROOT, self.work / "moved", False)]
        for home, cache_dir, kept in cases:
            with self.subTest(home=home, cache_dir=cache_dir):
                (build / "CMakeFiles").mkdir(parents=True)
                (build / "CMakeCache.txt").write_text(
                    f"CMAKE_CACHEFILE_DIR:INTERNAL={cache_dir}\n"
                    f"CMAKE_HOME_DIRECTORY:INTERNAL={home}\nCMAKE_BUILD_TYPE:STRING=Release\n")
                zorvik_build._forget_other_source(build)
                self.assertEqual(((build / "CMakeCache.txt").exists(),
                                  (build / "CMakeFiles").exists()), (kept, kept))
                shutil.rmtree(build)


class SourceInstallTest(WorkDir):
    def clean_copy(self):
        try:
            listed = run(["git", "-C", ROOT, "ls-files", "-z", "--cached", "--others",
                          "--exclude-standard"])
        except OSError:
            listed = None
        if listed and listed.returncode == 0:
            names = filter(None, listed.stdout.split("\0"))
        else:
            # Not a git checkout (or one git refuses to read): what an sdist would hold.
            names = (path.relative_to(ROOT) for path in zorvik_build._source_files())
        copy = self.work / "source"
        for name in names:
            source = ROOT / name
            if source.is_file():
                (copy / name).parent.mkdir(parents=True, exist_ok=True)
                shutil.copy2(source, copy / name)
        return copy

    def test_pip_wheel_of_a_clean_source_tree(self):
        copy = self.clean_copy()
        before = sorted(copy.rglob("*"))
        venv = self.work / "builder"
        created = run([ARGS.python, "-m", "venv", venv])
        self.assertEqual(created.returncode, 0, created.stderr)
        scratch = self.work / "tmp"
        scratch.mkdir()
        env = dict(os.environ, PIP_DISABLE_PIP_VERSION_CHECK="1", PYTHONDONTWRITEBYTECODE="1",
                   TMPDIR=str(scratch))
        built = run([venv / "bin" / "python", "-m", "pip", "wheel", "--no-index", "--no-deps",
                     copy, "-w", self.work / "wheels"], env=env)
        self.assertEqual(built.returncode, 0, built.stdout + built.stderr)
        # The build ran outside the source tree and cleaned up after itself.
        self.assertEqual(sorted(copy.rglob("*")), before)
        self.assertEqual(list(scratch.iterdir()), [])
        [wheel] = (self.work / "wheels").glob("*.whl")
        if ARGS.comparable:
            # Another checkout, another build directory, the other route: the same bytes.
            packed = self.build_from(ARGS.binary, self.work / "packed")
            self.assertEqual(wheel.name, packed.name)
            self.assertEqual(wheel.read_bytes(), packed.read_bytes())
        self.assert_lints_project(self.venv_with(wheel))

        sdist = run([ARGS.python, "-c", "import sys, zorvik_build; "
                     "print(zorvik_build.build_sdist(sys.argv[1]))", self.work],
                    cwd=copy / "packaging", env=env)
        self.assertEqual(sdist.returncode, 0, sdist.stderr)
        with tarfile.open(self.work / sdist.stdout.strip()) as archive:
            members = {name.split("/", 1)[1] for name in archive.getnames()}
        base = f"zorvik-{ARGS.version}"
        self.assertEqual(sdist.stdout.strip(), f"{base}.tar.gz")
        for name in ("PKG-INFO", "pyproject.toml", "CMakeLists.txt", "LICENSE", "README.md",
                     "src/main.cpp", "packaging/zorvik_build.py"):
            self.assertIn(name, members)
        self.assertFalse({name for name in members if name.startswith("build")})


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", type=Path, required=True)
    parser.add_argument("--dynamic-binary", type=Path,
                        help="a binary that links libstdc++ dynamically")
    parser.add_argument("--version", required=True)
    parser.add_argument("--python", default=sys.executable)
    parser.add_argument("--work", type=Path, default=Path(tempfile.gettempdir()))
    parser.add_argument("--comparable", action="store_true",
                        help="the binary was built as the backend builds one (a plain release "
                             "build), so both routes must give the same wheel")
    ARGS, rest = parser.parse_known_args()
    ARGS.binary = ARGS.binary.resolve()
    # The interpreter itself, not a launcher in front of it (a version manager's shim is a
    # shell script): the backend tests run it with a PATH that holds only the tools they
    # choose, where such a launcher finds neither its shell nor the interpreter.
    ARGS.python = subprocess.run([ARGS.python, "-c", "import sys; print(sys.executable)"],
                                 check=True, capture_output=True, text=True).stdout.strip()
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)


if __name__ == "__main__":
    main()
