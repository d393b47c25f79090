#!/usr/bin/env python3
"""Packs a built zorvik binary into a platform wheel, with the standard library only.

    python3 packaging/make_wheel.py --binary build/release/zorvik --out dist

The binary is stripped here, whichever way it was built, and goes to
`zorvik-<version>.data/scripts/`, which installers copy into the environment's `bin/`. The
platform tag is read from the binary itself: when it needs nothing but glibc, the newest glibc
symbol version it uses is the manylinux floor; otherwise the wheel is tagged `linux_<arch>`,
which installers only accept for local builds. The archive is reproducible: entries in a fixed
order with fixed timestamps, so one binary always gives the same wheel.
"""

import argparse
import base64
import hashlib
import os
import platform
import re
import shutil
import stat
import struct
import subprocess
import sys
import tempfile
import zipfile
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
NAME = "zorvik"
SUMMARY = "An opinionated deterministic maintainability linter for Python"
KEYWORDS = "linter,lint,python,static analysis,code quality,maintainability"
CLASSIFIERS = (
    "Development Status :: 3 - Alpha",
    "Environment :: Console",
    "Intended Audience :: Developers",
    "Operating System :: POSIX :: Linux",
    "Programming Language :: C++",
    "Programming Language :: Python",
    "Programming Language :: Python :: 3",
    "Topic :: Software Development :: Quality Assurance",
)
# The binary does not run on Python at all; this only bounds which pips will consider it.
REQUIRES_PYTHON = ">=3.8"
ZIP_TIME = (1980, 1, 1, 0, 0, 0)

# What glibc itself provides; a dependency outside this set makes the binary non-portable.
GLIBC_LIBRARIES = frozenset({
    "libc.so.6", "libm.so.6", "libpthread.so.0", "libdl.so.2", "librt.so.1",
    "ld-linux-x86-64.so.2", "ld-linux-aarch64.so.1",
})
MACHINES = {62: "x86_64", 183: "aarch64"}

SHT_DYNAMIC = 6
SHT_GNU_VERNEED = 0x6FFFFFFE
DT_NEEDED = 1


class ElfInfo:
    """The facts of a dynamically linked ELF file that decide where it can run."""

    def __init__(self, arch, needed, versions):
        self.arch = arch
        self.needed = needed      # DT_NEEDED library names, in file order
        self.versions = versions  # (library, version name) pairs, e.g. ("libc.so.6", "GLIBC_2.34")


def _c_string(data, offset):
    end = data.index(b"\0", offset)
    return data[offset:end].decode("ascii")


def read_elf(data):
    if data[:4] != b"\x7fELF" or data[4] != 2 or data[5] != 1:
        raise ValueError("not a 64-bit little-endian ELF file")
    try:
        return _read_elf64(data)
    except (struct.error, IndexError, UnicodeDecodeError, ValueError) as error:
        raise ValueError(f"malformed ELF file: {error}") from None


def _read_elf64(data):
    (machine,) = struct.unpack_from("<H", data, 18)
    (shoff,) = struct.unpack_from("<Q", data, 40)
    shentsize, shnum = struct.unpack_from("<HH", data, 58)
    sections = [struct.unpack_from("<IIQQQQIIQQ", data, shoff + i * shentsize)
                for i in range(shnum)]
    needed, versions = [], []
    for _, kind, _, _, offset, size, link, info, _, _ in sections:
        strings = sections[link][4] if kind in (SHT_DYNAMIC, SHT_GNU_VERNEED) else 0
        if kind == SHT_DYNAMIC:
            for pos in range(offset, offset + size, 16):
                tag, value = struct.unpack_from("<qQ", data, pos)
                if tag == DT_NEEDED:
                    needed.append(_c_string(data, strings + value))
        elif kind == SHT_GNU_VERNEED:
            pos = offset
            for _ in range(info):
                _, count, file_name, aux, next_entry = struct.unpack_from("<HHIII", data, pos)
                library = _c_string(data, strings + file_name)
                aux_pos = pos + aux
                for _ in range(count):
                    _, _, _, name, next_aux = struct.unpack_from("<IHHII", data, aux_pos)
                    versions.append((library, _c_string(data, strings + name)))
                    aux_pos += next_aux
                pos += next_entry
    return ElfInfo(MACHINES.get(machine, f"machine{machine}"), needed, versions)


def glibc_floor(elf):
    """The oldest glibc the binary runs on, or None when it needs more than glibc."""
    if not elf.needed or not set(elf.needed) <= GLIBC_LIBRARIES:
        return None
    floor = None
    for library, version in elf.versions:
        match = re.fullmatch(r"GLIBC_(\d+)\.(\d+)(?:\.\d+)?", version)
        if library not in GLIBC_LIBRARIES or match is None:
            return None
        floor = max(floor or (0, 0), (int(match[1]), int(match[2])))
    return floor


def platform_tag(elf):
    floor = glibc_floor(elf)
    if floor is None or elf.arch not in MACHINES.values():
        return f"linux_{elf.arch}"
    return f"manylinux_{floor[0]}_{floor[1]}_{elf.arch}"


def project_version(cmake_lists=ROOT / "CMakeLists.txt"):
    match = re.search(r"project\(\s*zorvik\s+VERSION\s+([0-9]+(?:\.[0-9]+)*)",
                      Path(cmake_lists).read_text(encoding="utf-8"))
    if match is None:
        raise ValueError(f"no project(zorvik VERSION ...) line in {cmake_lists}")
    return match[1]


def metadata_text(version, readme=ROOT / "README.md"):
    """The core metadata: headers, then the README as the long description."""
    headers = [
        "Metadata-Version: 2.4",
        f"Name: {NAME}",
        f"Version: {version}",
        f"Summary: {SUMMARY}",
        f"Keywords: {KEYWORDS}",
        "License-Expression: MIT",
        "License-File: LICENSE",
        f"Requires-Python: {REQUIRES_PYTHON}",
        *(f"Classifier: {classifier}" for classifier in CLASSIFIERS),
        "Description-Content-Type: text/markdown",
    ]
    return "\n".join(headers) + "\n\n" + Path(readme).read_text(encoding="utf-8")


def dist_info_files(version):
    """The dist-info files that do not depend on the binary: (name, bytes) pairs."""
    info = f"{NAME}-{version}.dist-info"
    return [(f"{info}/METADATA", metadata_text(version).encode()),
            (f"{info}/licenses/LICENSE", (ROOT / "LICENSE").read_bytes())]


def strip_tool(arch):
    """The strip that handles binaries for arch: the target's own binutils, else the host's."""
    candidates = [f"{arch}-linux-gnu-strip"]
    if arch == platform.machine():
        candidates.append("strip")
    for name in candidates:
        found = shutil.which(name)
        if found:
            return found
    raise ValueError(f"no strip for {arch} binaries ({' or '.join(candidates)}; "
                     "on Debian 12: binutils, or tools/setup --cross)")


def stripped(executable, arch):
    """The executable with every symbol stripped; stripping is idempotent, so a binary that
    was stripped when it was installed gives the same bytes."""
    with tempfile.TemporaryDirectory(prefix="zorvik-strip-") as scratch:
        source, target = Path(scratch) / "in", Path(scratch) / "out"
        source.write_bytes(executable)
        result = subprocess.run([strip_tool(arch), "--strip-all", "-o", target, source],
                                capture_output=True, text=True)
        if result.returncode != 0:
            raise ValueError(f"strip failed: {result.stderr.strip()}")
        return target.read_bytes()


def _record_hash(data):
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=")
    return "sha256=" + digest.decode("ascii")


def build_wheel(binary, out_dir, version=None):
    """Writes the wheel into out_dir and returns its path."""
    elf = read_elf(Path(binary).read_bytes())
    executable = stripped(Path(binary).read_bytes(), elf.arch)
    tag = platform_tag(elf)
    version = version or project_version()
    dist = f"{NAME}-{version}"
    info = f"{dist}.dist-info"
    wheel = (f"Wheel-Version: 1.0\nGenerator: zorvik make_wheel\n"
             f"Root-Is-Purelib: false\nTag: py3-none-{tag}\n")
    # Installers read the dist-info last, so it goes at the end with RECORD closing it.
    metadata, license_file = dist_info_files(version)
    entries = [
        (f"{dist}.data/scripts/{NAME}", executable, 0o755),
        (*metadata, 0o644),
        (f"{info}/WHEEL", wheel.encode(), 0o644),
        (*license_file, 0o644),
    ]
    record = "".join(f"{name},{_record_hash(data)},{len(data)}\n" for name, data, _ in entries)
    entries.append((f"{info}/RECORD", (record + f"{info}/RECORD,,\n").encode(), 0o644))

    out_dir = Path(out_dir)
    out_dir.mkdir(parents=True, exist_ok=True)
    target = out_dir / f"{dist}-py3-none-{tag}.whl"
    # Written beside the target and renamed, so a failed run never leaves a truncated wheel.
    partial = target.with_name(target.name + ".part")
    try:
        with open(partial, "wb") as stream, zipfile.ZipFile(stream, "w") as archive:
            for name, data, mode in entries:
                entry = zipfile.ZipInfo(name, date_time=ZIP_TIME)
                entry.external_attr = (stat.S_IFREG | mode) << 16
                entry.compress_type = zipfile.ZIP_DEFLATED
                archive.writestr(entry, data, compresslevel=9)
        os.replace(partial, target)
    except BaseException:
        os.unlink(partial)
        raise
    return target


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--binary", required=True, type=Path, help="the built zorvik binary")
    parser.add_argument("--out", required=True, type=Path, help="directory for the wheel")
    args = parser.parse_args()
    try:
        print(build_wheel(args.binary, args.out))
    except (OSError, ValueError) as error:
        sys.exit(f"make_wheel: {error}")


if __name__ == "__main__":
    main()
