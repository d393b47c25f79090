"""Build backend for `pip install .`, `pip install git+...` and `pipx install .`.

It builds only the zorvik binary with CMake and Ninja (no tests) and packs it with
make_wheel, so the build needs a C++ tool chain and the libraries `tools/setup` installs,
but nothing from a package index. The build runs in a temporary directory, never inside the
source tree, so a read-only or moved checkout builds like any other; `-C build-dir=DIR` keeps
the build in DIR instead, for rebuilds that only compile what changed, and `-C arch=aarch64`
cross-compiles (tools/setup --cross).
"""

import gzip
import io
import os
import platform
import shutil
import subprocess
import sys
import tarfile
import tempfile
from pathlib import Path

import make_wheel

ROOT = make_wheel.ROOT
# Top-level entries that are build output or version-control state, never source
# (besides every build* directory).
NOT_SOURCE = {".git", ".cache", "dist"}
# The configuration every shipped binary is built with; tools/release uses it too, so a wheel
# from either route holds the same binary.
CMAKE_OPTIONS = ("-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release", "-DZORVIK_STATIC=ON",
                 "-DZORVIK_TESTS=OFF", "-DZORVIK_BENCHMARKS=OFF", "-DZORVIK_SANITIZE=OFF")


def cmake_options(arch=None):
    """The configuration for a binary for arch (this machine's when None): natively, or with
    Debian's cross tool chain through the tool chain file beside this one."""
    if arch is None or arch == platform.machine():
        return CMAKE_OPTIONS
    toolchain = Path(__file__).resolve().parent / f"{arch}-linux-gnu.cmake"
    if not toolchain.is_file():
        raise BuildFailed(f"no cross tool chain file for {arch} ({toolchain})")
    if shutil.which(f"{arch}-linux-gnu-g++") is None:
        raise BuildFailed(f"{arch}-linux-gnu-g++ is missing: run tools/setup --cross")
    return (*CMAKE_OPTIONS, f"-DCMAKE_TOOLCHAIN_FILE={toolchain}")


class BuildFailed(Exception):
    """A failure whose one-line message says all the user needs."""


def get_requires_for_build_wheel(config_settings=None):
    return []


def get_requires_for_build_sdist(config_settings=None):
    return []


def prepare_metadata_for_build_wheel(metadata_directory, config_settings=None):
    # Installers ask for the metadata before the wheel; it does not depend on the binary, so
    # it is written here without compiling anything.
    version = make_wheel.project_version()
    for name, data in make_wheel.dist_info_files(version):
        path = Path(metadata_directory) / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(data)
    return f"{make_wheel.NAME}-{version}.dist-info"


def missing_tools(environ=os.environ):
    """The build tools absent from PATH, by the names of the packages that bring them."""
    compiler = environ.get("CXX", "").split()
    wanted = [("cmake", "cmake"), ("ninja", "ninja-build"), ("pkg-config", "pkg-config"),
              (compiler[0] if compiler else "c++", "g++")]
    return [package for tool, package in wanted if shutil.which(tool) is None]


def _run(command, what):
    # Installers read the backend's standard output, so the build's chatter goes to stderr.
    result = subprocess.run([str(part) for part in command], stdout=sys.stderr)
    if result.returncode != 0:
        raise BuildFailed(f"{what} failed with exit status {result.returncode} "
                          "(its output is above)")


def _forget_other_source(build):
    # A build directory kept from another checkout, or moved, names the old source or build
    # directory in its cache, which CMake refuses; start that configuration afresh.
    cache = build / "CMakeCache.txt"
    if not cache.is_file():
        return
    lines = cache.read_text(encoding="utf-8", errors="replace").splitlines()
    wanted = {f"CMAKE_HOME_DIRECTORY:INTERNAL={ROOT}",
              f"CMAKE_CACHEFILE_DIR:INTERNAL={os.path.abspath(build)}"}
    if not wanted <= set(lines):
        cache.unlink()
        shutil.rmtree(build / "CMakeFiles", ignore_errors=True)


def build_binary(build, options=CMAKE_OPTIONS):
    """Configures and builds the zorvik binary in build; returns its path."""
    missing = missing_tools()
    if missing:
        raise BuildFailed(f"building zorvik from source needs {', '.join(missing)}: install "
                          "them (on Debian 12: tools/setup), or install a zorvik wheel instead")
    build = Path(build)
    build.mkdir(parents=True, exist_ok=True)
    _forget_other_source(build)
    _run(["cmake", "-S", ROOT, "-B", build, *options], "configuring the build (cmake)")
    _run(["cmake", "--build", build, "--target", "zorvik"], "compiling zorvik (cmake --build)")
    return build / "zorvik"


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    settings = config_settings or {}
    kept = settings.get("build-dir")
    try:
        options = cmake_options(settings.get("arch"))
        if kept:
            binary = build_binary(Path(kept).resolve(), options)
            return make_wheel.build_wheel(binary, wheel_directory).name
        with tempfile.TemporaryDirectory(prefix="zorvik-build-") as build:
            return make_wheel.build_wheel(build_binary(build, options), wheel_directory).name
    except (BuildFailed, ValueError) as error:
        # One line, not a traceback: the installer shows it under the failed step.
        print(f"zorvik: {error}", file=sys.stderr)
        raise SystemExit(1) from None


def _source_files():
    for directory, subdirectories, files in os.walk(ROOT):
        here = Path(directory)
        top = here == ROOT
        subdirectories[:] = sorted(
            name for name in subdirectories
            if name != "__pycache__"
            and not (top and (name in NOT_SOURCE or name.startswith("build"))))
        for name in sorted(files):
            if not (top and name in NOT_SOURCE):
                yield here / name


def _normalised(info):
    info.uid = info.gid = 0
    info.uname = info.gname = ""
    info.mtime = 0
    info.mode = 0o755 if info.mode & 0o100 or info.isdir() else 0o644
    return info


def build_sdist(sdist_directory, config_settings=None):
    version = make_wheel.project_version()
    base = f"zorvik-{version}"
    target = Path(sdist_directory) / f"{base}.tar.gz"
    pkg_info = make_wheel.metadata_text(version).encode()
    with open(target, "wb") as raw, \
            gzip.GzipFile(fileobj=raw, mode="wb", mtime=0, filename="") as compressed, \
            tarfile.open(fileobj=compressed, mode="w", format=tarfile.PAX_FORMAT) as archive:
        entry = tarfile.TarInfo(f"{base}/PKG-INFO")
        entry.size = len(pkg_info)
        archive.addfile(_normalised(entry), io.BytesIO(pkg_info))
        for path in _source_files():
            relative = path.relative_to(ROOT).as_posix()
            archive.add(path, f"{base}/{relative}", recursive=False, filter=_normalised)
    return target.name
