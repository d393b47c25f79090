#!/usr/bin/env python3
"""The formats for CI services (sarif, gitlab, junit) and --output-file, on hostile input.

Every report is read back and compared with the findings of the `json` format, and checked
by the format owners' validators where they are installed (`tools/setup --test` puts them in
$ZORVIK_VALIDATORS_HOME, default ~/.cache/zorvik-validators): Microsoft's SARIF Multitool
(plus ajv against the SARIF schema it ships, since the Multitool passes some logs it cannot
read), ajv against tests/formats/gitlab-codequality.schema.json, and xmllint against
tests/formats/junit.xsd. A missing validator is reported and skipped. The SARIF logs of the
end-to-end cases and of a run over the system Python library are validated too.
"""

import argparse
import hashlib
import json
import os
import shutil
import subprocess
import sys
import tempfile
import urllib.parse
import xml.etree.ElementTree as ElementTree
from pathlib import Path

HERE = Path(__file__).resolve().parent
FORMATS = HERE.parent / "formats"
sys.path.insert(0, str(HERE))
import run_cases  # noqa: E402  (the case parser and file materialiser)

# Names with everything a report format must escape or encode.
HOSTILE = {
    b'q"uote.py': b"def f(a):\n    return a\n",
    b"lt<gt>&amp.py": "def g(ñ):\n    return ñ\n".encode(),
    b"pct%41 sp'ace.py": b'print "<&\'>"\n',
    b"ctl\x1b[31m\x01\x7f.py": b"def h(a):\n    return a\n",
    "ñandú 日本.py".encode(): b"x = 1 \x01\n",
    b"not-utf8-\xff.py": b"\xe2\x82\xac = 1\n",
    b"clean.py": b"X = 1\n",
    # Identical findings on identical lines: told apart by their order.
    b"dup.py": b"def d(a): return a\ndef d(a): return a\n",
}


def validators():
    cache = Path(os.environ.get("XDG_CACHE_HOME") or Path.home() / ".cache")
    home = Path(os.environ.get("ZORVIK_VALIDATORS_HOME") or cache / "zorvik-validators")
    bin_dir = home / "node_modules" / ".bin"
    sarif_package = home / "node_modules" / "@microsoft" / "sarif-multitool-linux"
    found = {
        "multitool": bin_dir / "sarif-multitool-linux",
        "ajv": bin_dir / "ajv",
        "sarif_schema": sarif_package / "sarif-2.1.0.json",
    }
    found = {key: path for key, path in found.items() if path.exists()}
    if shutil.which("xmllint"):
        found["xmllint"] = Path(shutil.which("xmllint"))
    return found


def run(binary, args, cwd, **kwargs):
    return subprocess.run([binary, *args], cwd=cwd, capture_output=True, timeout=600, **kwargs)


class Checker:
    def __init__(self, tools, work):
        self.tools = tools
        self.work = work
        self.problems = []
        self.pending = {"sarif": [], "gitlab": [], "junit": []}
        self.skipped = set()

    def fail(self, text):
        self.problems.append(text)

    def queue(self, fmt, name, data):
        """Keeps a report to be validated with the others of its format in one call."""
        folder = self.work / "reports" / fmt
        folder.mkdir(parents=True, exist_ok=True)
        path = folder / f"{len(self.pending[fmt]):04d}-{name}.{'xml' if fmt == 'junit' else 'json'}"
        path.write_bytes(data)
        self.pending[fmt].append(path)

    def skip(self, what):
        if what not in self.skipped:
            self.skipped.add(what)
            print(f"skip: {what} is not installed (tools/setup --test installs it)")

    def validate(self):
        env = dict(os.environ, DOTNET_SYSTEM_GLOBALIZATION_INVARIANT="1")
        sarif = self.pending["sarif"]
        if sarif and "multitool" in self.tools:
            log = self.work / "multitool.json"
            done = subprocess.run([str(self.tools["multitool"]), "validate", *map(str, sarif),
                                   "-o", str(log), "--log", "ForceOverwrite"],
                                  capture_output=True, env=env, timeout=1800)
            if not log.exists():
                self.fail(f"SARIF Multitool wrote no log: {done.stdout[-2000:]!r}")
            else:
                for result in json.loads(log.read_text())["runs"][0]["results"]:
                    if result.get("level") == "error":
                        where = result["locations"][0]["physicalLocation"]["artifactLocation"]
                        self.fail(f"SARIF Multitool: {result['ruleId']} in {where['uri']}: "
                                  f"{result['message']}")
        elif sarif:
            self.skip("the SARIF Multitool (npm @microsoft/sarif-multitool-linux)")
        if "ajv" in self.tools:
            if sarif and "sarif_schema" in self.tools:
                self.ajv(self.tools["sarif_schema"], sarif, "--spec=draft2020")
            if self.pending["gitlab"]:
                self.ajv(FORMATS / "gitlab-codequality.schema.json", self.pending["gitlab"])
        else:
            self.skip("ajv (npm ajv-cli)")
        junit = self.pending["junit"]
        if junit and "xmllint" in self.tools:
            done = subprocess.run([str(self.tools["xmllint"]), "--noout", "--schema",
                                   str(FORMATS / "junit.xsd"), *map(str, junit)],
                                  capture_output=True, timeout=600)
            if done.returncode != 0:
                self.fail(f"xmllint: {done.stderr.decode(errors='replace')[-3000:]}")
        elif junit:
            self.skip("xmllint (Debian libxml2-utils)")

    def ajv(self, schema, files, *flags):
        for path in files:
            done = subprocess.run([str(self.tools["ajv"]), "validate", *flags, "--strict=false",
                                   "--errors=text", "-s", str(schema), "-d", str(path)],
                                  capture_output=True, timeout=600)
            if done.returncode != 0:
                self.fail(f"ajv {schema.name} on {path.name}: "
                          f"{done.stderr.decode(errors='replace')[-2000:]}")


def expected_fingerprints(findings, root):
    """The documented fingerprint, recomputed from the json findings."""
    seen = {}
    prints = []
    for finding in findings:
        path = os.path.relpath(os.fsencode(finding["filename"]), os.fsencode(root))
        line = finding["line"].strip(b" \t\f\v")
        key = b"\0".join([b"zorvik-fingerprint-1", path, finding["code"].encode(),
                          finding["message"].encode(), line, b""])
        count = seen.get(key, 0)
        seen[key] = count + 1
        prints.append(hashlib.sha256(key + str(count).encode()).hexdigest()[:32])
    return prints


def hostile_tree(binary, checker, root):
    for name, content in HOSTILE.items():
        (root / os.fsdecode(name)).write_bytes(content)
    names = sorted(HOSTILE)
    base = ["check", "--isolated", "--select", "ALL", "."]
    findings = json.loads(run(binary, [*base, "--output-format", "json"], root).stdout)
    for finding in findings:
        # The json filename shows undecodable bytes as U+FFFD; find the file it names.
        matches = [n for n in names if n.decode("utf-8", "replace") ==
                   Path(finding["filename"]).name]
        finding["filename"] = os.fsdecode(os.path.join(os.fsencode(root), matches[0]))
        text = (root / os.fsdecode(matches[0])).read_bytes().split(b"\n")
        finding["line"] = text[finding["location"]["row"] - 1]
    if len(findings) < 8:
        checker.fail(f"hostile tree: only {len(findings)} findings")
    prints = expected_fingerprints(findings, root)
    if len(set(prints)) != len(prints):
        checker.fail("hostile tree: fingerprints are not unique")

    # SARIF: every result where the json format puts it, with URIs that decode to the name.
    done = run(binary, [*base, "--output-format", "sarif"], root)
    checker.queue("sarif", "hostile", done.stdout)
    log = json.loads(done.stdout)
    run_ = log["runs"][0]
    rules = run_["tool"]["driver"]["rules"]
    if [r["id"] for r in rules][-1] != "invalid-syntax" or len(rules) != 13:
        checker.fail(f"sarif rules: {[r['id'] for r in rules]}")
    base_uri = run_["originalUriBaseIds"]["%SRCROOT%"]["uri"]
    if urllib.parse.unquote_to_bytes(base_uri) != b"file://" + os.fsencode(root) + b"/":
        checker.fail(f"sarif base: {base_uri}")
    if len(run_["results"]) != len(findings):
        checker.fail("sarif: result count differs from json")
    for result, finding, fingerprint in zip(run_["results"], findings, prints):
        place = result["locations"][0]["physicalLocation"]
        uri = place["artifactLocation"]["uri"]
        got = {
            "rule": (result["ruleId"], rules[result["ruleIndex"]]["id"]),
            "level": result["level"],
            "name": urllib.parse.unquote_to_bytes(uri),
            "message": result["message"]["text"],
            "region": place["region"],
            "fingerprint": result["partialFingerprints"]["zorvik/v1"],
        }
        want = {
            "rule": (finding["code"], finding["code"]),
            "level": "error" if finding["code"] == "invalid-syntax" else "warning",
            "name": os.fsencode(Path(finding["filename"]).name),
            "message": finding["message"],
            "region": {"startLine": finding["location"]["row"],
                       "startColumn": finding["location"]["column"],
                       "endLine": finding["end_location"]["row"],
                       "endColumn": finding["end_location"]["column"]},
            "fingerprint": fingerprint,
        }
        if got != want or place["artifactLocation"].get("uriBaseId") != "%SRCROOT%":
            checker.fail(f"sarif result {got} != {want}")

    # GitLab: the same issues, paths as text, the same fingerprints.
    done = run(binary, [*base, "--output-format", "gitlab"], root)
    checker.queue("gitlab", "hostile", done.stdout)
    issues = json.loads(done.stdout)
    got = [(i["check_name"], i["location"]["path"], i["location"]["lines"]["begin"],
            i["fingerprint"], i["description"]) for i in issues]
    want = [(f["code"], Path(f["filename"]).name.encode("utf-8", "surrogateescape")
             .decode("utf-8", "replace"), f["location"]["row"], p,
             f"{f['code']} {f['message']}") for f, p in zip(findings, prints)]
    if got != want:
        checker.fail(f"gitlab: {got} != {want}")

    # JUnit: a test case per file, a failure per finding, counts that add up; control
    # characters shown as escapes, and the text reading back as the concise line.
    done = run(binary, [*base, "--output-format", "junit"], root)
    checker.queue("junit", "hostile", done.stdout)
    suites = ElementTree.fromstring(done.stdout)
    suite = suites.find("testsuite")
    cases = suite.findall("testcase")
    failing = [c for c in cases if c.find("failure") is not None]
    counts = [(e.get("tests"), e.get("failures")) for e in (suites, suite)]
    if counts != [(str(len(cases)), str(len(failing)))] * 2 or len(cases) != len(HOSTILE):
        checker.fail(f"junit counts: {counts}, {len(cases)} cases")
    if sum(len(c.findall("failure")) for c in cases) != len(findings):
        checker.fail("junit: failures differ from findings")
    shown = {c.get("name") for c in cases}
    for expected in ["q\"uote.py", "lt<gt>&amp.py", "ctl\\x1b[31m\\x01\\x7f.py",
                     "ñandú 日本.py", "not-utf8-\ufffd.py", "clean.py"]:
        if expected not in shown:
            checker.fail(f"junit: no test case {expected!r} in {sorted(shown)}")
    for case in failing:
        for failure in case.findall("failure"):
            if not failure.text.startswith(case.get("name") + ":") or \
                    failure.get("type") not in failure.text:
                checker.fail(f"junit failure text: {failure.text!r}")

    # Fingerprints survive lines added above the findings.
    moved = root / "moved"
    moved.mkdir()
    (moved / "dup.py").write_bytes(HOSTILE[b"dup.py"])
    before = json.loads(run(binary, ["check", "--isolated", "--select", "ALL", "--output-format",
                                     "gitlab", "dup.py"], moved).stdout)
    (moved / "dup.py").write_bytes(b"# a comment\n\n\n" + HOSTILE[b"dup.py"])
    after = json.loads(run(binary, ["check", "--isolated", "--select", "ALL", "--output-format",
                                    "gitlab", "dup.py"], moved).stdout)
    if [i["fingerprint"] for i in before] != [i["fingerprint"] for i in after] or \
            [i["location"]["lines"]["begin"] for i in after] != [4, 5]:
        checker.fail(f"fingerprints moved with their lines: {before} -> {after}")


def output_file(binary, checker, root):
    (root / "a.py").write_bytes(b"def f(a):\n    return a\n")
    base = ["check", "--isolated", "--select", "ZV005", "a.py"]
    plain = run(binary, base, root).stdout

    # Written instead of standard output, replacing what was there; warnings stay on stderr.
    (root / "report.txt").write_bytes(b"old and longer than the new report " * 20)
    # FORCE_COLOR colours logs, not report files.
    done = run(binary, [*base, "--output-file", "report.txt"], root,
               env=dict(os.environ, FORCE_COLOR="1"))
    if (done.returncode, done.stdout, (root / "report.txt").read_bytes()) != (1, b"", plain):
        checker.fail(f"--output-file: {done}")
    done = run(binary, ["check", "--isolated", "a.py", "--output-file", "report.txt"], root)
    if b"No rules are enabled" not in done.stderr or \
            (root / "report.txt").read_bytes() != b"All checks passed!\n":
        checker.fail(f"--output-file without rules: {done}")
    for extra, fmt in [(["--statistics"], "full"), (["--show-files"], "json")]:
        done = run(binary, [*base, *extra, "--output-format", fmt, "--output-file", "r2"], root)
        if done.stdout or run(binary, [*base, *extra, "--output-format", fmt],
                              root).stdout != (root / "r2").read_bytes():
            checker.fail(f"--output-file with {extra}: {done}")

    # Cannot be written: exit 2 naming the path, nothing left behind, the old report kept.
    run(binary, [*base, "--color", "always", "--output-file", "coloured.txt"], root)
    if b"\x1b[1;31mZV005" not in (root / "coloured.txt").read_bytes():
        checker.fail("--color always did not colour the report file")

    for target, why in [("missing/report.txt", "No such file or directory"),
                        (".", "Is a directory"),
                        ("/dev/full", "No space left on device")]:
        done = run(binary, [*base, "--output-file", target], root)
        want = f"zorvik failed\n  Cause: Failed to write {target}: {why}\n".encode()
        if (done.returncode, done.stdout, done.stderr) != (2, b"", want):
            checker.fail(f"--output-file {target}: {done}")
    (root / "report.txt").write_bytes(b"previous\n")
    done = run(binary, ["check", "--isolated", "--select", "ALL", "a.py", "missing.py",
                        "--output-file", "report.txt"], root)
    if done.returncode != 2 or (root / "report.txt").read_bytes() != b"previous\n":
        checker.fail(f"a failed run touched the report: {done}")
    leftovers = [p.name for p in root.iterdir() if ".zorvik-" in p.name]
    if leftovers:
        checker.fail(f"temporary files left behind: {leftovers}")
    if os.geteuid() != 0:
        locked = root / "locked"
        locked.mkdir(mode=0o555)
        done = run(binary, [*base, "--output-file", "locked/r"], root)
        if done.returncode != 2 or b"Failed to write locked/r: Permission denied" not in done.stderr:
            checker.fail(f"--output-file in a read-only directory: {done}")


def case_logs(binary, checker, cases):
    """Validates the SARIF log of every end-to-end case that prints one."""
    for case in sorted(cases.rglob("*.case")):
        _, args, sections = run_cases.parse_case(case.read_text(encoding="utf-8"))
        if not args or "sarif" not in args:
            continue
        with tempfile.TemporaryDirectory() as tmp:
            root = Path(tmp)
            run_cases.materialise(root, sections)
            argv = [a.replace("{ROOT}", str(root)) for a in run_cases.shlex.split(args)]
            done = run(binary, argv, root, input=run_cases.standard_input(sections))
            if done.stdout.startswith(b"{"):
                checker.queue("sarif", case.stem, done.stdout)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--cases", required=True)
    parser.add_argument("--library", default="/usr/lib/python3.11",
                        help="a large tree whose reports are validated too, where present")
    options = parser.parse_args()
    binary = os.path.abspath(options.binary)
    with tempfile.TemporaryDirectory() as tmp:
        work = Path(tmp)
        checker = Checker(validators(), work)
        for name, step in [("hostile", hostile_tree), ("output", output_file)]:
            (work / name).mkdir()
            step(binary, checker, work / name)
        case_logs(binary, checker, Path(options.cases))
        library = Path(options.library)
        if library.is_dir():
            for fmt in ("sarif", "gitlab", "junit"):
                done = run(binary, ["check", "--isolated", "--select", "ALL", "--output-format",
                                    fmt, "."], library)
                checker.queue(fmt, "library", done.stdout)
        else:
            print(f"skip: {library} is not here")
        checker.validate()
        print("reports: " + ", ".join(f"{len(v)} {k}" for k, v in checker.pending.items()) +
              f"; validators: {', '.join(sorted(checker.tools)) or 'none'}")
    for problem in checker.problems:
        print(problem)
    return 1 if checker.problems else 0


if __name__ == "__main__":
    sys.exit(main())
