/*
 * Cuts a byte stream into frames of header lines, a blank line and a body whose size
 * Content-Length gives. feed appends bytes to buffer_ and drops the consumed prefix; next parses
 * from position_ and yields either a body or a complaint after moving position_ past the damage.
 * Recovery searches for the next "content-length" text: skip_to_next_header from an offset,
 * resync_after_bad_body inside the last body handed out, whose range last_body_start_ and
 * last_body_end_ keep. skip_remaining_ counts bytes of an oversized body still to arrive.
 */
#include "server/message_reader.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace zorvik::server {
namespace {

constexpr std::string_view kLengthHeader = "content-length";

auto iequals(std::string_view a, std::string_view b) -> bool {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

auto trim(std::string_view text) -> std::string_view {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
    text.remove_prefix(1);
  }
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
    text.remove_suffix(1);
  }
  return text;
}

// Where the next "Content-Length" starts in `text` at or after `from` (case-insensitive), or
// npos. After a broken frame nothing says where the next one begins: it may follow the junk
// on the same line.
auto find_length_header(std::string_view text, std::size_t from) -> std::size_t {
  for (std::size_t at = from; at + kLengthHeader.size() <= text.size(); ++at) {
    if (iequals(text.substr(at, kLengthHeader.size()), kLengthHeader)) {
      return at;
    }
  }
  return std::string_view::npos;
}

}  // namespace

void MessageReader::feed(std::string_view bytes) {
  // Bytes owed to an oversized body are discarded before anything is appended.
  if (skip_remaining_ > 0) {
    const std::size_t dropped = std::min(skip_remaining_, bytes.size());
    skip_remaining_ -= dropped;
    bytes.remove_prefix(dropped);
  }
  // Compact before growing, so the buffer holds at most one unread message and a header.
  if (position_ > 0 && position_ == buffer_.size()) {
    // With everything read the buffer empties, and the recorded body range resets with it, since
    // its offsets would no longer hold.
    buffer_.clear();
    position_ = last_body_start_ = last_body_end_ = 0;
  } else if (position_ > (std::size_t{1} << 20) && position_ > buffer_.size() / 2) {
    buffer_.erase(0, position_);
    position_ = last_body_start_ = last_body_end_ = 0;
  }
  buffer_.append(bytes);
}

void MessageReader::skip_to_next_header(std::size_t from) {
  const std::size_t at = find_length_header(buffer_, from);
  if (at == std::string::npos) {
    // Keep a tail that could be the start of a header cut by the read.
    position_ = buffer_.size();
    // Keeps the longest tail that is a prefix of the header name, at most 13 bytes: a buffer
    // ending in "Conten" keeps those 6 bytes for the next read to complete.
    for (std::size_t keep = std::min(kLengthHeader.size() - 1, buffer_.size() - from); keep > 0;
         --keep) {
      if (iequals(std::string_view(buffer_).substr(buffer_.size() - keep),
                  kLengthHeader.substr(0, keep))) {
        position_ = buffer_.size() - keep;
        break;
      }
    }
    return;
  }
  position_ = at;
}

void MessageReader::resync_after_bad_body() {
  if (last_body_end_ > last_body_start_) {
    // The header may start inside the body and end after it.
    const std::size_t at = find_length_header(buffer_, last_body_start_ + 1);
    // A header inside the body becomes the resume point; one found at or after the body's end
    // leaves position_ unchanged.
    if (at < last_body_end_) {
      position_ = at;
    } else if (at == std::string::npos) {
      // Or only its start may have arrived yet.
      skip_to_next_header(last_body_start_ + 1);
    }
  }
  last_body_start_ = last_body_end_ = 0;
}

auto MessageReader::next() -> std::optional<ReadEvent> {
  while (true) {
    const std::string_view rest(buffer_.data() + position_, buffer_.size() - position_);
    if (rest.empty()) {
      return std::nullopt;
    }
    const std::size_t header_end = rest.find("\r\n\r\n");
    if (header_end == std::string_view::npos) {
      // An unterminated header within the limit may still be arriving, so the reader waits.
      if (rest.size() <= max_header_length) {
        return std::nullopt;
      }
      // Searching from one byte on keeps this header's own start from being found again.
      skip_to_next_header(position_ + 1);
      return ReadEvent{true, "header longer than " + std::to_string(max_header_length) +
                                 " bytes without an end; skipped to the next header"};
    }
    const std::string_view header = rest.substr(0, header_end);
    // The tail of a frame whose length was too short runs into the next header.
    if (const std::size_t at = find_length_header(header, 1);
        at != std::string_view::npos && header[at - 1] != '\n') {
      position_ += at;
      return ReadEvent{true, std::to_string(at) + " bytes before a header skipped"};
    }
    std::optional<std::size_t> length;
    std::string complaint;
    std::size_t line_start = 0;
    // Walks the "\r\n"-separated lines; the last has no terminator, since header_end excludes it.
    while (line_start <= header.size() && complaint.empty()) {
      std::size_t line_end = header.find("\r\n", line_start);
      if (line_end == std::string_view::npos) {
        line_end = header.size();
      }
      const std::string_view line = header.substr(line_start, line_end - line_start);
      line_start = line_end + 2;
      const std::size_t colon = line.find(':');
      if (colon == std::string_view::npos) {
        complaint = "header line without a colon";
        break;
      }
      if (!iequals(trim(line.substr(0, colon)), kLengthHeader)) {
        continue;  // Content-Type and anything else are of no use to us
      }
      const std::string_view value = trim(line.substr(colon + 1));
      std::size_t parsed = 0;
      // For an unsigned target from_chars takes only digits, and a value too large for size_t
      // fails with an error, so both become complaints.
      const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), parsed);
      if (value.empty() || ec != std::errc{} || end != value.data() + value.size()) {
        complaint = "Content-Length is not a number";
      } else if (length) {
        complaint = "Content-Length given twice";
      } else {
        length = parsed;
      }
    }
    if (complaint.empty() && !length) {
      complaint = "no Content-Length header";
    }
    if (!complaint.empty()) {
      skip_to_next_header(position_ + header_end + 4);
      return ReadEvent{true, complaint + "; skipped to the next header"};
    }
    const std::size_t body_start = position_ + header_end + 4;
    // With limit_ 100 and a 500-byte length while 200 body bytes are held, all 200 are dropped and
    // skip_remaining_ becomes 300.
    if (*length > limit_) {
      const std::size_t held = buffer_.size() - body_start;
      const std::size_t dropped = std::min(held, *length);
      skip_remaining_ = *length - dropped;
      position_ = body_start + dropped;
      return ReadEvent{true, "message of " + std::to_string(*length) +
                                 " bytes is larger than the limit of " + std::to_string(limit_) +
                                 " bytes; skipped"};
    }
    // An incomplete body waits; the header is parsed again on the next call.
    if (buffer_.size() - body_start < *length) {
      return std::nullopt;
    }
    // Recording the range lets resync_after_bad_body look inside this body.
    last_body_start_ = body_start;
    last_body_end_ = body_start + *length;
    position_ = last_body_end_;
    return ReadEvent{false, buffer_.substr(body_start, *length)};
  }
}

}  // namespace zorvik::server
