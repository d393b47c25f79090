// `zorvik server` driven by the client library of VS Code extensions
// (vscode-languageserver-protocol over vscode-jsonrpc): open a file, receive its
// diagnostics, hover, apply the quick fix, see the finding gone, shut down.
//
//   node tests/server/vscode_client.mjs BINARY
//
// Exits 77 when the library is not installed (tools/setup --test installs it).
import { spawn } from "node:child_process";
import { createRequire } from "node:module";
import { mkdtempSync, writeFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { pathToFileURL } from "node:url";

const require = createRequire(join(new URL(".", import.meta.url).pathname, "vscode_client/"));
let protocol;
try {
  protocol = require("vscode-languageserver-protocol/node");
} catch {
  console.log("skipped: vscode-languageserver-protocol is not installed");
  process.exit(77);
}
const {
  createProtocolConnection, StreamMessageReader, StreamMessageWriter, InitializeRequest,
  InitializedNotification, DidOpenTextDocumentNotification, DidChangeTextDocumentNotification,
  PublishDiagnosticsNotification, HoverRequest, CodeActionRequest, ShutdownRequest,
  ExitNotification,
} = protocol;

const fail = (message) => { console.error(`FAIL ${message}`); process.exit(1); };
const expect = (condition, message) => { if (!condition) fail(message); };

const workspace = mkdtempSync(join(tmpdir(), "zorvik-vscode-"));
writeFileSync(join(workspace, "pyproject.toml"), '[tool.zorvik.lint]\nselect = ["ZV005"]\n');
const uri = pathToFileURL(join(workspace, "a.py")).href;
const source = 'def f(a="\u{1F600}", /, x=1):\n    return a, x\n';

const server = spawn(process.argv[2], ["server"], { cwd: workspace, stdio: ["pipe", "pipe", "inherit"] });
const connection = createProtocolConnection(new StreamMessageReader(server.stdout),
                                            new StreamMessageWriter(server.stdin));
const published = [];
let waiter = null;
connection.onNotification(PublishDiagnosticsNotification.type, (params) => {
  published.push(params);
  if (waiter) waiter();
});
const nextDiagnostics = () => new Promise((resolve, reject) => {
  const timer = setTimeout(() => reject(new Error("no diagnostics within 20 s")), 20000);
  const check = () => {
    if (published.length) { clearTimeout(timer); waiter = null; resolve(published.shift()); }
  };
  waiter = check;
  check();
});
connection.listen();

try {
  const result = await connection.sendRequest(InitializeRequest.type, {
    processId: process.pid, rootUri: pathToFileURL(workspace).href,
    capabilities: { general: { positionEncodings: ["utf-16"] } }, workspaceFolders: null,
  });
  expect(result.capabilities.positionEncoding === "utf-16", "position encoding");
  expect(result.capabilities.hoverProvider === true, "hover capability");
  await connection.sendNotification(InitializedNotification.type, {});
  await connection.sendNotification(DidOpenTextDocumentNotification.type, {
    textDocument: { uri, languageId: "python", version: 1, text: source } });
  const first = await nextDiagnostics();
  expect(first.diagnostics.length === 1, `one diagnostic, got ${JSON.stringify(first)}`);
  const [diagnostic] = first.diagnostics;
  // JavaScript strings count UTF-16 units, as the protocol does here.
  expect(diagnostic.range.start.character === source.indexOf("x=1"), "the finding's column");
  expect(diagnostic.code === "ZV005" && diagnostic.source === "zorvik", "code and source");

  const hover = await connection.sendRequest(HoverRequest.type, {
    textDocument: { uri }, position: diagnostic.range.start });
  expect(hover.contents.kind === "markdown" && hover.contents.value.includes("(ZV005)"), "hover");

  const actions = await connection.sendRequest(CodeActionRequest.type, {
    textDocument: { uri }, range: diagnostic.range, context: { diagnostics: [diagnostic] } });
  expect(actions.length === 1 && actions[0].title === "Suppress ZV005 on this line", "the quick fix");
  const [edit] = actions[0].edit.changes[uri];
  const lines = source.split("\n");
  const line = lines[edit.range.start.line];
  lines[edit.range.start.line] = line.slice(0, edit.range.start.character) + edit.newText +
                                 line.slice(edit.range.end.character);
  const fixed = lines.join("\n");
  expect(fixed.startsWith('def f(a="\u{1F600}", /, x=1):  # noqa: ZV005\n'), `fixed text ${fixed}`);
  await connection.sendNotification(DidChangeTextDocumentNotification.type, {
    textDocument: { uri, version: 2 }, contentChanges: [{ text: fixed }] });
  const second = await nextDiagnostics();
  expect(second.version === 2 && second.diagnostics.length === 0, "the finding is gone");

  await connection.sendRequest(ShutdownRequest.type);
  await connection.sendNotification(ExitNotification.type);
  const status = await new Promise((resolve) => server.on("exit", resolve));
  expect(status === 0, `exit status ${status}`);
  console.log("ok   vscode-languageserver-protocol client");
} catch (error) {
  server.kill();
  fail(error.stack || error);
} finally {
  rmSync(workspace, { recursive: true, force: true });
}
process.exit(0);
