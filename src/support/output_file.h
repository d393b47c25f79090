// A report file that appears whole or not at all. The report is written to a temporary file
// beside it and renamed over the destination only when everything was written, so a run
// that fails half-way (a full disk, an unreadable source file) never leaves a file that looks
// like a complete, clean report, and a reader never sees one half-written.
#pragma once

#include <filesystem>

#include "support/run_error.h"

namespace zorvik {

class OutputFile {
 public:
  /// Creates the temporary file beside `path`. Fails with "Failed to write {path}: {why}"
  /// when `path` names a directory or its directory does not take new files.
  static auto create(const std::filesystem::path& path) -> Result<OutputFile>;

  OutputFile(OutputFile&& other) noexcept;
  auto operator=(OutputFile&&) -> OutputFile& = delete;
  OutputFile(const OutputFile&) = delete;
  auto operator=(const OutputFile&) -> OutputFile& = delete;
  /// Removes the temporary file unless `commit` succeeded.
  ~OutputFile();

  /// The descriptor to write the report to.
  [[nodiscard]] auto fd() const -> int { return fd_; }

  /// `error`, a failed write of the report ("Failed to write output: {why}"), told as a
  /// failure to write this file's path.
  [[nodiscard]] auto write_failure(const RunError& error) const -> RunError;

  /// Flushes and closes the temporary file and renames it to the destination; on failure
  /// the temporary file is removed and the destination left as it was.
  auto commit() -> Result<void>;

 private:
  OutputFile(std::filesystem::path path, std::filesystem::path temporary, int fd)
      : path_(path), shown_(std::move(path)), temporary_(std::move(temporary)), fd_(fd) {}
  auto failure(int error) const -> RunError;

  std::filesystem::path path_;       // the file replaced
  std::filesystem::path shown_;      // the path as named, for messages
  std::filesystem::path temporary_;  // empty once renamed or removed, or when writing in place
  int fd_ = -1;
};

}  // namespace zorvik
