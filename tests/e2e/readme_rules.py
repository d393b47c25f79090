#!/usr/bin/env python3
"""Fails when the README's table of rules and `zorvik rule --all` disagree.

Every row of the table (code, name, summary, in table order) must equal the rule of the same
place in `rule --all --output-format json`, and the table must hold every rule.
"""

import argparse
import json
import re
import subprocess
import sys
from pathlib import Path

ROW = re.compile(r"^\| `(ZV\d{3})` \| `([a-z-]+)` \| (.*) \|$")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--binary", required=True)
    parser.add_argument("--readme", default=Path(__file__).resolve().parents[2] / "README.md")
    options = parser.parse_args()
    table = [m.groups() for m in map(ROW.match, Path(options.readme).read_text().splitlines())
             if m]
    rules = json.loads(subprocess.run([options.binary, "rule", "--all", "--output-format",
                                       "json"], capture_output=True, check=True).stdout)
    documented = [(r["code"], r["name"], r["summary"]) for r in rules]
    if table == documented:
        print(f"1 passed, 0 failed ({len(table)} rules in the README's table)")
        return 0
    for i in range(max(len(table), len(documented))):
        ours = table[i] if i < len(table) else None
        theirs = documented[i] if i < len(documented) else None
        if ours != theirs:
            print(f"row {i + 1}: README has {ours}, `rule --all` has {theirs}")
    print("0 passed, 1 failed")
    return 1


if __name__ == "__main__":
    sys.exit(main())
