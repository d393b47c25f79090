// The language server's input side: the message reader over any byte stream cut into reads of
// any size, each message through a session (documents opened, changed, hovered, fixed), and
// the document store's edits and position translations on their own.
//
// The first byte chooses: even, the rest is a protocol stream read in pieces of (byte / 2 + 1)
// bytes; odd, the rest is a list of edits applied to a document, after each of which the line
// starts must match the text and every character boundary must survive the trip to a position
// and back, in both encodings.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "server/documents.h"
#include "server/message_reader.h"
#include "server/server.h"
#include "support/utf8.h"

namespace {

using namespace zorvik::server;

void protocol(std::string_view stream, std::size_t piece) {
  zorvik::CheckArguments arguments;
  arguments.isolated = true;  // no configuration is looked for on the fuzzing machine
  arguments.select = std::vector<std::string>{"ALL"};
  Session session(
      [](const nlohmann::json& message) {
        if (!message.is_object() || !message.contains("jsonrpc")) {
          std::abort();
        }
      },
      arguments);
  MessageReader reader(1 << 16);
  while (!stream.empty() && !session.exit_status()) {
    const std::string_view chunk = stream.substr(0, piece);
    stream.remove_prefix(chunk.size());
    reader.feed(chunk);
    while (auto event = reader.next()) {
      if (event->is_error) {
        session.framing_error(event->text);
      } else if (!session.handle_body(event->text)) {
        reader.resync_after_bad_body();
      }
    }
    session.flush();
  }
  for (const auto& [uri, document] : session.documents()) {
    if (document.starts != line_starts(document.text) || zorvik::find_invalid_utf8(document.text)) {
      std::abort();
    }
  }
}

auto take(std::string_view& input) -> std::uint8_t {
  if (input.empty()) {
    return 0;
  }
  const auto byte = static_cast<std::uint8_t>(input.front());
  input.remove_prefix(1);
  return byte;
}

void edits(std::string_view input) {
  Document document;
  document.set_text("a\xC3\xA9\xF0\x9F\x98\x80\r\nb\rc\n");
  while (!input.empty()) {
    const std::uint8_t mode = take(input);
    const Encoding encoding = (mode & 1) != 0 ? Encoding::utf8 : Encoding::utf16;
    const Range range{{take(input) % 8U, take(input) % 16U}, {take(input) % 8U, take(input) % 16U}};
    const std::size_t length = take(input) % 8U;
    TextChange change{std::nullopt, std::string(input.substr(0, length))};
    input.remove_prefix(change.text.size());
    if (zorvik::find_invalid_utf8(change.text)) {
      continue;  // the protocol's JSON carries valid UTF-8 only
    }
    if ((mode & 2) == 0) {
      change.range = range;
    }
    (void)apply_changes(document, {change}, encoding, 4096);
    if (document.starts != line_starts(document.text) || zorvik::find_invalid_utf8(document.text)) {
      std::abort();
    }
    for (std::size_t offset = 0; offset <= document.text.size(); ++offset) {
      if (offset < document.text.size() &&
          (static_cast<unsigned char>(document.text[offset]) & 0xC0) == 0x80) {
        continue;
      }
      for (const Encoding each : {Encoding::utf8, Encoding::utf16}) {
        const Position position = position_of(document.text, document.starts, offset, each);
        const auto back = offset_of(document.text, document.starts, position, each);
        // A line break's second byte ("\n" of "\r\n") has no position of its own.
        const bool inside_crlf = offset > 0 && document.text[offset - 1] == '\r' &&
                                 offset < document.text.size() && document.text[offset] == '\n';
        if (!inside_crlf && back != offset) {
          std::abort();
        }
      }
    }
  }
}

}  // namespace

extern "C" auto LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) -> int {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::uint8_t mode = take(input);
  if ((mode & 1) == 0) {
    protocol(input, mode / 2U + 1);
  } else {
    edits(input);
  }
  return 0;
}
