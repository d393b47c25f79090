#!/usr/bin/env python3
"""Drives `zorvik server` over pipes as an editor would, message by message.

Each case starts a fresh server in a temporary workspace whose pyproject.toml selects ZV005
and checks what comes back: the life cycle, both text synchronisations, pushed and pulled
diagnostics, both position encodings, hover, the quick fix (applied, then re-analysed),
configuration changes and malformed input, after which the server must still answer.
"""
import argparse
import json
import os
import pathlib
import queue
import subprocess
import sys
import tempfile
import threading
import time

EMOJI_LINE = 'def f(a="\U0001F600", /, x=1):\n'
SOURCE = EMOJI_LINE + "    return a, x\n"
CONFIG = '[tool.zorvik.lint]\nselect = ["ZV005"]\n'
TIMEOUT = 20


def frame(message) -> bytes:
    body = message if isinstance(message, bytes) else json.dumps(message).encode()
    return b"Content-Length: %d\r\n\r\n" % len(body) + body


class Client:
    def __init__(self, binary, workspace: pathlib.Path):
        self.workspace = workspace
        self.process = subprocess.Popen([binary, "server"], cwd=workspace, stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.inbox = queue.Queue()
        self.seen = []  # every message received, in order
        self.next_id = 1
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        stream = self.process.stdout
        while True:
            header = b""
            while not header.endswith(b"\r\n\r\n"):
                byte = stream.read(1)
                if not byte:
                    self.inbox.put(None)
                    return
                header += byte
            length = int(header.split(b":")[1].split(b"\r\n")[0])
            message = json.loads(stream.read(length))
            if "method" in message and "id" in message:  # the server asks us something
                self.write({"jsonrpc": "2.0", "id": message["id"], "result": None})
            self.inbox.put(message)

    def write(self, message):
        self.write_raw(frame(message))

    def write_raw(self, data: bytes):
        self.process.stdin.write(data)
        self.process.stdin.flush()

    def notify(self, method, params=None):
        self.write({"jsonrpc": "2.0", "method": method, "params": params or {}})

    def request(self, method, params=None, send=True):
        request_id = self.next_id
        self.next_id += 1
        message = {"jsonrpc": "2.0", "id": request_id, "method": method, "params": params or {}}
        if send:
            self.write(message)
        return request_id if send else (request_id, message)

    def wait(self, predicate, what):
        for message in self.seen:
            if predicate(message):
                self.seen.remove(message)
                return message
        deadline = time.monotonic() + TIMEOUT
        while True:
            try:
                message = self.inbox.get(timeout=max(0.0, deadline - time.monotonic()))
            except queue.Empty:
                raise AssertionError(f"timed out waiting for {what}; unclaimed: {self.seen}")
            if message is None:
                raise AssertionError(f"server closed its output while waiting for {what}")
            if predicate(message):
                return message
            self.seen.append(message)

    def response(self, request_id):
        return self.wait(lambda m: m.get("id") == request_id and "method" not in m,
                         f"the response to {request_id}")

    def call(self, method, params=None):
        return self.response(self.request(method, params))

    def published(self, uri):
        return self.wait(lambda m: m.get("method") == "textDocument/publishDiagnostics"
                         and m["params"]["uri"] == uri, f"diagnostics of {uri}")["params"]

    def notification(self, method):
        return self.wait(lambda m: m.get("method") == method, method)["params"]

    def logged(self, text):
        return self.wait(lambda m: m.get("method") == "window/logMessage" and text in m["params"]["message"],
                         f"a logged message with {text!r}")["params"]

    def initialize(self, encodings=None, pull=False, watch=False):
        capabilities = {"textDocument": {}, "workspace": {}}
        if encodings:
            capabilities["general"] = {"positionEncodings": encodings}
        if pull:
            capabilities["textDocument"]["diagnostic"] = {"dynamicRegistration": False}
            capabilities["workspace"]["diagnostics"] = {"refreshSupport": True}
        if watch:
            capabilities["workspace"]["didChangeWatchedFiles"] = {"dynamicRegistration": True}
        uri = self.workspace.as_uri()
        result = self.call("initialize", {"processId": os.getpid(), "rootUri": uri,
                                          "capabilities": capabilities,
                                          "workspaceFolders": [{"uri": uri, "name": "ws"}]})["result"]
        self.notify("initialized")
        return result

    def open(self, name, text, version=1):
        uri = (self.workspace / name).as_uri()
        self.notify("textDocument/didOpen", {"textDocument": {
            "uri": uri, "languageId": "python", "version": version, "text": text}})
        return uri

    def change(self, uri, version, *changes):
        self.notify("textDocument/didChange", {"textDocument": {"uri": uri, "version": version},
                                               "contentChanges": list(changes)})

    def finish(self, shutdown=True):
        if shutdown:
            assert self.call("shutdown")["result"] is None
        self.notify("exit")
        return self.process.wait(timeout=TIMEOUT)


def utf16_to_offset(line: str, units: int) -> int:
    count = 0
    for index, char in enumerate(line):
        if count >= units:
            return index
        count += 2 if ord(char) > 0xFFFF else 1
    return len(line)


def apply_edit(text: str, edit, encoding="utf-16") -> str:
    lines = text.splitlines(keepends=True) + [""]

    def offset(position):
        line = lines[position["line"]]
        if encoding == "utf-8":
            column = len(line.encode()[:position["character"]].decode())
        else:
            column = utf16_to_offset(line, position["character"])
        return sum(len(l) for l in lines[:position["line"]]) + column

    start, end = offset(edit["range"]["start"]), offset(edit["range"]["end"])
    return text[:start] + edit["newText"] + text[end:]


def codes(diagnostics):
    return [d["code"] for d in diagnostics]


CASES = []


def case(function):
    CASES.append(function)
    return function


@case
def life_cycle(client):
    early = client.call("textDocument/hover", {})
    assert early["error"]["code"] == -32002, early
    result = client.initialize()
    capabilities = result["capabilities"]
    assert capabilities["positionEncoding"] == "utf-16", capabilities
    assert capabilities["textDocumentSync"]["change"] == 2
    assert "diagnosticProvider" not in capabilities
    assert result["serverInfo"]["name"] == "zorvik"
    assert client.call("initialize", {"capabilities": {}})["error"]["code"] == -32600
    assert client.call("workspace/symbol", {"query": ""})["error"]["code"] == -32601
    client.notify("$/unknownNotification", {"x": 1})
    client.notify("textDocument/unknown")
    assert client.call("textDocument/hover", {"position": {}})["error"]["code"] == -32602
    assert client.call("shutdown")["result"] is None
    assert client.call("textDocument/hover", {})["error"]["code"] == -32600
    client.notify("exit")
    assert client.process.wait(timeout=TIMEOUT) == 0


@case
def exit_without_shutdown(client):
    client.initialize()
    assert client.finish(shutdown=False) == 1


@case
def input_closed_after_shutdown(client):
    client.initialize()
    assert client.call("shutdown")["result"] is None
    client.process.stdin.close()
    assert client.process.wait(timeout=TIMEOUT) == 0


@case
def push_with_both_sync_kinds_in_utf16(client):
    client.initialize(encodings=["utf-16"])
    uri = client.open("emoji.py", SOURCE)
    first = client.published(uri)
    assert first["version"] == 1
    [diagnostic] = first["diagnostics"]
    # Sixteen characters, one of them outside the Basic Multilingual Plane, precede `x`.
    assert diagnostic["range"] == {"start": {"line": 0, "character": 17},
                                   "end": {"line": 0, "character": 18}}, diagnostic
    assert diagnostic["code"] == "ZV005" and diagnostic["source"] == "zorvik"
    assert diagnostic["severity"] == 2 and diagnostic["data"] == {"name": "explicit-public-input-conventions"}
    assert "codeDescription" not in diagnostic
    assert diagnostic["message"] == "Input `x` must be positional-only or keyword-only"
    # Incremental: rename `x` to `yy` (the range is after the emoji, in UTF-16 units).
    client.change(uri, 2, {"range": {"start": {"line": 0, "character": 17},
                                     "end": {"line": 0, "character": 18}}, "text": "yy"},
                  {"range": {"start": {"line": 1, "character": 14},
                             "end": {"line": 1, "character": 15}}, "text": "yy"})
    second = client.published(uri)
    assert second["version"] == 2
    assert [d["message"] for d in second["diagnostics"]] == [
        "Input `yy` must be positional-only or keyword-only"]
    assert second["diagnostics"][0]["range"]["end"]["character"] == 19
    # Full: a text with a syntax error, reported as an error.
    client.change(uri, 3, {"text": "def (:\n"})
    third = client.published(uri)
    assert codes(third["diagnostics"]) == ["invalid-syntax"] and third["diagnostics"][0]["severity"] == 1
    # Several changes waiting: only the latest text is analysed and published.
    client.write_raw(b"".join(frame({"jsonrpc": "2.0", "method": "textDocument/didChange", "params": {
        "textDocument": {"uri": uri, "version": v}, "contentChanges": [{"text": SOURCE if v % 2 else "x = 1\n"}]}})
        for v in range(4, 40)))
    last = client.published(uri)
    while last["version"] != 39:
        last = client.published(uri)
    assert codes(last["diagnostics"]) == ["ZV005"]
    client.notify("textDocument/didSave", {"textDocument": {"uri": uri}})
    assert codes(client.published(uri)["diagnostics"]) == ["ZV005"]
    client.notify("textDocument/didClose", {"textDocument": {"uri": uri}})
    assert client.published(uri)["diagnostics"] == []
    assert client.finish() == 0


@case
def pull_in_utf8(client):
    capabilities = client.initialize(encodings=["utf-8", "utf-16"], pull=True)["capabilities"]
    assert capabilities["positionEncoding"] == "utf-8"
    assert capabilities["diagnosticProvider"]["interFileDependencies"] is False
    uri = client.open("emoji.py", SOURCE)
    report = client.call("textDocument/diagnostic", {"textDocument": {"uri": uri}})["result"]
    assert report["kind"] == "full"
    [diagnostic] = report["items"]
    assert diagnostic["range"]["start"] == {"line": 0, "character": 19}, diagnostic
    assert diagnostic["range"]["end"] == {"line": 0, "character": 20}, diagnostic
    # Incremental change in bytes: inserting before the emoji moves the finding by two bytes.
    client.change(uri, 2, {"range": {"start": {"line": 0, "character": 6},
                                     "end": {"line": 0, "character": 6}}, "text": "b,"})
    report = client.call("textDocument/diagnostic", {"textDocument": {"uri": uri}})["result"]
    assert [d["range"]["start"]["character"] for d in report["items"]] == [21], report
    assert not any(m.get("method") == "textDocument/publishDiagnostics" for m in client.seen)
    assert client.finish() == 0


@case
def hover_shows_the_rule_explanation(client, binary):
    explanation = subprocess.run([binary, "rule", "ZV005"], capture_output=True, text=True,
                                 check=True).stdout
    client.initialize()
    uri = client.open("emoji.py", SOURCE.replace(":\n", ":  # noqa: ZV001, ZV005\n", 1))
    assert client.published(uri)["diagnostics"] == []
    uri = client.open("plain.py", SOURCE)
    client.published(uri)
    over_finding = client.call("textDocument/hover", {"textDocument": {"uri": uri},
                                                      "position": {"line": 0, "character": 17}})
    assert over_finding["result"]["contents"] == {"kind": "markdown", "value": explanation}
    elsewhere = client.call("textDocument/hover", {"textDocument": {"uri": uri},
                                                   "position": {"line": 1, "character": 2}})
    assert elsewhere["result"] is None
    emoji_uri = (client.workspace / "emoji.py").as_uri()
    over_code = client.call("textDocument/hover", {"textDocument": {"uri": emoji_uri},
                                                   "position": {"line": 0, "character": 42}})
    assert over_code["result"]["contents"]["value"] == explanation, over_code
    assert over_code["result"]["range"]["start"] == {"line": 0, "character": 39}
    assert client.finish() == 0


SUPPRESSIONS = [
    # (source, expected text of the flagged line after the fix)
    ("def f(x):\n    return x\n", "def f(x):  # noqa: ZV005"),
    ("def f(x):  # takes x\n    return x\n", "def f(x):  # takes x  # noqa: ZV005"),
    ("def f(x):  # noqa: ZV001 -- reason\n    return x\n", "def f(x):  # noqa: ZV001, ZV005 -- reason"),
    ("def f(x):  # noqa:\n    return x\n", "def f(x):  # noqa: ZV005"),
    ("def f(x, y):  # noqa: ZV001\n    return x\n", "def f(x, y):  # noqa: ZV001, ZV005"),
]


@case
def quick_fix_suppresses_on_the_line(client):
    client.initialize()
    for index, (source, fixed_line) in enumerate(SUPPRESSIONS):
        uri = client.open(f"fix{index}.py", source)
        diagnostics = client.published(uri)["diagnostics"]
        assert diagnostics, source
        actions = client.call("textDocument/codeAction", {
            "textDocument": {"uri": uri}, "range": diagnostics[0]["range"],
            "context": {"diagnostics": diagnostics}})["result"]
        titles = [a["title"] for a in actions]
        assert titles == ["Suppress ZV005 on this line"], titles
        assert actions[0]["kind"] == "quickfix" and actions[0]["diagnostics"][0]["code"] == "ZV005"
        [edit] = actions[0]["edit"]["changes"][uri]
        text = apply_edit(source, edit)
        assert text.splitlines()[0] == fixed_line, (text, fixed_line)
        client.change(uri, 2, {"text": text})
        assert client.published(uri)["diagnostics"] == [], text
        none = client.call("textDocument/codeAction", {
            "textDocument": {"uri": uri}, "range": diagnostics[0]["range"], "context": {"diagnostics": []}})
        assert none["result"] == []
    # Past an emoji, in UTF-16 units.
    uri = client.open("emoji_fix.py", SOURCE)
    diagnostics = client.published(uri)["diagnostics"]
    [action] = client.call("textDocument/codeAction", {"textDocument": {"uri": uri}, "range": diagnostics[0]["range"],
                                                       "context": {"diagnostics": diagnostics}})["result"]
    text = apply_edit(SOURCE, action["edit"]["changes"][uri][0])
    assert text.splitlines()[0] == EMOJI_LINE.rstrip("\n") + "  # noqa: ZV005", text
    only = client.call("textDocument/codeAction", {"textDocument": {"uri": uri}, "range": diagnostics[0]["range"],
                                                   "context": {"diagnostics": diagnostics, "only": ["refactor"]}})
    assert only["result"] == []
    assert client.finish() == 0


@case
def configuration_changes(client):
    registration = client.initialize(watch=True) and client.wait(
        lambda m: m.get("method") == "client/registerCapability", "the watcher registration")
    [entry] = registration["params"]["registrations"]
    assert entry["method"] == "workspace/didChangeWatchedFiles", entry
    config = client.workspace / "pyproject.toml"
    config_uri = config.as_uri()
    uri = client.open("a.py", SOURCE)
    assert codes(client.published(uri)["diagnostics"]) == ["ZV005"]
    # Saved in the editor: nothing selected any more.
    config.write_text("[tool.zorvik.lint]\nselect = []\n")
    client.notify("textDocument/didSave", {"textDocument": {"uri": config_uri}})
    assert client.published(uri)["diagnostics"] == []
    # Broken on disk: shown once, documents carry no findings, and the server keeps going.
    config.write_text(CONFIG + "select = [\n")
    client.notify("workspace/didChangeWatchedFiles", {"changes": [{"uri": config_uri, "type": 2}]})
    shown = client.notification("window/showMessage")
    assert shown["type"] == 1 and "pyproject.toml" in shown["message"], shown
    assert client.published(uri)["diagnostics"] == []
    second = client.open("b.py", SOURCE)
    assert client.published(second)["diagnostics"] == []
    assert not any(m.get("method") == "window/showMessage" for m in client.seen)
    # Fixed: the findings come back.
    config.write_text(CONFIG)
    client.notify("workspace/didChangeWatchedFiles", {"changes": [{"uri": config_uri, "type": 2}]})
    assert codes(client.published(uri)["diagnostics"]) == ["ZV005"]
    assert codes(client.published(second)["diagnostics"]) == ["ZV005"]
    # A configuration created below the workspace governs the documents below it.
    (client.workspace / "sub").mkdir()
    uri_sub = client.open("sub/c.py", SOURCE)
    assert codes(client.published(uri_sub)["diagnostics"]) == ["ZV005"]
    (client.workspace / "sub" / "pyproject.toml").write_text("[tool.zorvik.lint]\nselect = []\n")
    client.notify("workspace/didChangeWatchedFiles", {"changes": [
        {"uri": (client.workspace / "sub" / "pyproject.toml").as_uri(), "type": 1}]})
    published = {}
    while len(published) < 3:
        params = client.wait(lambda m: m.get("method") == "textDocument/publishDiagnostics", "diagnostics")["params"]
        published[params["uri"]] = codes(params["diagnostics"])
    assert published == {uri: ["ZV005"], second: ["ZV005"], uri_sub: []}, published
    assert client.finish() == 0


@case
def untitled_buffer_uses_the_workspace_configuration(client):
    client.initialize()
    uri = "untitled:Untitled-1"
    client.notify("textDocument/didOpen", {"textDocument": {
        "uri": uri, "languageId": "python", "version": 1, "text": SOURCE}})
    assert codes(client.published(uri)["diagnostics"]) == ["ZV005"]
    assert client.finish() == 0


@case
def cancelled_request(client):
    client.initialize()
    uri = client.open("a.py", SOURCE)
    request_id, hover = client.request("textDocument/hover", {
        "textDocument": {"uri": uri}, "position": {"line": 0, "character": 17}}, send=False)
    client.write_raw(frame(hover) + frame({"jsonrpc": "2.0", "method": "$/cancelRequest",
                                           "params": {"id": request_id}}))
    assert client.response(request_id)["error"]["code"] == -32800
    assert client.finish() == 0


@case
def bad_input_keeps_the_server_serving(client):
    client.initialize()
    before = sorted(p.name for p in client.workspace.iterdir())
    uri = client.open("a.py", SOURCE)
    assert codes(client.published(uri)["diagnostics"]) == ["ZV005"]

    def still_serving():
        answer = client.call("textDocument/hover", {"textDocument": {"uri": uri},
                                                    "position": {"line": 0, "character": 17}})
        assert answer["result"]["contents"]["kind"] == "markdown", answer

    # Malformed JSON.
    client.write_raw(frame(b'{"jsonrpc": "2.0", "id": 99, "method": '))
    assert client.response(None)["error"]["code"] == -32700
    still_serving()
    # Not a request object.
    client.write_raw(frame(b"[1, 2]"))
    assert client.response(None)["error"]["code"] == -32600
    # Invalid UTF-8 in a document's text.
    client.write_raw(frame(b'{"jsonrpc": "2.0", "method": "textDocument/didOpen", "params": {"textDocument": '
                           b'{"uri": "file:///bad.py", "languageId": "python", "version": 1, "text": "x = \xff\n"}}}'))
    assert client.response(None)["error"]["code"] == -32700
    still_serving()
    # No Content-Length, then a length that is not a number.
    client.write_raw(b"Content-Type: application/vscode-jsonrpc\r\n\r\n{}")
    client.logged("no Content-Length")
    client.write_raw(b"Content-Length: twelve\r\n\r\n{}")
    client.logged("Content-Length is not a number")
    still_serving()
    # A length too short: the body is cut, then the rest is no header.
    body = json.dumps({"jsonrpc": "2.0", "id": 98, "method": "shutdown"}).encode()
    client.write_raw(b"Content-Length: %d\r\n\r\n" % (len(body) - 5) + body)
    assert client.response(None)["error"]["code"] == -32700
    still_serving()
    # A length too long swallows the start of the next message, which is found again.
    client.write_raw(b"Content-Length: %d\r\n\r\n" % (len(body) + 30) + body)
    still_serving()
    # A message over the limit: a 50 MB document is refused unread.
    big = {"jsonrpc": "2.0", "method": "textDocument/didOpen", "params": {"textDocument": {
        "uri": (client.workspace / "big.py").as_uri(), "languageId": "python", "version": 1,
        "text": "x = 1\n" * (50 * 1024 * 1024 // 6)}}}
    client.write(big)
    client.logged("larger than the limit")
    still_serving()
    # A change whose range lies outside the text, or inside a character.
    for bad in ({"line": 7, "character": 0}, {"line": 0, "character": 400}, {"line": 0, "character": 10}):
        client.change(uri, 5, {"range": {"start": bad, "end": bad}, "text": "z"})
        client.logged("outside the text")
    client.change(uri, 6, {"range": {"start": {"line": 0, "character": 0}, "end": "x"}, "text": "z"})
    assert client.logged("expected an object")["type"] == 1
    client.notify("textDocument/didSave", {"textDocument": {"uri": uri}})
    assert codes(client.published(uri)["diagnostics"]) == ["ZV005"]  # the text is unchanged
    still_serving()
    assert sorted(p.name for p in client.workspace.iterdir()) == before
    assert client.finish() == 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("names", nargs="*")
    args = parser.parse_args()
    failures = 0
    for function in CASES:
        if args.names and function.__name__ not in args.names:
            continue
        with tempfile.TemporaryDirectory() as directory:
            workspace = pathlib.Path(directory).resolve()
            (workspace / "pyproject.toml").write_text(CONFIG)
            client = Client(args.binary, workspace)
            try:
                if "binary" in function.__code__.co_varnames[:function.__code__.co_argcount]:
                    function(client, args.binary)
                else:
                    function(client)
                print(f"ok   {function.__name__}")
            except AssertionError as error:
                failures += 1
                import traceback; traceback.print_exc(); print(f"FAIL {function.__name__}: {error!r}"[:3000])
            finally:
                if client.process.poll() is None:
                    client.process.kill()
                client.process.wait()
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
