#include "findings/finding.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <string_view>
#include <vector>

namespace zorvik {
namespace {

// Component classes in their sort order; a name's bytes follow its class byte in a key.
constexpr char kRoot = '\x01';
constexpr char kDot = '\x02';
constexpr char kDotDot = '\x03';
constexpr char kName = '\x04';

void append_component(std::string& key, char cls, std::string_view text = {}) {
  key.push_back(cls);
  key.append(text);
  key.push_back('\0');
}

// Where a finding goes in the final order; `index` keeps equal findings in production order.
struct SortKey {
  std::uint32_t path_rank;
  std::uint32_t row;
  std::uint32_t column;
  std::uint32_t index;

  auto operator<(const SortKey& other) const -> bool {
    if (path_rank != other.path_rank) {
      return path_rank < other.path_rank;
    }
    if (row != other.row) {
      return row < other.row;
    }
    if (column != other.column) {
      return column < other.column;
    }
    return index < other.index;
  }
};

}  // namespace

auto TextPool::add(std::string_view text) -> TextRef {
  if (text.empty()) {
    return {};
  }
  // Short texts share blocks of this size, so an offset in one fits in 16 bits; longer
  // texts get a block of their own instead of wasting the rest of one.
  constexpr std::size_t kBlock = std::size_t{64} << 10;
  constexpr std::size_t kLong = kBlock / 4;
  static_assert(kBlock - 1 <= UINT16_MAX && kLong < TextRef::kOwnBlock);
  const auto block_index = [&] { return static_cast<std::uint32_t>(blocks_.size() - 1); };
  if (text.size() >= kLong) {
    // Texts are at most one file long, so their length fits in 32 bits.
    const auto length = static_cast<std::uint32_t>(text.size());
    Buffer<char>& own = blocks_.emplace_back(sizeof length + text.size());
    own.append_in_place(reinterpret_cast<const char*>(&length), sizeof length);
    own.append_in_place(text.data(), text.size());
    return {block_index(), 0, TextRef::kOwnBlock};
  }
  if (!has_current_ || blocks_[current_].capacity() - blocks_[current_].size() < text.size()) {
    blocks_.emplace_back(kBlock);
    current_ = block_index();
    has_current_ = true;
  }
  Buffer<char>& block = blocks_[current_];
  const TextRef ref{current_, static_cast<std::uint16_t>(block.size()),
                    static_cast<std::uint16_t>(text.size())};
  block.append_in_place(text.data(), text.size());
  return ref;
}

FindingList::FindingList(std::initializer_list<Finding> findings) {
  for (const Finding& finding : findings) {
    push_back(finding);
  }
}

void FindingList::start_file(std::string_view path) {
  paths_.emplace_back(path);
  rows_.clear();
}

auto FindingList::code_index(std::string_view code) -> std::uint16_t {
  for (std::size_t i = 0; i < codes_.size(); ++i) {
    if (codes_[i] == code) {
      return static_cast<std::uint16_t>(i);
    }
  }
  codes_.emplace_back(code);
  return static_cast<std::uint16_t>(codes_.size() - 1);
}

auto FindingList::row_line(std::uint32_t row, std::string_view line) -> TextRef {
  auto [it, inserted] = rows_.try_emplace(row);
  if (inserted) {
    it->second = text_.add(line);
  }
  return it->second;
}

auto FindingList::add_message(std::string_view message) -> TextRef {
  const std::size_t size = message.size();
  if (size < 8) {
    return text_.add(message);
  }
  // A cheap hash of the length and the first sixteen and last eight bytes: it only picks the
  // slot of a small table, where a collision costs a second copy, not a wrong text. Messages
  // differ mostly near their start (the name they quote) and in length.
  constexpr std::size_t kSlotBits = 10;
  std::uint64_t head = 0;
  std::uint64_t second = 0;
  std::uint64_t tail = 0;
  std::memcpy(&head, message.data(), 8);
  std::memcpy(&second, message.data() + std::min<std::size_t>(8, size - 8), 8);
  std::memcpy(&tail, message.data() + size - 8, 8);
  std::uint64_t hash = (head * 0x9E3779B97F4A7C15ULL) ^ (second * 0xC2B2AE3D27D4EB4FULL) ^
                       (tail * 0x165667B19E3779F9ULL) ^ size;
  hash ^= hash >> 29;
  const auto slot = static_cast<std::size_t>((hash * 0xBF58476D1CE4E5B9ULL) >> (64 - kSlotBits));
  if (recent_messages_.empty()) {
    recent_messages_.resize(std::size_t{1} << kSlotBits);
  }
  TextRef& recent = recent_messages_[slot];
  if (recent.length == size && text_.view(recent) == message) {  // short: length is exact
    return recent;
  }
  recent = text_.add(message);
  return recent;
}

void FindingList::retain_from(std::size_t first, const std::vector<bool>& keep) {
  std::size_t kept = first;
  for (std::size_t i = first; i < size_; ++i) {
    if (i - first < keep.size() && keep[i - first]) {
      if (kept != i) {
        record(kept) = record(i);
      }
      ++kept;
    }
  }
  size_ = kept;
  // Each chunk holds exactly its share of the records, so that the next `add` lands at index
  // `size_`: chunks past it go, and the last one is cut to what it still holds.
  chunks_.resize((size_ + kChunk - 1) / kChunk);
  if (!chunks_.empty()) {
    chunks_.back().set_size(size_ - (chunks_.size() - 1) * kChunk);
  }
}

void FindingList::push_back(const Finding& finding) {
  if (paths_.empty() || paths_.back() != finding.path) {
    start_file(finding.path);
  }
  Record record;
  record.file = current_file();
  record.noqa_row = finding.noqa_row.value_or(0);
  record.location = finding.location;
  record.end_location = finding.end_location;
  record.message = text_.add(finding.message);
  if (keep_source_lines_) {
    // Findings of one row share its text, as they do when a file's analysis adds them.
    auto [it, inserted] = rows_.try_emplace(finding.location.row);
    if (inserted || text_.view(it->second) != finding.source_line) {
      it->second = text_.add(finding.source_line);
    }
    record.source_line = it->second;
  }
  record.code = code_index(finding.code);
  add(record);
}

auto FindingList::operator[](std::size_t index) const -> Finding {
  const Record& record = this->record(index);
  Finding finding;
  finding.path = paths_[record.file];
  finding.code = codes_[record.code];
  finding.message = text_.view(record.message);
  finding.source_line = text_.view(record.source_line);
  finding.location = record.location;
  finding.end_location = record.end_location;
  if (record.noqa_row != 0) {
    finding.noqa_row = record.noqa_row;
  }
  return finding;
}

auto path_sort_key(std::string_view text) -> std::string {
  std::string key;
  key.reserve(text.size() + 8);
  std::size_t i = 0;
  if (!text.empty() && text.front() == '/') {
    append_component(key, kRoot);
    while (i < text.size() && text[i] == '/') {
      ++i;
    }
  }
  while (i < text.size()) {
    std::size_t j = text.find('/', i);
    if (j == std::string_view::npos) {
      j = text.size();
    }
    const std::string_view part = text.substr(i, j - i);
    if (part == ".") {
      // Only a leading "." survives: "./x.py" and "x.py" are different displayed paths.
      if (key.empty()) {
        append_component(key, kDot);
      }
    } else if (part == "..") {
      append_component(key, kDotDot);
    } else {
      append_component(key, kName, part);
    }
    i = j;
    while (i < text.size() && text[i] == '/') {
      ++i;
    }
  }
  return key;
}

auto compare_paths_by_components(const std::filesystem::path& a, const std::filesystem::path& b)
    -> int {
  // Keys compare as unsigned bytes, so a name compares as its bytes do.
  const int c = path_sort_key(a.native()).compare(path_sort_key(b.native()));
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

auto finding_order(const Finding& a, const Finding& b) -> bool {
  if (a.path.data() != b.path.data() || a.path.size() != b.path.size()) {
    if (const int c = path_sort_key(a.path).compare(path_sort_key(b.path)); c != 0) {
      return c < 0;
    }
  }
  if (a.location.row != b.location.row) {
    return a.location.row < b.location.row;
  }
  return a.location.column < b.location.column;
}

void FindingList::sort() {
  // Files whose paths have equal keys (one file named twice, or two spellings of one path)
  // share a rank, so that row, column and production order decide between their findings.
  std::vector<std::string> file_keys(paths_.size());
  for (std::size_t i = 0; i < paths_.size(); ++i) {
    file_keys[i] = path_sort_key(paths_[i]);
  }
  std::vector<std::uint32_t> by_key(paths_.size());
  std::iota(by_key.begin(), by_key.end(), 0U);
  std::sort(by_key.begin(), by_key.end(),
            [&](std::uint32_t a, std::uint32_t b) { return file_keys[a] < file_keys[b]; });
  std::vector<std::uint32_t> rank(paths_.size());
  std::uint32_t next = 0;
  for (std::size_t i = 0; i < by_key.size(); ++i) {
    if (i > 0 && file_keys[by_key[i]] != file_keys[by_key[i - 1]]) {
      ++next;
    }
    rank[by_key[i]] = next;
  }

  const auto rank_of = [&](std::size_t i) { return rank[record(i).file]; };

  // Sorts the records [from, to) in place: their keys are sorted, and then the records go
  // to their places one cycle of the permutation at a time, so no second copy of the
  // records is made; each place is marked done by pointing its key at itself.
  std::vector<SortKey> keys;
  const auto sort_range = [&](std::size_t from, std::size_t to) {
    keys.resize(to - from);
    for (std::size_t i = from; i < to; ++i) {
      const Record& held = record(i);
      keys[i - from] = {rank_of(i), held.location.row, held.location.column,
                        static_cast<std::uint32_t>(i - from)};
    }
    std::sort(keys.begin(), keys.end());
    for (std::uint32_t start = 0; start < keys.size(); ++start) {
      if (keys[start].index == start) {
        continue;
      }
      const Record held = record(from + start);
      std::uint32_t place = start;
      while (keys[place].index != start) {
        const std::uint32_t source = keys[place].index;
        record(from + place) = record(from + source);
        keys[place].index = place;
        place = source;
      }
      record(from + place) = held;
      keys[place].index = place;
    }
  };

  // Files usually arrive in path order, each with its findings together: then each file's
  // findings are sorted alone, which takes fewer comparisons and keys for one file at a time.
  std::vector<std::size_t> file_ends;
  std::uint32_t last_file = 0;
  for (std::size_t i = 0; i < size_; ++i) {
    const std::uint32_t file = record(i).file;
    if (i == 0 || file == last_file) {
      last_file = file;
      continue;
    }
    if (rank[file] < rank[last_file]) {
      sort_range(0, size_);
      return;
    }
    if (rank[file] != rank[last_file]) {
      file_ends.push_back(i);
    }
    last_file = file;
  }
  file_ends.push_back(size_);
  std::size_t from = 0;
  for (const std::size_t to : file_ends) {
    if (to - from > 1) {
      sort_range(from, to);
    }
    from = to;
  }
}

}  // namespace zorvik
