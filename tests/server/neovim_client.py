#!/usr/bin/env python3
"""Runs neovim_client.lua in a headless Neovim against `zorvik server` in a fresh workspace.

Exits 77 (skipped) when Neovim is not installed (tools/setup --test installs Debian's).
"""
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile


def main():
    binary = str(pathlib.Path(sys.argv[1]).resolve())
    nvim = shutil.which("nvim")
    if nvim is None:
        print("skipped: nvim is not installed")
        return 77
    script = pathlib.Path(__file__).with_name("neovim_client.lua")
    with tempfile.TemporaryDirectory() as directory:
        root = pathlib.Path(directory)
        (root / "pyproject.toml").write_text('[tool.zorvik.lint]\nselect = ["ZV005"]\n')
        (root / "a.py").write_text("def f(x):\n    return x\n")
        env = dict(os.environ, ZORVIK_BINARY=binary, ZORVIK_FILE=str(root / "a.py"),
                   HOME=directory, XDG_CONFIG_HOME=directory, XDG_DATA_HOME=directory,
                   XDG_STATE_HOME=directory, XDG_CACHE_HOME=directory)
        result = subprocess.run([nvim, "--headless", "--clean", "-n", "-c", f"luafile {script}"],
                                cwd=root, env=env, stdin=subprocess.DEVNULL, capture_output=True,
                                text=True, timeout=120)
        sys.stdout.write(result.stdout)
        sys.stderr.write(result.stderr)
        if result.returncode != 0 or "ok   neovim" not in result.stdout + result.stderr:
            print(f"FAIL neovim exited with {result.returncode}")
            return 1
        # The file on disk is untouched: the fix went to the buffer only.
        if (root / "a.py").read_text() != "def f(x):\n    return x\n":
            print("FAIL the file on disk changed")
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
