/*
 * Makes two kinds of fingerprint for a finding. The first is a 64-bit FNV-1a hash of the code, the
 * message and the stripped rows, mixed again with an occurrence number when it is not the first,
 * and written as 16 lowercase hex digits that `parse_fingerprint_text` reads back. The second is a
 * SHA-256 prefix of a NUL-separated identity plus an occurrence number. `FingerprintSequence`
 * numbers equal identities 0, 1, 2 in the order `next` is called, so that call order decides each
 * fingerprint.
 */
#include "findings/fingerprint.h"

#include "support/sha256.h"

namespace zorvik {
namespace {

// The 64-bit FNV-1a offset basis and prime: `mix` XORs each byte in, then multiplies.
constexpr std::uint64_t kOffsetBasis = 0xcbf29ce484222325ULL;
constexpr std::uint64_t kPrime = 0x100000001b3ULL;
// Ends each piece, so that ("ab", "c") and ("a", "bc") differ; no UTF-8 text holds it.
constexpr unsigned char kPieceEnd = 0xff;

void mix(std::uint64_t& hash, unsigned char byte) {
  hash ^= byte;
  hash *= kPrime;
}

void mix_piece(std::uint64_t& hash, std::string_view piece) {
  for (const char c : piece) {
    mix(hash, static_cast<unsigned char>(c));
  }
  mix(hash, kPieceEnd);
}

// The white space a re-indentation or an editor's trimming changes: ASCII only, so that the
// fingerprint needs no decoding and is the same for every reader of the definition.
auto is_blank(char c) -> bool {
  return c == ' ' || c == '\t' || c == '\f' || c == '\v' || c == '\r' || c == '\n';
}

// Trims ASCII white space, including line terminators, from both ends only; inner spaces stay
// hashed.
auto strip(std::string_view text) -> std::string_view {
  while (!text.empty() && is_blank(text.front())) {
    text.remove_prefix(1);
  }
  while (!text.empty() && is_blank(text.back())) {
    text.remove_suffix(1);
  }
  return text;
}

}  // namespace

auto content_fingerprint(std::string_view code, std::string_view message,
                         std::span<const std::string_view> rows) -> std::uint64_t {
  std::uint64_t hash = kOffsetBasis;
  mix_piece(hash, code);
  mix_piece(hash, message);
  for (const std::string_view row : rows) {
    mix_piece(hash, strip(row));
  }
  return hash;
}

// Occurrence 0 returns `content` unchanged, so a lone finding's fingerprint equals its content
// hash. Later occurrences hash the eight content bytes, low byte first, then the four occurrence
// bytes.
auto occurrence_fingerprint(std::uint64_t content, std::uint32_t occurrence) -> std::uint64_t {
  if (occurrence == 0) {
    return content;
  }
  std::uint64_t hash = kOffsetBasis;
  for (int shift = 0; shift < 64; shift += 8) {
    mix(hash, static_cast<unsigned char>(content >> shift));
  }
  for (int shift = 0; shift < 32; shift += 8) {
    mix(hash, static_cast<unsigned char>(occurrence >> shift));
  }
  return hash;
}

auto fingerprint_text(std::uint64_t fingerprint) -> std::string {
  constexpr std::string_view digits = "0123456789abcdef";
  std::string text(16, '0');
  // Fills from the right, lowest nibble first, so 0x1f gives "000000000000001f".
  for (int i = 15; i >= 0; --i) {
    text[static_cast<std::size_t>(i)] = digits[fingerprint & 0xf];
    fingerprint >>= 4;
  }
  return text;
}

auto parse_fingerprint_text(std::string_view text, std::uint64_t& fingerprint) -> bool {
  if (text.size() != 16) {
    return false;
  }
  std::uint64_t value = 0;
  for (const char c : text) {
    unsigned digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else {
      return false;
    }
    value = (value << 4) | digit;
  }
  fingerprint = value;
  return true;
}

namespace {

auto strip_white_space(std::string_view line) -> std::string_view {
  constexpr std::string_view kWhite = " \t\f\v";
  const std::size_t first = line.find_first_not_of(kWhite);
  if (first == std::string_view::npos) {
    return {};
  }
  // Length runs from the first to the last non-white byte: for "  ab " that is 3 - 2 + 1 = 2.
  // Unlike `strip`, '\r' and '\n' are kept.
  return line.substr(first, line.find_last_not_of(kWhite) - first + 1);
}

// The hashed text up to the occurrence: also the key under which occurrences are counted.
auto identity(std::string_view path, std::string_view code, std::string_view message,
              std::string_view source_line) -> std::string {
  std::string text = "zorvik-fingerprint-1";
  for (const std::string_view part : {path, code, message, strip_white_space(source_line)}) {
    text.push_back('\0');
    text.append(part);
  }
  // The closing NUL keeps the decimal occurrence that `hash` appends from running into the source
  // line's text.
  text.push_back('\0');
  return text;
}

auto hash(std::string_view identity, std::uint32_t occurrence) -> std::string {
  Sha256 sha;
  sha.update(identity);
  sha.update(std::to_string(occurrence));
  // Keeps 32 hex digits, that is 128 bits, of the digest.
  return sha.hex().substr(0, 32);
}

}  // namespace

auto finding_fingerprint(std::string_view path, std::string_view code, std::string_view message,
                         std::string_view source_line, std::uint32_t occurrence) -> std::string {
  return hash(identity(path, code, message, source_line), occurrence);
}

auto FingerprintSequence::next(std::string_view path, std::string_view code,
                               std::string_view message, std::string_view source_line)
    -> std::string {
  std::string key = identity(path, code, message, source_line);
  // A new key starts at 0; the post-increment gives this call the old count.
  std::uint32_t& count = seen_[key];
  return hash(key, count++);
}

}  // namespace zorvik
