#include "report/baseline.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>
#include <optional>

#include "findings/fingerprint.h"
#include "source/source_text.h"
#include "support/file_read.h"
#include "support/json_writer.h"

namespace zorvik {
namespace {

auto normal_absolute(const std::filesystem::path& path, const std::filesystem::path& cwd)
    -> std::string {
  std::string text = (path.is_absolute() ? path : cwd / path).lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') {
    text.pop_back();
  }
  return text;
}

auto directory_of(const std::filesystem::path& file, const std::filesystem::path& cwd)
    -> std::string {
  return normal_absolute(std::filesystem::path(normal_absolute(file, cwd)).parent_path(), cwd);
}

// Why the document is not a baseline this program can use, or nothing.
auto read_entries(const nlohmann::json& document, std::map<BaselineKey, std::uint64_t>& out,
                  bool& newer) -> std::optional<std::string> {
  if (!document.is_object()) {
    return "a baseline is a JSON object";
  }
  const auto version = document.find("version");
  if (version == document.end() || !version->is_number_unsigned()) {
    return "`version` must be a positive integer";
  }
  if (version->get<std::uint64_t>() > kBaselineVersion) {
    newer = true;
    return "baseline format version " + std::to_string(version->get<std::uint64_t>()) +
           " is newer than this zorvik reads (" + std::to_string(kBaselineVersion) + ")";
  }
  if (version->get<std::uint64_t>() == 0) {
    return "`version` must be a positive integer";
  }
  const auto entries = document.find("entries");
  if (entries == document.end() || !entries->is_array()) {
    return "`entries` must be an array";
  }
  std::size_t index = 0;
  for (const auto& entry : *entries) {
    const std::string where = "entry " + std::to_string(index++) + ": ";
    if (!entry.is_object()) {
      return where + "not an object";
    }
    const auto path = entry.find("path");
    const auto code = entry.find("code");
    const auto fingerprint = entry.find("fingerprint");
    const auto count = entry.find("count");
    if (path == entry.end() || !path->is_string() || path->get_ref<const std::string&>().empty()) {
      return where + "`path` must be a non-empty string";
    }
    if (code == entry.end() || !code->is_string()) {
      return where + "`code` must be a string";
    }
    BaselineKey key{path->get<std::string>(), code->get<std::string>(), 0};
    if (fingerprint == entry.end() || !fingerprint->is_string() ||
        !parse_fingerprint_text(fingerprint->get_ref<const std::string&>(), key.fingerprint)) {
      return where + "`fingerprint` must be sixteen lower-case hexadecimal digits";
    }
    if (count == entry.end() || !count->is_number_unsigned() || count->get<std::uint64_t>() == 0) {
      return where + "`count` must be a positive integer";
    }
    out[std::move(key)] += count->get<std::uint64_t>();
  }
  return std::nullopt;
}

}  // namespace

auto baseline_path_of(std::string_view displayed, const std::string& directory,
                      const std::filesystem::path& cwd) -> std::string {
  std::string absolute = normal_absolute(std::filesystem::path(displayed), cwd);
  const std::string stem = directory == "/" ? directory : directory + "/";
  if (absolute.starts_with(stem)) {
    return absolute.substr(stem.size());
  }
  return absolute;
}

auto fingerprints_of(std::string_view text, const FindingList& list, std::size_t first)
    -> std::vector<std::uint64_t> {
  std::vector<std::uint64_t> fingerprints;
  if (first >= list.size()) {
    return fingerprints;
  }
  const LineIndex lines(text);
  std::vector<std::string_view> rows;
  fingerprints.reserve(list.size() - first);
  for (std::size_t i = first; i < list.size(); ++i) {
    const FindingList::Record& record = list.record(i);
    std::uint32_t last = std::max(record.location.row, record.end_location.row);
    // A range that ends at the start of a row does not reach into it.
    if (last > record.location.row && record.end_location.column == 1) {
      --last;
    }
    rows.clear();
    for (std::uint32_t row = record.location.row; row <= last && row <= lines.line_count(); ++row) {
      rows.push_back(lines.source_line(row));
    }
    fingerprints.push_back(
        content_fingerprint(list.code(record.code), list.text(record.message), rows));
  }
  return fingerprints;
}

auto Baseline::load(const std::filesystem::path& file, const std::filesystem::path& cwd)
    -> Result<Baseline> {
  const OptionalFileText read = read_optional_file(file, true);
  if (!read.present) {
    std::error_code ec;
    const bool exists = std::filesystem::exists(file, ec);
    return fail("Failed to read " + file.string() + ": " +
                (exists ? std::string("not a regular file") : std::strerror(ENOENT)));
  }
  if (read.error != 0) {
    return fail("Failed to read " + file.string() + ": " + std::strerror(read.error));
  }
  nlohmann::json document;
  try {
    document = nlohmann::json::parse(read.text);
  } catch (const nlohmann::json::parse_error& error) {
    return fail("Failed to parse " + file.string() + ": " + error.what());
  }
  std::map<BaselineKey, std::uint64_t> counts;
  bool newer = false;
  if (auto fault = read_entries(document, counts, newer)) {
    return fail((newer ? "Failed to read " : "Failed to parse ") + file.string() + ": " + *fault);
  }
  Baseline baseline;
  baseline.file_ = file;
  baseline.directory_ = directory_of(file, cwd);
  for (auto& [key, count] : counts) {
    baseline.entries_.emplace(key, Entry{count, 0});
  }
  return baseline;
}

auto Baseline::absorb(const BaselineKey& key) -> bool {
  const auto it = entries_.find(key);
  if (it == entries_.end() || it->second.absorbed == it->second.count) {
    return false;
  }
  ++it->second.absorbed;
  ++absorbed_;
  return true;
}

auto Baseline::stale_entries() const -> std::size_t {
  std::size_t stale = 0;
  for (const auto& [key, entry] : entries_) {
    if (entry.absorbed == 0 && checked_.contains(key.path)) {
      ++stale;
    }
  }
  return stale;
}

BaselineWriter::BaselineWriter(const std::filesystem::path& file, const std::filesystem::path& cwd)
    : file_(file), directory_(directory_of(file, cwd)) {}

auto BaselineWriter::render() const -> std::string {
  std::string out = "{\n  \"version\": " + std::to_string(kBaselineVersion) + ",\n";
  out += "  \"entries\": [";
  bool first = true;
  for (const auto& [key, count] : entries_) {
    out += first ? "\n    {\"path\": " : ",\n    {\"path\": ";
    first = false;
    append_json_string(out, key.path);
    out += ", \"code\": ";
    append_json_string(out, key.code);
    out += ", \"fingerprint\": \"" + fingerprint_text(key.fingerprint) + "\", \"count\": ";
    out += std::to_string(count);
    out += "}";
  }
  out += first ? "]\n}\n" : "\n  ]\n}\n";
  return out;
}

auto BaselineWriter::write() const -> Result<void> {
  const auto failure = [&](int error) {
    return fail("Failed to write " + file_.string() + ": " + std::strerror(error));
  };
  const std::string text = render();
  std::filesystem::path parent = file_.parent_path();
  // Hidden beside the file, on the same file system, so the rename cannot cross one.
  std::string name = file_.filename().string();
  name.insert(name.begin(), '.');
  name.append(".tmp.XXXXXX");
  std::string temporary = ((parent.empty() ? std::filesystem::path(".") : parent) / name).string();
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0) {
    return failure(errno);
  }
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t got = ::write(fd, text.data() + written, text.size() - written);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0) {
      const int error = got < 0 ? errno : EIO;
      ::close(fd);
      ::unlink(temporary.c_str());
      return failure(error);
    }
    written += static_cast<std::size_t>(got);
  }
  // Readable as a file written the ordinary way would be; mkstemp makes it private.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  if (::fchmod(fd, 0666 & ~mask) != 0 || ::fsync(fd) != 0) {
    const int error = errno;
    ::close(fd);
    ::unlink(temporary.c_str());
    return failure(error);
  }
  if (::close(fd) != 0 || ::rename(temporary.c_str(), file_.c_str()) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    return failure(error);
  }
  return {};
}

}  // namespace zorvik
