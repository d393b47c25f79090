// The identity of a finding across runs: what CI services use to tell a new finding from one
// they have seen before, and what a baseline of accepted findings is keyed by. It must not
// change when lines are added or removed above the finding, so it leaves out rows and
// columns and takes the flagged line's own text instead; identical findings on identical
// lines of one file are told apart by their order of appearance.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

namespace zorvik {

/// The fingerprint of one finding: the first 128 bits, as 32 lower-case hexadecimal digits,
/// of the SHA-256 of
///   "zorvik-fingerprint-1" NUL path NUL code NUL message NUL line NUL occurrence
/// where `line` is the finding's source line without leading and trailing white space
/// (space, tab, form feed, vertical tab) and `occurrence` (decimal) counts the earlier
/// findings with the same path, code, message and stripped line. `path` is whatever the
/// caller uses to name files stably (the reports use the path relative to the current
/// directory, as they print it).
auto finding_fingerprint(std::string_view path, std::string_view code, std::string_view message,
                         std::string_view source_line, std::uint32_t occurrence) -> std::string;

/// Hands out the fingerprints of a run's findings, fed one by one in a fixed order (the
/// order findings are printed in): it counts the occurrences that `finding_fingerprint`
/// needs.
class FingerprintSequence {
 public:
  auto next(std::string_view path, std::string_view code, std::string_view message,
            std::string_view source_line) -> std::string;

 private:
  std::unordered_map<std::string, std::uint32_t> seen_;  // looked up only, never iterated
};

}  // namespace zorvik
