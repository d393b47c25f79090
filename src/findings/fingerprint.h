// Fingerprints of findings: a value that names a finding by what it says and where in the code
// it stands, not by its row, so that a baseline or a code-scanning service recognises the
// same finding after lines were added or removed elsewhere in its file.
//
// The content fingerprint is 64-bit FNV-1a over, in this order, each piece followed by a
// 0xff byte (which no UTF-8 text holds): the rule code, the message, and the text of each of
// the finding's own rows with white space stripped at both ends. The path is not part of it,
// so a moved file keeps its fingerprints, and re-indenting a line does not change it, while
// editing its text or the message does.
//
// Findings of one file with equal content fingerprints (the same message on lines of the same
// text) are told apart by their occurrence index, their rank among them in file order:
// `occurrence_fingerprint(content, k)` is then unique within the file. A baseline entry
// (content fingerprint, count n) stands for the occurrence fingerprints with k < n.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

namespace zorvik {

/// The content fingerprint of a finding of `code` with `message` whose own rows hold `rows`
/// (the text of each row from its start row to its end row, without line terminators).
auto content_fingerprint(std::string_view code, std::string_view message,
                         std::span<const std::string_view> rows) -> std::uint64_t;

/// The fingerprint of the `occurrence`-th (from 0) finding of a file with content
/// fingerprint `content`. The first occurrence keeps the content fingerprint itself.
auto occurrence_fingerprint(std::uint64_t content, std::uint32_t occurrence) -> std::uint64_t;

/// A fingerprint as sixteen lower-case hexadecimal digits.
auto fingerprint_text(std::uint64_t fingerprint) -> std::string;

/// The fingerprint written by `fingerprint_text`, or false when `text` is not such a text.
auto parse_fingerprint_text(std::string_view text, std::uint64_t& fingerprint) -> bool;

// Reports for code-scanning services (SARIF, GitLab) name each finding with a fingerprint of
// their own that also holds the path, since they key results by fingerprint alone.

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
