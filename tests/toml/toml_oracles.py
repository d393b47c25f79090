#!/usr/bin/env python3
"""The configuration's TOML reader held to two oracles, through tests/tools/toml_decode.

  suite    the TOML test suite that Debian ships in golang-github-burntsushi-toml-dev: every
           valid document accepted with the values of its .json expectation (those that need
           TOML 1.1 refused, as CPython's tomllib refuses them), every invalid one refused.
  tomllib  CPython's tomllib (of --python, Python 3.11 or later, which runs this mode): seeded
           generated documents, seeded mutants of them and of the machine's files, and every
           .toml file on the machine, accepted or refused alike and, when accepted, read as
           equal values.

Exits 77 (skipped) when the suite or the Python with tomllib is absent.
"""

import argparse
import datetime
import json
import math
import os
import random
import re
import shutil
import stat
import subprocess
import sys
import tempfile

SKIPPED = 77
SUITE = "/usr/share/gocode/src/github.com/BurntSushi/toml/internal/toml-test/tests"
# Valid in the suite but written in TOML 1.1, which the reader (like tomllib) does not read.
TOML_1_1_ONLY = {"valid/string/escape-esc.toml": "the \\e escape"}
TOO_DEEP = "nested more than 128 levels deep"
INT64 = (-(2**63), 2**63 - 1)
MAX_FILE = 16 << 20
# Marks a scratch directory of this test, whose files the machine scan passes over.
SCRATCH_MARK = ".toml-oracles-scratch"


def decode(decoder, paths):
    """The decoder's verdict on each file, in order."""
    listing = "".join(p + "\n" for p in paths)
    done = subprocess.run([decoder, "-"], input=listing.encode(), capture_output=True, check=True)
    results = [json.loads(line) for line in done.stdout.split(b"\n") if line]
    if len(results) != len(paths):
        raise SystemExit(f"decoder answered {len(results)} of {len(paths)} files")
    return results


# --- Values in one comparable form --------------------------------------------------------

DATE_TIME = re.compile(
    r"^(?:(\d{4})-(\d\d)-(\d\d))?[Tt ]?(?:(\d\d):(\d\d):(\d\d)(?:\.(\d+))?)?([Zz]|[+-]\d\d:\d\d)?$")


def moment(text, micro):
    match = DATE_TIME.match(text)
    if not match:
        raise ValueError(f"not a date or time: {text!r}")
    y, mo, d, h, mi, s, frac, offset = match.groups()
    nanos = int((frac or "0")[:9].ljust(9, "0"))
    if micro:
        nanos -= nanos % 1000
    minutes = None
    if offset:
        minutes = 0 if offset in "Zz" else int(offset[0] + "1") * (int(offset[1:3]) * 60 + int(offset[4:6]))
    parts = tuple(int(x) if x else None for x in (y, mo, d, h, mi, s))
    return parts + (nanos if h else None, minutes)


def float_key(number, signed_zero=True):
    if math.isnan(number):
        return "nan"
    return (number, math.copysign(1.0, number) if signed_zero else 1.0)


def from_tagged(value, for_tomllib):
    """A value in the toml-test JSON form (ours, or a suite expectation). The suite writes
    -0.0 as "0", so only for tomllib do fractions stop at microseconds and a zero keep its sign."""
    if isinstance(value, list):
        return [from_tagged(v, for_tomllib) for v in value]
    if set(value) == {"type", "value"} and isinstance(value["type"], str) and isinstance(value["value"], str):
        kind, text = value["type"], value["value"]
        if kind == "string":
            return ("string", text)
        if kind == "integer":
            return ("integer", int(text))
        if kind == "float":
            return ("float", float_key(float(text), signed_zero=for_tomllib))
        if kind == "bool":
            return ("bool", text == "true")
        return (kind, moment(text, micro=for_tomllib))
    return {k: from_tagged(v, for_tomllib) for k, v in value.items()}


def from_python(value):
    """A value as tomllib gives it, fractions of seconds in microseconds."""
    if isinstance(value, dict):
        return {k: from_python(v) for k, v in value.items()}
    if isinstance(value, list):
        return [from_python(v) for v in value]
    if isinstance(value, bool):
        return ("bool", value)
    if isinstance(value, int):
        return ("integer", value)
    if isinstance(value, float):
        return ("float", float_key(value))
    if isinstance(value, str):
        return ("string", value)
    if isinstance(value, datetime.datetime):
        offset = value.utcoffset()
        kind = "datetime" if offset is not None else "datetime-local"
        minutes = None if offset is None else int(offset.total_seconds() // 60)
        return (kind, (value.year, value.month, value.day, value.hour, value.minute,
                       value.second, value.microsecond * 1000, minutes))
    if isinstance(value, datetime.date):
        return ("date-local", (value.year, value.month, value.day, None, None, None, None, None))
    if isinstance(value, datetime.time):
        return ("time-local", (None, None, None, value.hour, value.minute, value.second,
                               value.microsecond * 1000, None))
    raise TypeError(type(value))


def has_year_zero(value):
    """Whether a value in the toml-test JSON form holds a date in year 0, which RFC 3339 and
    TOML allow and Python's datetime cannot hold."""
    if isinstance(value, list):
        return any(has_year_zero(v) for v in value)
    if set(value) == {"type", "value"} and isinstance(value["value"], str):
        return value["type"] in ("datetime", "datetime-local", "date-local") and value["value"].startswith("0000-")
    return any(has_year_zero(v) for v in value.values())


def has_wide_integer(value):
    if isinstance(value, dict):
        return any(has_wide_integer(v) for v in value.values())
    if isinstance(value, list):
        return any(has_wide_integer(v) for v in value)
    return isinstance(value, int) and not isinstance(value, bool) and not INT64[0] <= value <= INT64[1]


# --- The TOML test suite ------------------------------------------------------------------

def run_suite(args):
    if not os.path.isdir(os.path.join(args.suite, "valid")):
        print(f"skipped: no TOML test suite at {args.suite} (tools/setup --test installs it)")
        return SKIPPED
    cases = {}
    for kind in ("valid", "invalid"):
        for folder, _, files in os.walk(os.path.join(args.suite, kind)):
            for name in files:
                if name.endswith(".toml"):
                    path = os.path.join(folder, name)
                    cases[os.path.relpath(path, args.suite)] = path
    names = sorted(cases)
    verdicts = dict(zip(names, decode(args.decoder, [cases[n] for n in names])))
    failures = []
    counts = {"valid": 0, "valid_equal": 0, "newer": 0, "invalid": 0, "invalid_refused": 0}
    for name in names:
        verdict = verdicts[name]
        if name.startswith("invalid/"):
            counts["invalid"] += 1
            if verdict["ok"]:
                failures.append(f"{name}: accepted")
            else:
                counts["invalid_refused"] += 1
            continue
        counts["valid"] += 1
        if name in TOML_1_1_ONLY:
            counts["newer"] += 1
            if verdict["ok"]:
                failures.append(f"{name}: accepted, but it needs TOML 1.1")
            continue
        if not verdict["ok"]:
            failures.append(f"{name}: refused: {verdict['error']} at {verdict['line']}:{verdict['column']}")
            continue
        with open(cases[name][:-5] + ".json", encoding="utf-8") as f:
            expected = from_tagged(json.load(f), for_tomllib=False)
        if from_tagged(verdict["value"], for_tomllib=False) != expected:
            failures.append(f"{name}: values differ: {json.dumps(verdict['value'])}")
        else:
            counts["valid_equal"] += 1
    newer = ", ".join(f"{n} ({why})" for n, why in sorted(TOML_1_1_ONLY.items()))
    print(f"valid: {counts['valid_equal']} of {counts['valid']} accepted with equal values; "
          f"{counts['newer']} TOML 1.1-only refused: {newer}")
    print(f"invalid: {counts['invalid_refused']} of {counts['invalid']} refused")
    for failure in failures:
        print("FAIL", failure)
    return 1 if failures else 0


# --- Generated documents ------------------------------------------------------------------

class Generator:
    """Random TOML documents: mostly valid, with keys drawn from small pools so that some
    redefine a key or a table."""

    BARE = ["a", "b", "c", "key", "x-y", "_", "1", "22", "tool", "zorvik", "lint", "select",
            "true", "inf", "nan", "2024", "A_b-C"]
    UNICODE = ["é", "日本", "😀", "\u2028", "\ufeff", "Ω", "\u0085", "ß"]

    def __init__(self, rng):
        self.r = rng
        self.newline = "\n"

    def chance(self, p):
        return self.r.random() < p

    def blank(self):
        return self.r.choice(["", "", " ", " ", "  ", "\t", " \t "])

    def comment(self):
        text = "".join(self.r.choice(["x", " ", "#", "\t", "é", "'", '"', "=", "]"])
                       for _ in range(self.r.randrange(6)))
        return "#" + text

    def line_end(self):
        return self.blank() + (self.comment() if self.chance(0.2) else "") + self.newline

    def bare_key(self):
        if self.chance(0.7):
            return self.r.choice(self.BARE)
        alphabet = "abcXYZ019_-"
        return "".join(self.r.choice(alphabet) for _ in range(self.r.randrange(1, 6)))

    def key_part(self):
        roll = self.r.random()
        if roll < 0.75:
            return self.bare_key()
        if roll < 0.9:
            return self.basic_string(single_key=True)
        return "'" + self.r.choice(self.BARE + ["", "a.b", "é", " "]) + "'"

    def key(self):
        parts = [self.key_part() for _ in range(self.r.choice([1, 1, 1, 2, 2, 3]))]
        return (self.blank() + "." + self.blank()).join(parts)

    def basic_char(self, multi_line):
        roll = self.r.random()
        if roll < 0.55:
            return self.r.choice("abc XYZ 019#=[]{},.'\t")
        if roll < 0.8:
            escapes = ["\\n", "\\t", '\\"', "\\\\", "\\b", "\\f", "\\r", "\\u00E9", "\\U0001F600",
                       "\\u0000", "\\u001f", "\\u007F", "\\uFFFF"]
            return self.r.choice(escapes)
        if roll < 0.92:
            return self.r.choice(self.UNICODE)
        if multi_line:
            return self.r.choice(['"', '""', self.newline, "\\" + self.blank() + self.newline + self.blank()])
        return "a"

    def basic_string(self, single_key=False):
        if not single_key and self.chance(0.3):
            body = "".join(self.basic_char(True) for _ in range(self.r.randrange(8)))
            lead = self.newline if self.chance(0.3) else ""
            tail = self.r.choice(["", "", '"', '""'])
            if tail and body.endswith("\\"):
                tail = ""
            return '"""' + lead + body + tail + '"""'
        return '"' + "".join(self.basic_char(False) for _ in range(self.r.randrange(6))) + '"'

    def literal_string(self):
        chars = ["a", "b", " ", "\\", '"', "#", "é", "\t", "\\n", "😀"]
        if self.chance(0.3):
            body = "".join(self.r.choice(chars + ["'", "''", self.newline]) for _ in range(self.r.randrange(8)))
            lead = self.newline if self.chance(0.3) else ""
            return "'''" + lead + body + self.r.choice(["", "", "'", "''"]) + "'''"
        return "'" + "".join(self.r.choice(chars) for _ in range(self.r.randrange(6))) + "'"

    def underscored(self, digits):
        if len(digits) > 1 and self.chance(0.3):
            k = self.r.randrange(1, len(digits))
            return digits[:k] + "_" + digits[k:]
        return digits

    def integer(self):
        roll = self.r.random()
        if roll < 0.15:
            return self.r.choice(["9223372036854775807", "-9223372036854775808",
                                  "9223372036854775808", "0x7FFFFFFFFFFFFFFF",
                                  "0xffffffffffffffff", "-0", "+0", "0"])
        if roll < 0.3:
            base, prefix, digits = self.r.choice([(16, "0x", "0123456789abcdefABCDEF"),
                                                  (8, "0o", "01234567"), (2, "0b", "01")])
            return prefix + self.underscored("".join(self.r.choice(digits)
                                                     for _ in range(self.r.randrange(1, 8))))
        number = str(self.r.randrange(0, 10 ** self.r.randrange(1, 12)))
        return self.r.choice(["", "", "+", "-"]) + self.underscored(number)

    def floating(self):
        if self.chance(0.15):
            return self.r.choice(["inf", "+inf", "-inf", "nan", "+nan", "-nan", "1e400",
                                  "-1e400", "1e-400", "0e0", "-0.0", "5e-324", "1.7976931348623157e308"])
        whole = str(self.r.randrange(0, 10 ** self.r.randrange(1, 6)))
        text = self.r.choice(["", "+", "-"]) + self.underscored(whole)
        if self.chance(0.7):
            text += "." + self.underscored(str(self.r.randrange(0, 10 ** self.r.randrange(1, 8))).zfill(2))
        if not text.count(".") or self.chance(0.3):
            text += self.r.choice("eE") + self.r.choice(["", "+", "-"]) + self.underscored(str(self.r.randrange(0, 400)))
        return text

    def date(self):
        year = 0 if self.chance(0.01) else self.r.choice([self.r.randrange(1, 10000), 2000, 1900, 2024])
        month = self.r.randrange(1, 13)
        day = self.r.choice([self.r.randrange(1, 29), 29, 30, 31])
        return f"{year:04d}-{month:02d}-{day:02d}"

    def time(self):
        text = f"{self.r.randrange(24):02d}:{self.r.randrange(60):02d}:{self.r.randrange(60):02d}"
        if self.chance(0.4):
            text += "." + "".join(self.r.choice("0123456789") for _ in range(self.r.randrange(1, 12)))
        return text

    def date_time(self):
        roll = self.r.random()
        if roll < 0.2:
            return self.date()
        if roll < 0.35:
            return self.time()
        text = self.date() + self.r.choice(["T", "t", " "]) + self.time()
        if self.chance(0.6):
            sign = self.r.choice("+-")
            text += self.r.choice(["Z", "z", f"{sign}{self.r.randrange(24):02d}:{self.r.randrange(60):02d}"])
        return text

    def array(self, depth):
        items = [self.value(depth + 1) for _ in range(self.r.randrange(5))]
        out = "["
        for k, item in enumerate(items):
            out += self.r.choice(["", " ", self.newline + "  ", " " + self.comment() + self.newline]) + item
            if k + 1 < len(items) or self.chance(0.3):
                out += self.blank() + ","
        return out + self.r.choice(["", " ", self.newline]) + "]"

    def inline_table(self, depth):
        entries = [self.key() + self.blank() + "=" + self.blank() + self.value(depth + 1)
                   for _ in range(self.r.randrange(4))]
        return "{" + self.blank() + ("," + self.blank()).join(entries) + self.blank() + "}"

    def value(self, depth=0):
        kinds = [self.basic_string, self.literal_string, self.integer, self.floating,
                 self.date_time, lambda: self.r.choice(["true", "false"])]
        if depth < 4:
            kinds += [lambda: self.array(depth), lambda: self.inline_table(depth)]
        return self.r.choice(kinds)()

    def key_value(self):
        return self.blank() + self.key() + self.blank() + "=" + self.blank() + self.value() + self.line_end()

    def document(self):
        self.newline = "\r\n" if self.chance(0.15) else "\n"
        out = ""
        for _ in range(self.r.randrange(4)):
            out += self.key_value() if self.chance(0.8) else self.line_end()
        for _ in range(self.r.randrange(5)):
            header = self.key()
            out += self.blank() + ("[[" + header + "]]" if self.chance(0.25) else "[" + self.blank() + header + self.blank() + "]")
            out += self.line_end()
            for _ in range(self.r.randrange(4)):
                out += self.key_value()
        if self.chance(0.2):
            out = out.rstrip("\r\n")
        return out


MUTANT_BYTES = [b"[", b"]", b"[[", b"{", b"}", b".", b"=", b'"', b"'", b'"""', b"'''", b"\\",
                b"\n", b"\r", b"\r\n", b" ", b"\t", b"#", b",", b"0", b"1", b"a", b"e", b"_",
                b":", b"-", b"+", b"T", b"Z", b"x", b"inf", b"\xc3\xa9", b"\x00", b"\x7f", b"\xff",
                b"\xef\xbb\xbf", b"\\u", b"\\e", b"true"]


def mutate(rng, data):
    data = bytearray(data)
    for _ in range(rng.randrange(1, 4)):
        roll = rng.random()
        at = rng.randrange(len(data) + 1)
        if roll < 0.35 and data:
            del data[min(at, len(data) - 1):min(at, len(data) - 1) + rng.randrange(1, 4)]
        elif roll < 0.75:
            data[at:at] = rng.choice(MUTANT_BYTES)
        elif roll < 0.9 and data:
            lines = bytes(data).split(b"\n")
            k = rng.randrange(len(lines))
            lines.insert(rng.randrange(len(lines) + 1), lines[k])
            data = bytearray(b"\n".join(lines))
        elif data:
            lines = bytes(data).split(b"\n")
            i, j = rng.randrange(len(lines)), rng.randrange(len(lines))
            lines[i], lines[j] = lines[j], lines[i]
            data = bytearray(b"\n".join(lines))
    return bytes(data)


def machine_files(roots, skipped):
    """Every .toml file below `roots` (pyproject.toml among them), not following links,
    leaving a root's file system or entering `skipped` (scratch space such as this test's)."""
    skipped = {os.path.realpath(p) for p in skipped}
    found = []
    for root in roots:
        try:
            device = os.stat(root).st_dev
        except OSError:
            continue
        for folder, dirs, files in os.walk(root):
            if SCRATCH_MARK in files:
                dirs[:] = []
                continue
            kept = []
            for d in dirs:
                try:
                    info = os.lstat(os.path.join(folder, d))
                except OSError:
                    continue
                path = os.path.join(folder, d)
                if info.st_dev == device and not stat.S_ISLNK(info.st_mode) and \
                        os.path.realpath(path) not in skipped:
                    kept.append(d)
            dirs[:] = sorted(kept)
            for name in sorted(files):
                if name.endswith(".toml"):
                    found.append(os.path.join(folder, name))
    return found


def kind_of(label):
    return label.split("-")[0] if label.startswith(("generated-", "mutant-")) else "machine"


def tomllib_verdict(tomllib, data):
    try:
        return True, from_python(tomllib.loads(data.decode("utf-8"))), None
    except Exception as error:  # noqa: BLE001 - any refusal counts as a refusal
        return False, None, error


def run_tomllib(args):
    if os.path.realpath(sys.executable) != os.path.realpath(args.python):
        if not os.access(args.python, os.X_OK):
            print(f"skipped: no {args.python}")
            return SKIPPED
        os.execv(args.python, [args.python, os.path.abspath(__file__)] + sys.argv[1:])
    try:
        import tomllib
    except ImportError:
        print(f"skipped: {sys.executable} has no tomllib (Python 3.11 or later needed)")
        return SKIPPED
    rng = random.Random(args.seed)
    work = args.work or tempfile.mkdtemp(prefix="toml-oracles-")
    if os.path.isdir(work):
        shutil.rmtree(work)
    os.makedirs(work)
    open(os.path.join(work, SCRATCH_MARK), "w").close()
    documents = []  # (label, bytes)
    generator = Generator(rng)
    for k in range(args.generated):
        documents.append((f"generated-{k}", generator.document().encode("utf-8")))
    machine = []
    for path in machine_files(args.roots, [work, tempfile.gettempdir(), "/var/tmp"]):
        try:
            with open(path, "rb") as f:
                data = f.read(MAX_FILE + 1)
        except OSError:
            continue
        if len(data) <= MAX_FILE:
            machine.append((path, data))
    documents += machine
    bases = [d for _, d in documents if d]
    for k in range(args.mutants):
        documents.append((f"mutant-{k}", mutate(rng, rng.choice(bases))))
    paths = []
    for k, (_, data) in enumerate(documents):
        path = os.path.join(work, f"{k}.toml")
        with open(path, "wb") as f:
            f.write(data)
        paths.append(path)
    ours = decode(args.decoder, paths)
    counts = {"accepted": 0, "refused": 0, "wide integers": 0, "too deep": 0, "year 0": 0}
    by_kind = {}  # kind of document -> [accepted by both, refused by both]
    mismatches = []
    for (label, data), path, verdict in zip(documents, paths, ours):
        accepted, value, error = tomllib_verdict(tomllib, data)
        if accepted and verdict["ok"]:
            if from_tagged(verdict["value"], for_tomllib=True) == value:
                counts["accepted"] += 1
                by_kind.setdefault(kind_of(label), [0, 0])[0] += 1
            else:
                mismatches.append((label, path, "values differ"))
        elif not accepted and not verdict["ok"]:
            counts["refused"] += 1
            by_kind.setdefault(kind_of(label), [0, 0])[1] += 1
        elif accepted and TOO_DEEP in verdict["error"]:
            counts["too deep"] += 1
        elif accepted and has_wide_integer(tomllib.loads(data.decode("utf-8"))) and \
                "not representable in 64 bits" in verdict["error"]:
            counts["wide integers"] += 1
        elif accepted:
            mismatches.append((label, path, f"tomllib accepts, we refuse: {verdict['error']} "
                                            f"at {verdict['line']}:{verdict['column']}"))
        elif has_year_zero(verdict["value"]):
            counts["year 0"] += 1
        else:
            mismatches.append((label, path, f"we accept, tomllib refuses: {error}"))
    print(f"{len(documents)} documents (seed {args.seed}: {args.generated} generated, "
          f"{args.mutants} mutants; {len(machine)} files of the machine): "
          f"{counts['accepted']} accepted with equal values, {counts['refused']} refused by both, "
          f"{counts['wide integers']} with integers beyond 64 bits and {counts['too deep']} "
          f"nested beyond 128 levels refused by us only, {counts['year 0']} with dates in year 0 "
          f"refused by tomllib only, {len(mismatches)} mismatches")
    for kind, (both_accept, both_refuse) in sorted(by_kind.items()):
        print(f"  {kind}: {both_accept} accepted and {both_refuse} refused by both")
    for label, path, why in mismatches[:40]:
        print(f"MISMATCH {label} ({path}): {why}")
    return 1 if mismatches else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("mode", choices=["suite", "tomllib"])
    parser.add_argument("--decoder", required=True)
    parser.add_argument("--suite", default=SUITE)
    parser.add_argument("--seed", type=int, default=31)
    parser.add_argument("--generated", type=int, default=3000)
    parser.add_argument("--mutants", type=int, default=6000)
    parser.add_argument("--roots", nargs="*", default=["/"])
    parser.add_argument("--python", default="/usr/bin/python3")
    parser.add_argument("--work", help="scratch directory, emptied first")
    args = parser.parse_args()
    return run_suite(args) if args.mode == "suite" else run_tomllib(args)


if __name__ == "__main__":
    sys.exit(main())
