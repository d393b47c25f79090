#include "finding.h"

#include <ostream>
#include <string_view>
#include <vector>

namespace zorvik {
namespace {

enum class ComponentClass : int { Root = 0, Dot = 1, DotDot = 2, Name = 3 };

struct Component {
  ComponentClass cls;
  std::string_view text;
};

auto split_components(std::string_view text) -> std::vector<Component> {
  std::vector<Component> out;
  std::size_t i = 0;
  if (!text.empty() && text.front() == '/') {
    out.push_back({ComponentClass::Root, "/"});
    while (i < text.size() && text[i] == '/') {
      ++i;
    }
  }
  while (i < text.size()) {
    std::size_t j = text.find('/', i);
    if (j == std::string_view::npos) {
      j = text.size();
    }
    std::string_view part = text.substr(i, j - i);
    if (part == ".") {
      // Only a leading "." survives: "./x.py" and "x.py" are different displayed paths.
      if (out.empty()) {
        out.push_back({ComponentClass::Dot, part});
      }
    } else if (part == "..") {
      out.push_back({ComponentClass::DotDot, part});
    } else {
      out.push_back({ComponentClass::Name, part});
    }
    i = j;
    while (i < text.size() && text[i] == '/') {
      ++i;
    }
  }
  return out;
}

}  // namespace

auto operator<<(std::ostream& out, const SharedText& text) -> std::ostream& {
  return out << text.view();
}

auto compare_paths_by_components(const std::filesystem::path& a, const std::filesystem::path& b)
    -> int {
  const auto ca = split_components(a.native());
  const auto cb = split_components(b.native());
  const std::size_t n = std::min(ca.size(), cb.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (ca[i].cls != cb[i].cls) {
      return static_cast<int>(ca[i].cls) < static_cast<int>(cb[i].cls) ? -1 : 1;
    }
    if (const int c = ca[i].text.compare(cb[i].text); c != 0) {
      return c < 0 ? -1 : 1;
    }
  }
  if (ca.size() == cb.size()) {
    return 0;
  }
  return ca.size() < cb.size() ? -1 : 1;
}

auto finding_order(const Finding& a, const Finding& b) -> bool {
  if (const int c = compare_paths_by_components(a.path, b.path); c != 0) {
    return c < 0;
  }
  if (a.location.row != b.location.row) {
    return a.location.row < b.location.row;
  }
  return a.location.column < b.location.column;
}

}  // namespace zorvik
