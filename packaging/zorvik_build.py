"""Build backend for `pip install .`, `pip install git+...` and `pipx install .`.

It builds only the zorvik binary with CMake and Ninja (no tests) and packs it with
make_wheel, so the build needs a C++ tool chain and the libraries `tools/setup` installs,
but nothing from a package index.
"""

import gzip
import io
import os
import shutil
import subprocess
import sys
import tarfile
from pathlib import Path

import make_wheel

ROOT = make_wheel.ROOT
# Top-level entries that are build output or version-control state, never source
# (besides every build* directory).
NOT_SOURCE = {".git", ".cache", "dist"}


def get_requires_for_build_wheel(config_settings=None):
    return []


def get_requires_for_build_sdist(config_settings=None):
    return []


def _run(command):
    # Installers read the backend's standard output, so the build's chatter goes to stderr.
    subprocess.run([str(part) for part in command], check=True, stdout=sys.stderr)


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    cmake = shutil.which("cmake")
    if cmake is None or shutil.which("ninja") is None:
        raise RuntimeError("building zorvik needs cmake, ninja and a C++ compiler "
                           "(on Debian 12: tools/setup)")
    build = ROOT / "build" / "wheel"
    stage = build / "stage"
    _run([cmake, "-S", ROOT, "-B", build, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
          "-DZORVIK_STATIC=ON", "-DZORVIK_TESTS=OFF", "-DZORVIK_BENCHMARKS=OFF",
          "-DZORVIK_SANITIZE=OFF"])
    _run([cmake, "--build", build, "--target", "zorvik"])
    shutil.rmtree(stage, ignore_errors=True)
    _run([cmake, "--install", build, "--strip", "--prefix", stage])
    return make_wheel.build_wheel(stage / "bin" / "zorvik", wheel_directory).name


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
