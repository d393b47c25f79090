// The framing of the language server protocol: messages as "Content-Length: N" headers, an
// empty line and N bytes of JSON. Bytes go in as they arrive; whole bodies come out, and a
// broken frame becomes a complaint after which reading picks up at the next header.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zorvik::server {

/// The largest message body accepted (32 MiB): a document of that size is far beyond any
/// Python file an editor holds, and the limit bounds what one message can make us buffer.
inline constexpr std::size_t max_message_length = std::size_t{32} << 20;
/// The largest header block accepted.
inline constexpr std::size_t max_header_length = 8192;

/// One thing read from the stream: a message body, or the description of a frame that was
/// refused (the caller logs it; the reader has already moved on).
struct ReadEvent {
  bool is_error = false;
  std::string text;  // the body, or the complaint
};

class MessageReader {
 public:
  explicit MessageReader(std::size_t limit = max_message_length) : limit_(limit) {}

  /// Appends bytes read from the stream.
  void feed(std::string_view bytes);

  /// The next message or complaint, or nothing until more bytes arrive.
  auto next() -> std::optional<ReadEvent>;

  /// Called when the last body turned out not to be JSON: a wrong length may have swallowed
  /// the start of the next message, so reading resumes at the first header inside that body.
  void resync_after_bad_body();

  /// Bytes held but not yet returned.
  [[nodiscard]] auto buffered() const -> std::size_t { return buffer_.size() - position_; }

 private:
  // Drops what is at or before `from` up to the next "Content-Length" header line.
  void skip_to_next_header(std::size_t from);

  std::size_t limit_;
  std::string buffer_;
  std::size_t position_ = 0;        // start of what is not yet returned
  std::size_t skip_remaining_ = 0;  // bytes of a refused body still to be dropped
  std::size_t last_body_start_ = 0;
  std::size_t last_body_end_ = 0;
};

}  // namespace zorvik::server
