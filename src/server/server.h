// `zorvik server`: a language server on standard input and output. One thread; the open
// documents are all it holds. Each document is analysed exactly as `check --stdin-filename`
// would analyse its text under its path.
#pragma once

#include <functional>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "server/documents.h"
#include "setup/check_arguments.h"

namespace zorvik::server {

/// One finding of a document as the session keeps it, in the negotiated position encoding.
struct DocumentFinding {
  Range range;
  std::string code;
  std::string message;
  std::uint32_t noqa_row = 0;  // 1-based; 0 for the syntax error, which cannot be silenced
};

/// The protocol state of one session, fed one message at a time. It sends through the
/// function it is given and analyses only when asked (`flush`), so a burst of changes is
/// analysed once.
class Session {
 public:
  using Send = std::function<void(const nlohmann::json&)>;
  explicit Session(Send send, CheckArguments arguments = {});
  ~Session();
  Session(const Session&) = delete;
  auto operator=(const Session&) -> Session& = delete;

  /// Handles one message body. Returns false when it is not JSON (a parse error was sent).
  auto handle_body(std::string_view body) -> bool;
  /// Handles one parsed message. A request whose id is in `cancelled` is answered with the
  /// cancellation error instead of being carried out.
  void handle(const nlohmann::json& message);
  /// Reports a frame the reader refused.
  void framing_error(const std::string& complaint);
  /// Analyses the documents changed since their last analysis and publishes their findings
  /// (when the client does not pull them).
  void flush();

  /// Requests cancelled before they were reached.
  std::set<std::string> cancelled;

  [[nodiscard]] auto exit_status() const -> std::optional<int> { return exit_status_; }
  /// The status of a session whose input ended without `exit`: as if `exit` had come.
  [[nodiscard]] auto status_at_end() const -> int {
    return exit_status_.value_or(shut_down_ ? 0 : 1);
  }
  [[nodiscard]] auto documents() const -> const DocumentStore& { return documents_; }

 private:
  void request(const nlohmann::json& id, const std::string& method, const nlohmann::json& params);
  void notification(const std::string& method, const nlohmann::json& params);
  void respond(const nlohmann::json& id, nlohmann::json result);
  void respond_error(const nlohmann::json& id, int code, const std::string& message);
  void log(int type, const std::string& message);
  void show(int type, const std::string& message);

  auto initialize(const nlohmann::json& params) -> nlohmann::json;
  void did_open(const nlohmann::json& params);
  void did_change(const nlohmann::json& params);
  void did_close(const nlohmann::json& params);
  void did_save(const nlohmann::json& params);
  void configuration_changed();
  auto hover(const nlohmann::json& params) -> nlohmann::json;
  auto code_actions(const nlohmann::json& params) -> nlohmann::json;
  auto pull_diagnostics(const nlohmann::json& params) -> nlohmann::json;

  // Analyses `uri` when its text changed since its last analysis; its findings stay in
  // `findings_`.
  void analyse(const std::string& uri, Document& document);
  auto diagnostics_of(const std::string& uri) const -> nlohmann::json;
  auto path_of(const std::string& uri) const -> std::filesystem::path;

  Send send_;
  CheckArguments arguments_;
  bool initialized_ = false;
  bool shut_down_ = false;
  std::optional<int> exit_status_;
  Encoding encoding_ = Encoding::utf16;
  bool pull_ = false;                // the client asks for diagnostics itself
  bool refresh_support_ = false;     // the client accepts workspace/diagnostic/refresh
  bool watch_registration_ = false;  // the client registers file watchers dynamically
  int next_request_id_ = 1;
  std::vector<std::filesystem::path> folders_;
  DocumentStore documents_;
  std::map<std::string, std::vector<DocumentFinding>, std::less<>> findings_;
  std::set<std::string> shown_errors_;  // configuration errors already shown to the user
};

/// Serves the protocol on `input` and `output` (file descriptors) until `exit` or the end of
/// the input. Returns the exit status: 0 after a shutdown request, 1 without one.
auto run_server(int input, int output, const CheckArguments& arguments = {}) -> int;

}  // namespace zorvik::server
