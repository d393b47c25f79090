#include "findings/fingerprint.h"

#include "support/sha256.h"

namespace zorvik {
namespace {

auto strip_white_space(std::string_view line) -> std::string_view {
  constexpr std::string_view kWhite = " \t\f\v";
  const std::size_t first = line.find_first_not_of(kWhite);
  if (first == std::string_view::npos) {
    return {};
  }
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
  text.push_back('\0');
  return text;
}

auto hash(std::string_view identity, std::uint32_t occurrence) -> std::string {
  Sha256 sha;
  sha.update(identity);
  sha.update(std::to_string(occurrence));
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
  std::uint32_t& count = seen_[key];
  return hash(key, count++);
}

}  // namespace zorvik
