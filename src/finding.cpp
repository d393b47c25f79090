#include "finding.h"

#include <algorithm>
#include <numeric>
#include <ostream>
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

// A run of consecutive findings with one path: a file's findings arrive together.
struct PathRun {
  std::string key;
  std::uint32_t rank = 0;
};

}  // namespace

auto SharedPath::get() const -> const std::filesystem::path& {
  static const std::filesystem::path empty;
  return path_ ? *path_ : empty;
}

auto operator<<(std::ostream& out, const SharedPath& path) -> std::ostream& {
  return out << path.get();
}

auto operator<<(std::ostream& out, const SharedText& text) -> std::ostream& {
  return out << text.view();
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
  if (!a.path.same_object(b.path)) {
    if (const int c = compare_paths_by_components(a.path, b.path); c != 0) {
      return c < 0;
    }
  }
  if (a.location.row != b.location.row) {
    return a.location.row < b.location.row;
  }
  return a.location.column < b.location.column;
}

void sort_findings(std::vector<Finding>& findings) {
  std::vector<PathRun> runs;
  std::vector<SortKey> keys(findings.size());
  for (std::size_t i = 0; i < findings.size(); ++i) {
    const SharedPath& path = findings[i].path;
    if (i == 0 || (!path.same_object(findings[i - 1].path) &&
                   path.native() != findings[i - 1].path.native())) {
      runs.push_back({path_sort_key(path.native())});
    }
    keys[i] = {static_cast<std::uint32_t>(runs.size() - 1), findings[i].location.row,
               findings[i].location.column, static_cast<std::uint32_t>(i)};
  }

  // Runs whose paths have equal keys (one file named twice, or two spellings of one path)
  // share a rank, so that row, column and production order decide between their findings.
  std::vector<std::uint32_t> by_key(runs.size());
  std::iota(by_key.begin(), by_key.end(), 0U);
  std::sort(by_key.begin(), by_key.end(),
            [&](std::uint32_t a, std::uint32_t b) { return runs[a].key < runs[b].key; });
  std::uint32_t rank = 0;
  for (std::size_t i = 0; i < by_key.size(); ++i) {
    if (i > 0 && runs[by_key[i]].key != runs[by_key[i - 1]].key) {
      ++rank;
    }
    runs[by_key[i]].rank = rank;
  }
  for (SortKey& key : keys) {
    key.path_rank = runs[key.path_rank].rank;
  }

  std::sort(keys.begin(), keys.end());
  // The findings go to their places in place, one cycle of the permutation at a time, so no
  // second list of all findings is ever made: each place is marked done by pointing its key
  // at itself.
  for (std::uint32_t start = 0; start < keys.size(); ++start) {
    if (keys[start].index == start) {
      continue;
    }
    Finding held = std::move(findings[start]);
    std::uint32_t place = start;
    while (keys[place].index != start) {
      const std::uint32_t from = keys[place].index;
      findings[place] = std::move(findings[from]);
      keys[place].index = place;
      place = from;
    }
    findings[place] = std::move(held);
    keys[place].index = place;
  }
}

}  // namespace zorvik
