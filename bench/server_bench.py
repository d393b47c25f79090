#!/usr/bin/env python3
"""Latency and memory of `zorvik server` (a measurement, not a test).

  bench/server_bench.py BINARY [--changes N] [--documents N]

Latency: a 5,000-line file is open with every rule selected; each of N didChange
notifications inserts or deletes one character in its middle, and the time from writing the
change to reading the diagnostics published for that version is taken. Prints the median and
the 99th percentile. Memory: N documents of about 200 lines each are opened, and the server's
resident and peak memory (VmRSS, VmHWM) are read once it has published them all.
"""
import argparse
import os
import json
import pathlib
import statistics
import subprocess
import queue
import tempfile
import threading
import time


def frame(message):
    body = json.dumps(message).encode()
    return b"Content-Length: %d\r\n\r\n" % len(body) + body


class Server:
    def __init__(self, binary, cwd):
        self.process = subprocess.Popen([str(pathlib.Path(binary).resolve()), "server"], cwd=cwd, stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE)
        self.next_id = 1
        # Read all the time: a server whose output pipe fills stops reading its input.
        self.inbox = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        while True:
            length = None
            while True:
                line = self.process.stdout.readline()
                if line == b"":
                    return
                if line == b"\r\n":
                    break
                if line.lower().startswith(b"content-length:"):
                    length = int(line.split(b":")[1])
            self.inbox.put(json.loads(self.process.stdout.read(length)))

    def send(self, method, params, request=False):
        message = {"jsonrpc": "2.0", "method": method, "params": params}
        if request:
            message["id"] = self.next_id
            self.next_id += 1
        self.process.stdin.write(frame(message))
        self.process.stdin.flush()

    def receive(self):
        return self.inbox.get(timeout=600)

    def cpu_seconds(self):
        fields = pathlib.Path(f"/proc/{self.process.pid}/stat").read_text().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

    def wait_published(self, uri=None, version=None):
        while True:
            message = self.receive()
            if message.get("method") != "textDocument/publishDiagnostics":
                continue
            params = message["params"]
            if (uri is None or params["uri"] == uri) and (version is None or params.get("version") == version):
                return params

    def status(self):
        fields = {}
        for line in pathlib.Path(f"/proc/{self.process.pid}/status").read_text().splitlines():
            key, _, value = line.partition(":")
            fields[key] = value.strip()
        return fields

    def close(self):
        self.send("shutdown", None, request=True)
        self.send("exit", None)
        self.process.wait()


BLOCK = '''

def handler_{n}(request, retries=3):
    """Handle one request."""
    if not request:
        result = None
    else:
        result = request.get("value")
    for attempt in range(retries):
        try:
            return process(result, attempt)
        except ValueError:
            pass
    return result
'''


def source(lines):
    text = "import os\n"
    n = 0
    while text.count("\n") < lines:
        text += BLOCK.format(n=n)
        n += 1
    return text


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("binary")
    parser.add_argument("--changes", type=int, default=300)
    parser.add_argument("--documents", type=int, default=1000)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as directory:
        root = pathlib.Path(directory)
        (root / "pyproject.toml").write_text('[tool.zorvik.lint]\nselect = ["ALL"]\n')
        server = Server(args.binary, root)
        server.send("initialize", {"processId": None, "rootUri": root.as_uri(), "capabilities": {}}, request=True)
        server.receive()
        server.send("initialized", {})

        text = source(5000)
        uri = (root / "big.py").as_uri()
        server.send("textDocument/didOpen", {"textDocument": {"uri": uri, "languageId": "python", "version": 1, "text": text}})
        findings = len(server.wait_published(uri, 1)["diagnostics"])
        line = text.count("\n") // 2
        timings = []
        cpu_before = server.cpu_seconds()
        for version in range(2, args.changes + 2):
            if version % 2 == 0:
                change = {"range": {"start": {"line": line, "character": 0}, "end": {"line": line, "character": 0}}, "text": " "}
            else:
                change = {"range": {"start": {"line": line, "character": 0}, "end": {"line": line, "character": 1}}, "text": ""}
            start = time.perf_counter()
            server.send("textDocument/didChange", {"textDocument": {"uri": uri, "version": version}, "contentChanges": [change]})
            server.wait_published(uri, version)
            timings.append((time.perf_counter() - start) * 1000)
        cpu = (server.cpu_seconds() - cpu_before) / len(timings) * 1000
        timings.sort()
        p99 = timings[min(len(timings) - 1, int(len(timings) * 0.99))]
        print(f"didChange of one character in a {text.count(chr(10))}-line file ({len(text)} bytes, "
              f"{findings} findings) to its diagnostics, {len(timings)} changes: "
              f"median {statistics.median(timings):.2f} ms, p99 {p99:.2f} ms, max {timings[-1]:.2f} ms; "
              f"server CPU time {cpu:.2f} ms per change")
        server.close()

        server = Server(args.binary, root)
        server.send("initialize", {"processId": None, "rootUri": root.as_uri(), "capabilities": {}}, request=True)
        server.receive()
        server.send("initialized", {})
        before = server.status()
        small = source(200)
        for n in range(args.documents):
            server.send("textDocument/didOpen", {"textDocument": {
                "uri": (root / f"m{n}.py").as_uri(), "languageId": "python", "version": 1, "text": small}})
        server.wait_published((root / f"m{args.documents - 1}.py").as_uri(), 1)
        after = server.status()
        print(f"{args.documents} open documents of {small.count(chr(10))} lines ({len(small)} bytes) each: "
              f"VmRSS {after['VmRSS']} (at start {before['VmRSS']}), VmHWM {after['VmHWM']}")
        server.close()


if __name__ == "__main__":
    main()
