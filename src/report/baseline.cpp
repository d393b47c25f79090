/*
 * Loads and saves baselines: JSON documents with a version and entries of path, code, fingerprint
 * and count. `Baseline::load` parses the file with `BaselineReader` straight into a map where
 * entries of the same key add their counts, then keeps each key with an absorbed tally that
 * `absorb` raises once per matching finding and `stale_entries` inspects. `baseline_path_of` turns
 * a displayed path into one relative to a baseline directory when it lies inside it, and
 * `fingerprints_of` hashes each finding's code, message and source rows. `BaselineWriter` renders
 * its entries and replaces the file through a temporary file and a rename.
 */
#include "report/baseline.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "findings/fingerprint.h"
#include "setup/discovery.h"
#include "source/source_text.h"
#include "support/file_read.h"
#include "support/json_writer.h"

namespace zorvik {
namespace {

// Normalises `file` against `cwd` first so the parent is taken of an absolute path, then
// normalises that parent again.
auto directory_of(const std::filesystem::path& file, const std::filesystem::path& cwd)
    -> std::string {
  return normal_absolute(std::filesystem::path(normal_absolute(file, cwd)).parent_path(), cwd);
}

// A reader of baseline documents. A baseline of a large code base holds tens of thousands
// of entries, read on every run: a general JSON library's document tree would cost more than
// checking the code, so the document is read straight into the entries. It is strict JSON;
// keys it does not know are passed over, so a later version may add some.
class BaselineReader {
 public:
  // Only a view is kept, so the text must outlive the reader; the cursor never rewinds, so one
  // reader serves one `read` call.
  explicit BaselineReader(std::string_view text) : text_(text) {}

  // Why the text is not a baseline this program can use, or nothing; `newer` tells that the
  // document is of a later version.
  auto read(std::map<BaselineKey, std::uint64_t>& out, bool& newer) -> std::optional<std::string> {
    // Syntax faults come first, then a newer version, then a bad or missing version, missing
    // entries, and last the first malformed entry; keys may come in any order, and a repeated
    // `entries` key adds both arrays to `out`.
    std::optional<std::uint64_t> version;
    bool have_entries = false;
    std::optional<std::string> shape;  // the first entry of the wrong shape
    skip_space();
    if (!object([&](const std::string& key) {
          if (key == "version") {
            std::uint64_t value = 0;
            // The version is judged only after the whole document parses, so `0` passes here and
            // fails below, while `-1` or `1.5` fault at once.
            if (!unsigned_number(value)) {
              return fault("`version` must be a positive integer");
            }
            version = value;
            return true;
          }
          if (key == "entries") {
            have_entries = true;
            if (peek() != '[') {
              return fault("`entries` must be an array");
            }
            return array([&] { return entry(out, shape); });
          }
          return skip_value();
        })) {
      return error_;
    }
    skip_space();
    // Anything but whitespace after the closing brace, such as `{...} x`, makes the document
    // unusable.
    if (at_ < text_.size()) {
      return at("the document goes on after its end");
    }
    // Checked before the other semantic rules so a newer document whose layout changed is reported
    // as newer rather than malformed; the caller then words it as a read failure.
    if (version && *version > kBaselineVersion) {
      newer = true;
      return "baseline format version " + std::to_string(*version) +
             " is newer than this zorvik reads (" + std::to_string(kBaselineVersion) + ")";
    }
    if (!version || *version == 0) {
      return std::string("`version` must be a positive integer");
    }
    if (!have_entries) {
      return std::string("`entries` must be an array");
    }
    return shape;
  }

 private:
  auto at(std::string_view what) const -> std::string {
    return "at byte offset " + std::to_string(at_) + ": " + std::string(what);
  }
  // Only the first fault is kept, since an outer parser adds its own message after an inner one
  // fails; returning false lets callers write `return fault(...)`.
  auto fault(std::string_view what) -> bool {
    if (!error_) {
      error_ = at(what);
    }
    return false;
  }
  // A NUL past the end matches none of the bytes the parser looks for, so callers need no bounds
  // check.
  auto peek() const -> char { return at_ < text_.size() ? text_[at_] : '\0'; }
  void skip_space() {
    while (at_ < text_.size() &&
           (text_[at_] == ' ' || text_[at_] == '\n' || text_[at_] == '\r' || text_[at_] == '\t')) {
      ++at_;
    }
  }
  // Skips whitespace on both sides, so after a successful take the cursor rests on the next token.
  auto take(char c) -> bool {
    skip_space();
    if (peek() != c) {
      return false;
    }
    ++at_;
    skip_space();
    return true;
  }

  // Calls `on_key` with the cursor on each value, and `on_key` must consume it. `{}` is accepted;
  // a trailing comma as in `{"a": 1,}` is not, since no key string follows it.
  template <typename OnKey>
  auto object(OnKey on_key) -> bool {
    if (!take('{')) {
      return fault("expected an object");
    }
    if (take('}')) {
      return true;
    }
    std::string key;
    while (true) {
      if (!string(key)) {
        return fault("expected a key");
      }
      if (!take(':')) {
        return fault("expected ':'");
      }
      if (!on_key(key)) {
        return false;
      }
      if (take(',')) {
        continue;
      }
      if (take('}')) {
        return true;
      }
      return fault("expected ',' or '}'");
    }
  }

  // Same shape as `object`: `[]` is accepted, while `[1,]` fails when the element reader meets the
  // `]`.
  template <typename OnElement>
  auto array(OnElement on_element) -> bool {
    if (!take('[')) {
      return fault("expected an array");
    }
    if (take(']')) {
      return true;
    }
    while (true) {
      if (!on_element()) {
        return false;
      }
      if (take(',')) {
        continue;
      }
      if (take(']')) {
        return true;
      }
      return fault("expected ',' or ']'");
    }
  }

  // Encodes a code point as one to four bytes by range; e.g. U+00E9 becomes 0xC3 0xA9, and U+1F600
  // becomes four bytes starting with 0xF0.
  static void append_utf8(std::string& out, std::uint32_t c) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xc0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xe0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3f)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
    } else {
      out.push_back(static_cast<char>(0xf0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3f)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3f)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
    }
  }

  // Reads exactly four hex digits of either case, e.g. `00e9` gives 0xE9; fails when fewer than
  // four bytes remain or a byte is not a hex digit.
  auto hex4(std::uint32_t& value) -> bool {
    if (at_ + 4 > text_.size()) {
      return false;
    }
    value = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = text_[at_++];
      value <<= 4;
      if (c >= '0' && c <= '9') {
        value |= static_cast<std::uint32_t>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        value |= static_cast<std::uint32_t>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        value |= static_cast<std::uint32_t>(c - 'A' + 10);
      } else {
        return false;
      }
    }
    return true;
  }

  // Returns false without a fault when the cursor is not on a quote, leaving the message to the
  // caller. Runs of plain bytes are copied in one append up to the next quote or backslash; bytes
  // from 0x80 up pass unchanged.
  auto string(std::string& out) -> bool {
    out.clear();
    if (peek() != '"') {
      return false;
    }
    ++at_;
    while (true) {
      const std::size_t plain = text_.find_first_of("\"\\", at_);
      if (plain == std::string_view::npos) {
        return fault("unterminated string");
      }
      for (std::size_t i = at_; i < plain; ++i) {
        // JSON forbids raw bytes below 0x20 in strings; the cursor moves onto the byte so the
        // fault's offset points at it.
        if (static_cast<unsigned char>(text_[i]) < 0x20) {
          at_ = i;
          return fault("control character in a string");
        }
      }
      out.append(text_.substr(at_, plain - at_));
      at_ = plain + 1;
      if (text_[plain] == '"') {
        return true;
      }
      // A backslash as the last byte yields a NUL here and falls to the bad-escape fault.
      const char escape = peek();
      ++at_;
      switch (escape) {
        case '"':
          out.push_back('"');
          break;
        case '\\':
          out.push_back('\\');
          break;
        case '/':
          out.push_back('/');
          break;
        case 'b':
          out.push_back('\b');
          break;
        case 'f':
          out.push_back('\f');
          break;
        case 'n':
          out.push_back('\n');
          break;
        case 'r':
          out.push_back('\r');
          break;
        case 't':
          out.push_back('\t');
          break;
        case 'u': {
          std::uint32_t c = 0;
          if (!hex4(c)) {
            return fault("bad \\u escape");
          }
          if (c >= 0xd800 && c < 0xdc00 && text_.substr(at_, 2) == "\\u") {
            at_ += 2;
            std::uint32_t low = 0;
            if (!hex4(low) || low < 0xdc00 || low >= 0xe000) {
              return fault("bad surrogate pair");
            }
            c = 0x10000 + ((c - 0xd800) << 10) + (low - 0xdc00);
          } else if (c >= 0xd800 && c < 0xe000) {
            c = 0xfffd;
          }
          append_utf8(out, c);
          break;
        }
        default:
          return fault("bad escape in a string");
      }
    }
  }

  // A JSON number that is a non-negative integer without fraction or exponent.
  auto unsigned_number(std::uint64_t& value) -> bool {
    // Reads digits without faulting; `0` is accepted, while `007`, no digits at all, `-1` and a
    // number followed by a fraction or exponent such as `1.0` or `1e3` are not.
    const std::size_t begin = at_;
    value = 0;
    while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') {
      const auto digit = static_cast<std::uint64_t>(text_[at_] - '0');
      // Stops before value * 10 + digit can pass UINT64_MAX, so 18446744073709551616 fails instead
      // of wrapping.
      if (value > (UINT64_MAX - digit) / 10) {
        return false;
      }
      value = value * 10 + digit;
      ++at_;
    }
    if (at_ == begin || (at_ - begin > 1 && text_[begin] == '0')) {
      return false;
    }
    const char next = peek();
    return next != '.' && next != 'e' && next != 'E';
  }

  // Needs the exact word: `nul` fails here, while `truex` passes and fails at the next separator.
  auto literal(std::string_view word) -> bool {
    if (text_.substr(at_, word.size()) != word) {
      return fault("expected a value");
    }
    at_ += word.size();
    return true;
  }

  // Validates and discards one value of any kind, recursing into containers, so unknown keys may
  // carry any JSON value.
  auto skip_value() -> bool {
    skip_space();
    const char c = peek();
    if (c == '{') {
      return object([&](const std::string&) { return skip_value(); });
    }
    if (c == '[') {
      return array([&] { return skip_value(); });
    }
    if (c == '"') {
      std::string ignored;
      return string(ignored);
    }
    if (c == 't') {
      return literal("true");
    }
    if (c == 'f') {
      return literal("false");
    }
    if (c == 'n') {
      return literal("null");
    }
    // A number: an optional minus, digits, an optional fraction and exponent.
    const std::size_t begin = at_;
    if (peek() == '-') {
      ++at_;
    }
    const auto digits = [&] {
      const std::size_t from = at_;
      while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') {
        ++at_;
      }
      return at_ > from;
    };
    // The cursor returns to the value's start so the fault's offset names it, e.g. for a bare `-`
    // or a letter.
    if (!digits()) {
      at_ = begin;
      return fault("expected a value");
    }
    if (peek() == '.') {
      ++at_;
      if (!digits()) {
        return fault("bad number");
      }
    }
    if (peek() == 'e' || peek() == 'E') {
      ++at_;
      if (peek() == '+' || peek() == '-') {
        ++at_;
      }
      if (!digits()) {
        return fault("bad number");
      }
    }
    return true;
  }

  // One entry; an entry of the wrong shape is noted in `shape` (the first only) and read on.
  auto entry(std::map<BaselineKey, std::uint64_t>& out, std::optional<std::string>& shape) -> bool {
    // Counts every element of every `entries` array from 0, so messages name an entry by its
    // position in the document.
    const std::size_t index = entries_++;
    BaselineKey key;
    bool have_path = false;
    bool have_code = false;
    bool have_fingerprint = false;
    std::uint64_t count = 0;
    std::optional<std::string> wrong;
    std::string text;
    // Records the entry's first problem and skips the offending value so parsing goes on past it.
    const auto note = [&](std::string_view what) {
      if (!wrong) {
        wrong = "entry " + std::to_string(index) + ": " + std::string(what);
      }
      return skip_value();
    };
    skip_space();
    // A non-object element is skipped whole; its problem becomes `shape` only when none came
    // earlier.
    if (peek() != '{') {
      if (!shape) {
        shape = "entry " + std::to_string(index) + ": not an object";
      }
      return skip_value();
    }
    const bool read = object([&](const std::string& name) {
      if (name == "path" || name == "code" || name == "fingerprint") {
        if (peek() != '"') {
          return note("`" + name + "` must be a string");
        }
        if (!string(text)) {
          return false;
        }
        if (name == "path") {
          key.path = text;
          have_path = !text.empty();
          if (!have_path) {
            // `value_or` keeps an earlier problem of this entry, so each entry reports its first
            // one.
            wrong = wrong.value_or("entry " + std::to_string(index) +
                                   ": `path` must be a non-empty string");
          }
        } else if (name == "code") {
          key.code = text;
          have_code = true;
        } else {
          have_fingerprint = parse_fingerprint_text(text, key.fingerprint);
          if (!have_fingerprint) {
            wrong = wrong.value_or("entry " + std::to_string(index) +
                                   ": `fingerprint` must be sixteen lower-case hexadecimal "
                                   "digits");
          }
        }
        return true;
      }
      if (name == "count") {
        const std::size_t from = at_;
        // Zero, fractions, negatives and non-numbers end here; the cursor goes back to the value's
        // start so `note` skips it whole, e.g. all of `1.5` rather than leaving `.5` behind.
        if (!unsigned_number(count) || count == 0) {
          at_ = from;
          count = 0;
          return note("`count` must be a positive integer");
        }
        return true;
      }
      return skip_value();
    });
    if (!read) {
      return false;
    }
    // The missing-field message is used only when no specific problem was seen; `count` stays 0
    // when absent, which is how a missing count is caught.
    if (!wrong && !(have_path && have_code && have_fingerprint && count > 0)) {
      wrong = "entry " + std::to_string(index) + ": needs `path`, `code`, `fingerprint` and " +
              "`count`";
    }
    // A malformed entry is dropped but parsing continues, so a later syntax error still wins;
    // `read` then returns the first such problem and the load fails.
    if (wrong) {
      if (!shape) {
        shape = std::move(wrong);
      }
      return true;
    }
    // Entries come sorted, so each usually goes at the end.
    const auto it = out.try_emplace(out.end(), std::move(key), 0);
    it->second += count;
    return true;
  }

  std::string_view text_;
  std::size_t at_ = 0;
  // Elements seen across all `entries` arrays, the source of entry indexes.
  std::size_t entries_ = 0;
  std::optional<std::string> error_;
};

}  // namespace

// Makes `displayed` absolute and strips the baseline directory when the path lies inside it:
// directory `/w`, displayed `src/a.py` and cwd `/w` give `src/a.py`. The trailing slash keeps
// `/w2/a.py` from matching `/w`, for `/` the prefix is `/` alone, and paths outside stay absolute.
auto baseline_path_of(std::string_view displayed, const std::string& directory,
                      const std::filesystem::path& cwd) -> std::string {
  std::string absolute = normal_absolute(std::filesystem::path(displayed), cwd);
  const std::string stem = directory == "/" ? directory : directory + "/";
  if (absolute.starts_with(stem)) {
    return absolute.substr(stem.size());
  }
  return absolute;
}

// Returns one fingerprint per record from index `first` to the end, in order, or none when `first`
// is past the end; each hashes the rule code, the message and the text of the rows the record
// spans.
auto fingerprints_of(const LineIndex& lines, const FindingList& list, std::size_t first)
    -> std::vector<std::uint64_t> {
  std::vector<std::uint64_t> fingerprints;
  if (first >= list.size()) {
    return fingerprints;
  }
  std::vector<std::string_view> rows;
  fingerprints.reserve(list.size() - first);
  for (std::size_t i = first; i < list.size(); ++i) {
    const FindingList::Record& record = list.record(i);
    // E.g. a range from row 3 column 5 to row 5 column 1 covers rows 3 and 4 only; rows past the
    // last line of the index are left out.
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
  // When no content is present, a path that exists is reported as not a regular file, and any
  // other with the ENOENT text.
  if (!read.present) {
    std::error_code ec;
    const bool exists = std::filesystem::exists(file, ec);
    return fail("Failed to read " + file.string() + ": " +
                (exists ? std::string("not a regular file") : std::strerror(ENOENT)));
  }
  if (read.error != 0) {
    return fail("Failed to read " + file.string() + ": " + std::strerror(read.error));
  }
  std::map<BaselineKey, std::uint64_t> counts;
  bool newer = false;
  // A newer-version fault is worded as a read failure, any other as a parse failure.
  if (auto fault = BaselineReader(read.text).read(counts, newer)) {
    return fail((newer ? "Failed to read " : "Failed to parse ") + file.string() + ": " + *fault);
  }
  Baseline baseline;
  baseline.file_ = file;
  baseline.directory_ = directory_of(file, cwd);
  // Counts were already summed per key by the reader; each entry starts with nothing absorbed.
  for (auto& [key, count] : counts) {
    baseline.entries_.emplace(key, Entry{count, 0});
  }
  return baseline;
}

// Each entry hides at most `count` findings: with count 2, the third matching finding returns
// false and stays reported. `absorbed_` totals the findings hidden across all entries.
auto Baseline::absorb(const BaselineKey& key) -> bool {
  const auto it = entries_.find(key);
  if (it == entries_.end() || it->second.absorbed == it->second.count) {
    return false;
  }
  ++it->second.absorbed;
  ++absorbed_;
  return true;
}

// An entry is stale when it hid nothing, but only when its path is in `checked_`; entries for
// other paths are never counted.
auto Baseline::stale_entries() const -> std::size_t {
  std::size_t stale = 0;
  for (const auto& [key, entry] : entries_) {
    if (entry.absorbed == 0 && checked_.contains(key.path)) {
      ++stale;
    }
  }
  return stale;
}

// Uses the same directory rule as `Baseline::load`, so a baseline written and then read back
// resolves to the same directory.
BaselineWriter::BaselineWriter(const std::filesystem::path& file, const std::filesystem::path& cwd)
    : file_(file), directory_(directory_of(file, cwd)) {}

// Writes one entry per line in the order `entries_` yields them, e.g. `{"path": "src/a.py",
// "code": "ZV003", "fingerprint": "...", "count": 2}`; with no entries the array is written as
// `[]` on the same line.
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

// Writes the text to a temporary file, makes it readable, syncs it and renames it over `file_`, so
// the target holds either its old or its complete new content; each failure removes the temporary
// file and reports the errno text.
auto BaselineWriter::write() const -> Result<void> {
  const auto failure = [&](int error) {
    return fail("Failed to write " + file_.string() + ": " + std::strerror(error));
  };
  const std::string text = render();
  std::filesystem::path parent = file_.parent_path();
  // Hidden beside the file, on the same file system, so the rename cannot cross one.
  std::string name = file_.filename().string();
  // E.g. `baseline.json` becomes `.baseline.json.tmp.XXXXXX`; mkstemp replaces the six X's in
  // `temporary` in place and creates the file.
  name.insert(name.begin(), '.');
  name.append(".tmp.XXXXXX");
  // A bare file name has an empty parent, so `.` keeps the template in the working directory.
  std::string temporary = ((parent.empty() ? std::filesystem::path(".") : parent) / name).string();
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0) {
    return failure(errno);
  }
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t got = ::write(fd, text.data() + written, text.size() - written);
    // An interrupted write is retried, and a short write loops to send the rest.
    if (got < 0 && errno == EINTR) {
      continue;
    }
    // A write of zero bytes makes no progress, so it counts as EIO and ends the loop.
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
  // The umask can only be read by setting it, so it is set to 0 and restored at once; with umask
  // 022 the file ends up 0644.
  if (::fchmod(fd, 0666 & ~mask) != 0 || ::fsync(fd) != 0) {
    const int error = errno;
    ::close(fd);
    ::unlink(temporary.c_str());
    return failure(error);
  }
  // The rename happens only after the data is synced and the descriptor closed.
  if (::close(fd) != 0 || ::rename(temporary.c_str(), file_.c_str()) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    return failure(error);
  }
  return {};
}

}  // namespace zorvik
