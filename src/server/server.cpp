/*
 * Runs a language server over two file descriptors: a `Loop` reads raw bytes, a `MessageReader`
 * cuts them into message bodies, and each body is parsed and handed to a `Session`. The session
 * answers requests and notifications through the `send_` callback, which the loop frames with a
 * Content-Length header and writes out. Open documents are kept by URI and marked stale when they
 * change. They are analysed lazily: in push mode by `flush` when input goes quiet, in pull mode
 * when the client asks, and always before hover or code actions. Results are cached in `findings_`
 * as ranges in the negotiated position encoding. `initialize` must come first; `shutdown` followed
 * by `exit` gives status 0.
 */
#include "server/server.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "pipeline/rule_table.h"
#include "server/message_reader.h"
#include "server/suppression_edit.h"
#include "setup/text_check.h"
#include "source/noqa.h"
#include "support/output.h"

namespace zorvik::server {
namespace {

using nlohmann::json;

// JSON-RPC and protocol error codes.
constexpr int kParseError = -32700;
// Sent for malformed envelopes, for a second `initialize`, and for any request after `shutdown`.
constexpr int kInvalidRequest = -32600;
constexpr int kMethodNotFound = -32601;
constexpr int kInvalidParams = -32602;
// Sent for every request other than `initialize` that arrives before the session is initialized.
constexpr int kServerNotInitialized = -32002;
// Sent in place of a result for a request whose id was named in a `$/cancelRequest` of the same
// batch.
constexpr int kRequestCancelled = -32800;

// window/logMessage and window/showMessage types.
constexpr int kError = 1;
// Used when a change arrives for a document that is not open.
constexpr int kWarning = 2;

// A parameter of the wrong shape; answered with InvalidParams.
struct BadParams : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Throws BadParams rather than returning null, so `handle` turns a missing key into InvalidParams
// for a request or a log line for a notification. The returned reference points into `object` and
// is valid only while it lives.
auto member(const json& object, const char* key) -> const json& {
  if (!object.is_object()) {
    throw BadParams(std::string("expected an object holding \"") + key + "\"");
  }
  const auto it = object.find(key);
  if (it == object.end()) {
    throw BadParams(std::string("missing \"") + key + "\"");
  }
  return *it;
}

// Returns a reference into the JSON value, not a copy, so it must not outlive the parameters it
// came from.
auto string_member(const json& object, const char* key) -> const std::string& {
  const json& value = member(object, key);
  if (!value.is_string()) {
    throw BadParams(std::string("\"") + key + "\" is not a string");
  }
  return value.get_ref<const std::string&>();
}

// Refuses negatives and fractions through the unsigned test, and values too large for 32 bits
// through the bound; for example, a line of 4294967296 is refused.
auto u32_member(const json& object, const char* key) -> std::uint32_t {
  const json& value = member(object, key);
  if (!value.is_number_unsigned() || value.get<std::uint64_t>() > UINT32_MAX) {
    throw BadParams(std::string("\"") + key + "\" is not an unsigned 32-bit integer");
  }
  return value.get<std::uint32_t>();
}

// A nested member, or null when any step is missing.
auto dig(const json& object, std::initializer_list<const char*> keys) -> const json& {
  // A function-local static, so the returned reference stays valid after return; null is neither
  // an object nor an array and is not equal to `true`, so the callers' shape checks simply fail.
  static const json null;
  const json* at = &object;
  for (const char* key : keys) {
    if (!at->is_object()) {
      return null;
    }
    const auto it = at->find(key);
    if (it == at->end()) {
      return null;
    }
    at = &*it;
  }
  return *at;
}

// Either field being absent or of the wrong type throws BadParams through `u32_member`.
auto read_position(const json& value) -> Position {
  return {u32_member(value, "line"), u32_member(value, "character")};
}

auto read_range(const json& value) -> Range {
  return {read_position(member(value, "start")), read_position(member(value, "end"))};
}

auto to_json(Position position) -> json {
  return {{"line", position.line}, {"character", position.character}};
}

auto to_json(const Range& range) -> json {
  return {{"start", to_json(range.start)}, {"end", to_json(range.end)}};
}

// Lexicographic and inclusive: with a range ending at (3,9), a cursor at (3,9) still counts as
// inside.
auto before_or_equal(Position a, Position b) -> bool {
  return a.line < b.line || (a.line == b.line && a.character <= b.character);
}

// Decodes only a `%` followed by two hex digits, so "a%20b" gives "a b" while "%zz" and a trailing
// "%2" are kept literally. The result is raw bytes, with no UTF-8 check.
auto percent_decode(std::string_view text) -> std::string {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() &&
        std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      out.push_back(static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16)));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// The path of a file: URI ("file:///a%20b/c.py" is "/a b/c.py"), or nothing for another scheme.
auto file_path(std::string_view uri) -> std::optional<std::filesystem::path> {
  constexpr std::string_view kScheme = "file://";
  if (uri.size() < kScheme.size() ||
      !std::equal(kScheme.begin(), kScheme.end(), uri.begin(), [](char a, char b) {
        return a == std::tolower(static_cast<unsigned char>(b));
      })) {
    return std::nullopt;
  }
  uri.remove_prefix(kScheme.size());
  const std::size_t slash = uri.find('/');  // skip the authority ("localhost" or empty)
  if (slash == std::string_view::npos) {
    return std::nullopt;
  }
  uri.remove_prefix(slash);
  // Query and fragment are cut before decoding, so an encoded "%23" survives as a literal '#' in
  // the name.
  uri = uri.substr(0, uri.find_first_of("?#"));
  return std::filesystem::path(percent_decode(uri));
}

// Any file named pyproject.toml counts, in whatever directory it lies.
auto is_configuration_uri(std::string_view uri) -> bool {
  const auto path = file_path(uri);
  return path && path->filename() == "pyproject.toml";
}

}  // namespace

// `send` receives every outgoing message, whether response, notification or server request; the
// session never writes to a descriptor itself.
Session::Session(Send send, CheckArguments arguments)
    : send_(std::move(send)), arguments_(std::move(arguments)) {}

Session::~Session() = default;

void Session::respond(const json& id, json result) {
  send_({{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}});
}

void Session::respond_error(const json& id, int code, const std::string& message) {
  send_({{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}});
}

void Session::log(int type, const std::string& message) {
  send_({{"jsonrpc", "2.0"},
         {"method", "window/logMessage"},
         {"params", {{"type", type}, {"message", message}}}});
}

void Session::show(int type, const std::string& message) {
  send_({{"jsonrpc", "2.0"},
         {"method", "window/showMessage"},
         {"params", {{"type", type}, {"message", message}}}});
}

void Session::framing_error(const std::string& complaint) {
  log(kError, "zorvik: refused a message: " + complaint);
}

// Parsing with exceptions turned off yields a discarded value instead of throwing. The parse error
// carries a null id because no id could be read, and the false return tells the caller nothing was
// handled.
auto Session::handle_body(std::string_view body) -> bool {
  json message = json::parse(body, nullptr, false);
  if (message.is_discarded()) {
    respond_error(nullptr, kParseError, "the message is not valid JSON in UTF-8");
    return false;
  }
  handle(message);
  return true;
}

// The id is checked before the method, so an id of the wrong type is refused even on a client
// response. A missing `params` becomes an empty object, so `member` reports the missing key rather
// than a wrong shape. json::exception also catches typed reads, such as a non-numeric `version` in
// `did_open`.
void Session::handle(const json& message) {
  if (!message.is_object()) {
    respond_error(nullptr, kInvalidRequest, "a message must be a JSON object");
    return;
  }
  const auto id = message.find("id");
  const bool has_id = id != message.end();
  if (has_id && !id->is_string() && !id->is_number_integer()) {
    respond_error(nullptr, kInvalidRequest, "a request id must be an integer or a string");
    return;
  }
  const auto method = message.find("method");
  if (method == message.end()) {
    if (has_id && (message.contains("result") || message.contains("error"))) {
      return;  // the client's answer to one of our requests; none needs a reply
    }
    respond_error(has_id ? *id : json(nullptr), kInvalidRequest, "a message without a method");
    return;
  }
  if (!method->is_string()) {
    respond_error(has_id ? *id : json(nullptr), kInvalidRequest, "the method is not a string");
    return;
  }
  const std::string& name = method->get_ref<const std::string&>();
  const auto params_it = message.find("params");
  const json params = params_it == message.end() ? json::object() : *params_it;
  try {
    if (has_id) {
      request(*id, name, params);
    } else {
      notification(name, params);
    }
  } catch (const BadParams& error) {
    if (has_id) {
      respond_error(*id, kInvalidParams, error.what());
    } else {
      log(kError, "zorvik: " + name + ": " + error.what());
    }
  } catch (const json::exception& error) {
    if (has_id) {
      respond_error(*id, kInvalidParams, error.what());
    } else {
      log(kError, "zorvik: " + name + ": " + error.what());
    }
  }
}

// Cancellation is keyed by the id's JSON text, so string "1" and integer 1 are different entries.
// The key is erased, so a reused id is cancelled only once. `initialized_` is set only after
// `initialize` returns, so a BadParams thrown inside it leaves the session uninitialized.
void Session::request(const json& id, const std::string& method, const json& params) {
  if (cancelled.erase(id.dump()) > 0) {
    respond_error(id, kRequestCancelled, "cancelled");
    return;
  }
  if (!initialized_) {
    if (method != "initialize") {
      respond_error(id, kServerNotInitialized, "the server has not been initialized");
      return;
    }
    json result = initialize(params);
    initialized_ = true;
    respond(id, std::move(result));
    return;
  }
  // After `shutdown`, every request is refused, including a second `shutdown`.
  if (method == "initialize") {
    respond_error(id, kInvalidRequest, "the server is already initialized");
  } else if (shut_down_) {
    respond_error(id, kInvalidRequest, "the server is shutting down");
  } else if (method == "shutdown") {
    shut_down_ = true;
    respond(id, nullptr);
  } else if (method == "textDocument/hover") {
    respond(id, hover(params));
  } else if (method == "textDocument/codeAction") {
    respond(id, code_actions(params));
  } else if (method == "textDocument/diagnostic") {
    respond(id, pull_diagnostics(params));
  } else {
    respond_error(id, kMethodNotFound, "unknown method " + method);
  }
}

// `exit` is honoured in any state; its status is 0 only after `shutdown`. The watch registration
// is a request with a "zorvik-N" id, and the client's answer is dropped by `handle` as a response.
void Session::notification(const std::string& method, const json& params) {
  if (method == "exit") {
    exit_status_ = shut_down_ ? 0 : 1;
    return;
  }
  if (!initialized_ || shut_down_) {
    return;  // notifications before initialize and after shutdown are dropped
  }
  if (method == "initialized") {
    if (watch_registration_) {
      const json watcher = {{"globPattern", "**/pyproject.toml"}};
      send_({{"jsonrpc", "2.0"},
             {"id", "zorvik-" + std::to_string(next_request_id_++)},
             {"method", "client/registerCapability"},
             {"params",
              {{"registrations",
                json::array({{{"id", "zorvik-pyproject-watch"},
                              {"method", "workspace/didChangeWatchedFiles"},
                              {"registerOptions", {{"watchers", json::array({watcher})}}}}})}}}});
    }
  } else if (method == "textDocument/didOpen") {
    did_open(params);
  } else if (method == "textDocument/didChange") {
    did_change(params);
  } else if (method == "textDocument/didClose") {
    did_close(params);
  } else if (method == "textDocument/didSave") {
    did_save(params);
  } else if (method == "workspace/didChangeWatchedFiles") {
    const json& changes = member(params, "changes");
    if (!changes.is_array()) {
      throw BadParams("\"changes\" is not an array");
    }
    // However many pyproject.toml files changed, the whole configuration is reconsidered once.
    if (std::any_of(changes.begin(), changes.end(), [](const json& change) {
          return is_configuration_uri(string_member(change, "uri"));
        })) {
      configuration_changed();
    }
  } else if (method == "workspace/didChangeWorkspaceFolders") {
    const json& event = member(params, "event");
    // Removals run before additions, so a folder both removed and added in one event stays listed;
    // `std::erase` removes every equal entry.
    for (const json& removed : member(event, "removed")) {
      if (const auto path = file_path(string_member(removed, "uri"))) {
        std::erase(folders_, *path);
      }
    }
    for (const json& added : member(event, "added")) {
      if (const auto path = file_path(string_member(added, "uri"))) {
        folders_.push_back(*path);
      }
    }
  }
  // Anything else ($/cancelRequest is settled before a batch is handled, $/setTrace and
  // unknown notifications) needs nothing from us.
}

// UTF-8 positions are used only when the client lists "utf-8"; otherwise the server reports
// utf-16. `pull_` picks pull diagnostics over pushed ones. Folders come from `workspaceFolders`,
// then `rootUri`, then `rootPath`. `rootPath` is read only when `rootUri` is not a string, so a
// non-file `rootUri` leaves no folder.
auto Session::initialize(const json& params) -> json {
  const json& capabilities = dig(params, {"capabilities"});
  const json& encodings = dig(capabilities, {"general", "positionEncodings"});
  if (encodings.is_array() &&
      std::find(encodings.begin(), encodings.end(), json("utf-8")) != encodings.end()) {
    encoding_ = Encoding::utf8;
  }
  pull_ = dig(capabilities, {"textDocument", "diagnostic"}).is_object();
  refresh_support_ = dig(capabilities, {"workspace", "diagnostics", "refreshSupport"}) == true;
  watch_registration_ =
      dig(capabilities, {"workspace", "didChangeWatchedFiles", "dynamicRegistration"}) == true;
  const json& folders = dig(params, {"workspaceFolders"});
  if (folders.is_array()) {
    for (const json& folder : folders) {
      if (const auto path = file_path(string_member(folder, "uri"))) {
        folders_.push_back(*path);
      }
    }
  }
  if (folders_.empty()) {
    if (const json& root = dig(params, {"rootUri"}); root.is_string()) {
      if (const auto path = file_path(root.get_ref<const std::string&>())) {
        folders_.push_back(*path);
      }
    } else if (const json& root_path = dig(params, {"rootPath"}); root_path.is_string()) {
      folders_.emplace_back(root_path.get<std::string>());
    }
  }

  // Change kind 2 is incremental sync, which is why `did_change` applies ranged edits. Save omits
  // the text because the held document already carries it.
  json server_capabilities = {
      {"positionEncoding", encoding_ == Encoding::utf8 ? "utf-8" : "utf-16"},
      {"textDocumentSync",
       {{"openClose", true}, {"change", 2}, {"save", {{"includeText", false}}}}},
      {"hoverProvider", true},
      {"codeActionProvider", {{"codeActionKinds", json::array({"quickfix"})}}},
      {"workspace", {{"workspaceFolders", {{"supported", true}, {"changeNotifications", true}}}}},
  };
  // Advertised only to pull-capable clients; others get diagnostics pushed from `flush`.
  if (pull_) {
    server_capabilities["diagnosticProvider"] = {{"identifier", "zorvik"},
                                                 {"interFileDependencies", false},
                                                 {"workspaceDiagnostics", false}};
  }
  return {{"capabilities", std::move(server_capabilities)},
          {"serverInfo", {{"name", "zorvik"}, {"version", ZORVIK_VERSION}}}};
}

// For "untitled:Untitled-1", `rest` is "Untitled-1" and so is the name. When no ':', '/' or
// another ':' is found, npos + 1 wraps to 0 and the whole string is kept. A "." or ".." name is
// replaced so the joined path stays inside the folder.
auto Session::path_of(const std::string& uri) const -> std::filesystem::path {
  if (auto path = file_path(uri)) {
    return *path;
  }
  // Another scheme (an unsaved buffer): checked under its own name, in the workspace folder
  // its path lies in, or else the first one.
  std::string rest = percent_decode(uri.substr(uri.find(':') + 1));
  std::string name = rest.substr(rest.find_last_of("/:") + 1);
  if (name.empty() || name == "." || name == "..") {
    name = "untitled.py";
  }
  for (const std::filesystem::path& folder : folders_) {
    const std::string prefix = folder.string() + "/";
    // The second form matches a rest that starts with "//" in place of the folder's leading "/",
    // e.g. "//home/x/" for the folder "/home/x".
    if (rest.starts_with(prefix) || rest.starts_with("//" + prefix.substr(1))) {
      return folder / name;
    }
  }
  if (!folders_.empty()) {
    return folders_.front() / name;
  }
  std::error_code ec;
  const std::filesystem::path here = std::filesystem::current_path(ec);
  return (ec ? std::filesystem::path(".") : here) / name;
}

// `documents_[uri]` creates the entry or overwrites an open one, so reopening replaces both text
// and version. A non-numeric version throws json::exception, which `handle` reports.
void Session::did_open(const json& params) {
  const json& item = member(params, "textDocument");
  const std::string& uri = string_member(item, "uri");
  const std::string& text = string_member(item, "text");
  Document& document = documents_[uri];
  document.version = member(item, "version").get<std::int64_t>();
  document.set_text(text);
}

// Entries are read in order and passed together, with an entry lacking `range` left unset. The
// version is updated only after every change has applied.
void Session::did_change(const json& params) {
  const json& item = member(params, "textDocument");
  const std::string& uri = string_member(item, "uri");
  const auto found = documents_.find(uri);
  if (found == documents_.end()) {
    log(kWarning, "zorvik: a change of " + uri + ", which is not open, was ignored");
    return;
  }
  const json& entries = member(params, "contentChanges");
  if (!entries.is_array()) {
    throw BadParams("\"contentChanges\" is not an array");
  }
  std::vector<TextChange> changes;
  for (const json& entry : entries) {
    TextChange change;
    change.text = string_member(entry, "text");
    if (entry.contains("range")) {
      change.range = read_range(entry["range"]);
    }
    changes.push_back(std::move(change));
  }
  // Applied to a copy, so a refused change leaves the document as it was.
  Document changed = found->second;
  // The document-size bound passed here is the same as the message bound.
  if (auto ok = apply_changes(changed, changes, encoding_, max_message_length); !ok) {
    log(kError, "zorvik: a change of " + uri + " was refused: " + ok.error() +
                    "; the document keeps its text from before the change");
    return;
  }
  changed.version = member(item, "version").get<std::int64_t>();
  found->second = std::move(changed);
}

// Only in push mode is an empty list published, clearing what `flush` had sent for this URI.
void Session::did_close(const json& params) {
  const std::string& uri = string_member(member(params, "textDocument"), "uri");
  documents_.erase(uri);
  findings_.erase(uri);
  if (!pull_) {
    send_({{"jsonrpc", "2.0"},
           {"method", "textDocument/publishDiagnostics"},
           {"params", {{"uri", uri}, {"diagnostics", json::array()}}}});
  }
}

// A saved pyproject.toml makes every document stale; saving any other open document marks just it
// stale, and an unopened one is ignored.
void Session::did_save(const json& params) {
  const std::string& uri = string_member(member(params, "textDocument"), "uri");
  if (is_configuration_uri(uri)) {
    configuration_changed();
  } else if (const auto found = documents_.find(uri); found != documents_.end()) {
    found->second.stale = true;
  }
}

// In push mode, the stale flags alone make the next `flush` republish; a pull client is asked to
// refresh only if it said it supports that.
void Session::configuration_changed() {
  // Any open document may lie below the file that changed; analysing all of them again costs
  // less than working out which it governs. A configuration error is shown again if the
  // change did not fix it.
  shown_errors_.clear();
  for (auto& [uri, document] : documents_) {
    document.stale = true;
  }
  if (pull_ && refresh_support_) {
    send_({{"jsonrpc", "2.0"},
           {"id", "zorvik-" + std::to_string(next_request_id_++)},
           {"method", "workspace/diagnostic/refresh"}});
  }
}

// Clears `stale` before checking, so a document under a broken configuration carries no findings
// and is not checked again until it or the configuration changes. `findings_[uri]` creates the
// entry when absent. Rows and columns are converted to positions in the negotiated encoding, and a
// missing noqa row is stored as 0.
void Session::analyse(const std::string& uri, Document& document) {
  if (!document.stale) {
    return;
  }
  document.stale = false;
  std::vector<DocumentFinding>& kept = findings_[uri];
  kept.clear();
  auto checked = check_text(arguments_, path_of(uri), document.text);
  if (!checked) {
    // A broken configuration: said once, and the documents it governs carry no findings.
    if (shown_errors_.insert(checked.error().message).second) {
      show(kError, "zorvik: " + checked.error().message);
    }
    return;
  }
  for (const Finding& finding : *checked) {
    kept.push_back(
        {.range = {position_of_row_column(document.text, document.starts, finding.location.row,
                                          finding.location.column, encoding_),
                   position_of_row_column(document.text, document.starts, finding.end_location.row,
                                          finding.end_location.column, encoding_)},
         .code = std::string(finding.code),
         .message = std::string(finding.message),
         .noqa_row = finding.noqa_row.value_or(0)});
  }
}

// Findings with no noqa row get severity 1 (Error), the rest 2 (Warning). Items come out in the
// order of `findings_`, which `code_actions` relies on to pair item i with finding i.
auto Session::diagnostics_of(const std::string& uri) const -> json {
  json items = json::array();
  const auto found = findings_.find(uri);
  if (found == findings_.end()) {
    return items;
  }
  for (const DocumentFinding& finding : found->second) {
    json item = {{"range", to_json(finding.range)},
                 {"severity", finding.noqa_row == 0 ? 1 : 2},
                 {"code", finding.code},
                 {"source", "zorvik"},
                 {"message", finding.message}};
    if (const Rule* rule = find_rule_by_code(finding.code)) {
      item["data"] = {{"name", rule->name}};
    }
    items.push_back(std::move(item));
  }
  return items;
}

// Only stale documents are analysed and published, each with its version, so documents that did
// not change send nothing.
void Session::flush() {
  if (pull_) {
    return;  // the client asks when it wants them
  }
  for (auto& [uri, document] : documents_) {
    if (!document.stale) {
      continue;
    }
    analyse(uri, document);
    send_({{"jsonrpc", "2.0"},
           {"method", "textDocument/publishDiagnostics"},
           {"params",
            {{"uri", uri}, {"version", document.version}, {"diagnostics", diagnostics_of(uri)}}}});
  }
}

// An unopened URI is not analysed; since `did_close` erases its findings, it normally gets an
// empty full report.
auto Session::pull_diagnostics(const json& params) -> json {
  const std::string& uri = string_member(member(params, "textDocument"), "uri");
  if (const auto found = documents_.find(uri); found != documents_.end()) {
    analyse(uri, found->second);
  }
  return {{"kind", "full"}, {"items", diagnostics_of(uri)}};
}

// The first pass collects each distinct rule whose finding contains the cursor, and keeps the
// range of the first such finding. Only when none matches does the second pass look for a code
// under the cursor in the line's noqa list.
auto Session::hover(const json& params) -> json {
  const std::string& uri = string_member(member(params, "textDocument"), "uri");
  const Position at = read_position(member(params, "position"));
  const auto found = documents_.find(uri);
  if (found == documents_.end()) {
    return nullptr;
  }
  Document& document = found->second;
  analyse(uri, document);
  std::vector<const Rule*> rules;
  std::optional<Range> range;
  for (const DocumentFinding& finding : findings_[uri]) {
    const Rule* rule = find_rule_by_code(finding.code);
    if (rule != nullptr && before_or_equal(finding.range.start, at) &&
        before_or_equal(at, finding.range.end) &&
        std::find(rules.begin(), rules.end(), rule) == rules.end()) {
      rules.push_back(rule);
      range = range ? *range : finding.range;
    }
  }
  if (rules.empty() && at.line < document.starts.size()) {
    // A code inside the line's `# noqa:` list.
    const auto cursor = offset_of(document.text, document.starts, at, encoding_);
    const std::size_t line_start = document.starts[at.line];
    const std::size_t line_end =
        at.line + 1 < document.starts.size() ? document.starts[at.line + 1] : document.text.size();
    const std::string_view line =
        std::string_view(document.text).substr(line_start, line_end - line_start);
    const std::size_t hash = line.find('#');
    const auto directive = hash == std::string_view::npos || !cursor
                               ? std::nullopt
                               : find_noqa_directive(line.substr(hash));
    if (directive && directive->codes) {
      // Anything from a later '#' on is not part of the list.
      const std::string_view codes = directive->codes->substr(0, directive->codes->find('#'));
      // Measures the list's offset in the document from its address, so the directive's codes must
      // be a view into `line` and hence into `document.text`.
      const std::size_t base = static_cast<std::size_t>(codes.data() - document.text.data());
      std::size_t piece = 0;
      while (piece < codes.size()) {
        // In "# noqa: E501, W291", a cursor just after "E501" still matches E501, because both
        // ends count. Consecutive separators give empty pieces that match no rule.
        const std::size_t end = std::min(codes.find_first_of(" \t\r\n\f,", piece), codes.size());
        const Rule* rule = find_rule_by_code(codes.substr(piece, end - piece));
        if (rule != nullptr && *cursor >= base + piece && *cursor <= base + end) {
          rules.push_back(rule);
          range = Range{position_of(document.text, document.starts, base + piece, encoding_),
                        position_of(document.text, document.starts, base + end, encoding_)};
          break;
        }
        piece = end + 1;
      }
    }
  }
  if (rules.empty()) {
    return nullptr;
  }
  std::string text;
  for (const Rule* rule : rules) {
    // Several explanations are joined with a markdown horizontal rule.
    text += text.empty() ? "" : "\n---\n\n";
    text += rule->explanation;
  }
  return {{"contents", {{"kind", "markdown"}, {"value", text}}}, {"range", to_json(*range)}};
}

// A context `only` list without "quickfix" or "" gets no actions. Only findings with a noqa row,
// overlapping the asked range inclusively, are offered, and `offered` gives one action per code
// and row, e.g. two E501 findings on one line. `diagnostics[i]` pairs with `kept[i]` because both
// come from the same findings after `analyse`.
auto Session::code_actions(const json& params) -> json {
  const std::string& uri = string_member(member(params, "textDocument"), "uri");
  const Range asked = read_range(member(params, "range"));
  json actions = json::array();
  const json& only = dig(params, {"context", "only"});
  if (only.is_array() && std::none_of(only.begin(), only.end(), [](const json& kind) {
        return kind == "quickfix" || kind == "";
      })) {
    return actions;
  }
  const auto found = documents_.find(uri);
  if (found == documents_.end()) {
    return actions;
  }
  Document& document = found->second;
  analyse(uri, document);
  const json diagnostics = diagnostics_of(uri);
  std::set<std::pair<std::string, std::uint32_t>> offered;
  const std::vector<DocumentFinding>& kept = findings_[uri];
  for (std::size_t i = 0; i < kept.size(); ++i) {
    const DocumentFinding& finding = kept[i];
    if (finding.noqa_row == 0 || !before_or_equal(finding.range.start, asked.end) ||
        !before_or_equal(asked.start, finding.range.end) ||
        !offered.emplace(finding.code, finding.noqa_row).second) {
      continue;
    }
    const auto edit =
        suppression_edit(document.text, document.starts, finding.noqa_row, finding.code);
    if (!edit) {
      continue;
    }
    const Range range{position_of(document.text, document.starts, edit->start, encoding_),
                      position_of(document.text, document.starts, edit->end, encoding_)};
    json changes = json::object();
    changes[uri] = json::array({{{"range", to_json(range)}, {"newText", edit->text}}});
    actions.push_back({{"title", "Suppress " + finding.code + " on this line"},
                       {"kind", "quickfix"},
                       {"diagnostics", json::array({diagnostics[i]})},
                       {"edit", {{"changes", std::move(changes)}}}});
  }
  return actions;
}

namespace {

// Serves until `exit` or the end of the input.
class Loop {
 public:
  // The callback captures `this`, so a Loop must stay where it was built for as long as the
  // session can send.
  Loop(int input, int output, const CheckArguments& arguments)
      : input_(input),
        output_(output),
        session_([this](const json& message) { send(message); }, arguments) {}

  // Reads in 64 KiB chunks and waits in `poll` when a non-blocking descriptor has nothing yet.
  // After handling each chunk, it flushes only if no more input is already waiting, so a burst of
  // edits is analysed once. A read error returns 1, and a failed write ends the loop.
  auto run() -> int {
    std::string chunk(std::size_t{1} << 16, '\0');
    while (true) {
      const ssize_t got = ::read(input_, chunk.data(), chunk.size());
      if (got < 0) {
        if (errno == EINTR) {
          continue;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
          pollfd ready{.fd = input_, .events = POLLIN, .revents = 0};
          (void)::poll(&ready, 1, -1);
          continue;
        }
        return 1;
      }
      if (got == 0) {
        // The client went away without `exit`.
        return session_.status_at_end();
      }
      reader_.feed(std::string_view(chunk.data(), static_cast<std::size_t>(got)));
      if (const auto status = handle_batch()) {
        return *status;
      }
      if (!input_ready()) {
        session_.flush();
      }
      if (writer_gone_) {
        return session_.status_at_end();
      }
    }
  }

 private:
  // Every message read so far: cancellations are settled first, then each message in order.
  auto handle_batch() -> std::optional<int> {
    // A `$/cancelRequest` is recorded while reading, before any message of the batch is handled,
    // so it cancels its request even when it comes after it. A framing error or unparsable body
    // first handles the messages gathered so far, which keeps the order but means a later cancel
    // cannot reach them. The cancel message itself is still handled, as a notification that does
    // nothing.
    std::vector<json> batch;
    while (auto event = reader_.next()) {
      if (event->is_error) {
        flush_batch(batch);
        session_.framing_error(event->text);
        continue;
      }
      json message = json::parse(event->text, nullptr, false);
      if (message.is_discarded()) {
        flush_batch(batch);
        session_.handle_body(event->text);
        // The body was not JSON, so a wrong length may have swallowed the next header; reading
        // restarts inside that body.
        reader_.resync_after_bad_body();
        continue;
      }
      if (message.is_object() && message.value("method", json()) == "$/cancelRequest") {
        if (const json& id = dig(message, {"params", "id"});
            id.is_string() || id.is_number_integer()) {
          session_.cancelled.insert(id.dump());
        }
      }
      batch.push_back(std::move(message));
    }
    flush_batch(batch);
    // Cancellations of requests that were answered already are forgotten.
    session_.cancelled.clear();
    return session_.exit_status();
  }

  // Stops as soon as `exit` sets a status; messages after it are dropped.
  void flush_batch(std::vector<json>& batch) {
    for (const json& message : batch) {
      if (session_.exit_status()) {
        break;
      }
      session_.handle(message);
    }
    batch.clear();
  }

  auto input_ready() const -> bool {
    pollfd ready{.fd = input_, .events = POLLIN, .revents = 0};
    // A zero timeout, so this only checks whether input is waiting and never blocks.
    return ::poll(&ready, 1, 0) > 0 && (ready.revents & POLLIN) != 0;
  }

  void send(const json& message) {
    // Invalid UTF-8, such as bytes from a percent-decoded URI, is replaced instead of throwing.
    // Content-Length counts the bytes of this dump.
    const std::string body = message.dump(-1, ' ', false, json::error_handler_t::replace);
    const std::string frame = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    const auto written = write_all(output_, frame);
    if (!written || *written != WriteOutcome::written) {
      writer_gone_ = true;
    }
  }

  int input_;
  int output_;
  MessageReader reader_;
  Session session_;
  bool writer_gone_ = false;
};

}  // namespace

// Blocks until `exit`, end of input, a read error or a failed write, and returns the process
// status.
auto run_server(int input, int output, const CheckArguments& arguments) -> int {
  Loop loop(input, output, arguments);
  return loop.run();
}

}  // namespace zorvik::server
