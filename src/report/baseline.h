// Baselines: the findings a code base had when it adopted a rule, written once and committed,
// so that a run reports only what is new. An entry names a file (relative to the baseline's
// directory, so the file reads the same in every checkout), a rule code, the content
// fingerprint of findings (see findings/fingerprint.h) and how many such findings the file
// had. A finding that matches an entry is absorbed, each entry absorbing at most its count.
//
// The file is JSON: {"version": 1, "entries": [{"path", "code", "fingerprint", "count"}...]},
// entries sorted by path, code and fingerprint, one per line, holding no source text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "findings/finding.h"
#include "source/source_text.h"
#include "support/run_error.h"

namespace zorvik {

/// The format version this program writes and the newest it reads.
inline constexpr std::uint64_t kBaselineVersion = 1;

/// What identifies the findings of one baseline entry.
struct BaselineKey {
  std::string path;  // relative to the baseline's directory, "/"-separated; absolute outside it
  std::string code;
  std::uint64_t fingerprint = 0;

  auto operator<=>(const BaselineKey&) const = default;
};

/// The path under which a baseline in `directory` (absolute, lexically normal, no trailing
/// separator) records the file displayed as `displayed`, made absolute from `cwd`.
auto baseline_path_of(std::string_view displayed, const std::string& directory,
                      const std::filesystem::path& cwd) -> std::string;

/// The content fingerprints of the records `first` up to the end of `list`, all findings of
/// one file whose lines are `lines`.
auto fingerprints_of(const LineIndex& lines, const FindingList& list, std::size_t first)
    -> std::vector<std::uint64_t>;

/// A baseline read from its file, and what a run has absorbed with it.
class Baseline {
 public:
  /// Reads the baseline `file` (relative paths from `cwd`). A file that is missing,
  /// unreadable, malformed or of a newer version fails: "Failed to read {}: {}" or "Failed to
  /// parse {}: {}" naming the file as given.
  static auto load(const std::filesystem::path& file, const std::filesystem::path& cwd)
      -> Result<Baseline>;

  [[nodiscard]] auto directory() const -> const std::string& { return directory_; }
  [[nodiscard]] auto file() const -> const std::filesystem::path& { return file_; }

  /// Notes that the file recorded as `path` was checked in this run.
  void mark_checked(const std::string& path) { checked_.insert(path); }
  /// True, and counted, when an entry for the key still has room for a finding.
  auto absorb(const BaselineKey& key) -> bool;

  [[nodiscard]] auto absorbed() const -> std::size_t { return absorbed_; }
  /// Entries of files checked in this run that absorbed no finding.
  [[nodiscard]] auto stale_entries() const -> std::size_t;

 private:
  struct Entry {
    std::uint64_t count = 0;
    std::uint64_t absorbed = 0;
  };
  std::filesystem::path file_;
  std::string directory_;
  std::map<BaselineKey, Entry> entries_;
  std::set<std::string> checked_;
  std::size_t absorbed_ = 0;
};

/// The findings of a run, gathered for a new baseline file.
class BaselineWriter {
 public:
  /// A writer for the baseline `file` (relative paths from `cwd`).
  BaselineWriter(const std::filesystem::path& file, const std::filesystem::path& cwd);

  [[nodiscard]] auto directory() const -> const std::string& { return directory_; }
  void add(BaselineKey key) {
    ++entries_[std::move(key)];
    ++findings_;
  }
  [[nodiscard]] auto findings() const -> std::size_t { return findings_; }

  /// The file's text: byte-identical for equal findings.
  [[nodiscard]] auto render() const -> std::string;

  /// Writes the file through a temporary file in its directory and a rename, so a failure
  /// leaves the old file as it was. Fails with "Failed to write {}: {}".
  [[nodiscard]] auto write() const -> Result<void>;

 private:
  std::filesystem::path file_;
  std::string directory_;
  std::map<BaselineKey, std::uint64_t> entries_;
  std::size_t findings_ = 0;
};

}  // namespace zorvik
