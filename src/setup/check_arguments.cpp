#include "setup/check_arguments.h"

#include <iterator>
#include <utility>

namespace zorvik {
namespace {

// The one list of the formats' names, in the order the help and the usage errors give them.
constexpr std::pair<OutputFormat, const char*> kOutputFormats[] = {
    {OutputFormat::full, "full"},   {OutputFormat::concise, "concise"},
    {OutputFormat::json, "json"},   {OutputFormat::github, "github"},
    {OutputFormat::sarif, "sarif"}, {OutputFormat::gitlab, "gitlab"},
    {OutputFormat::junit, "junit"},
};
// Catches a format added to the enumeration (at its end) but not here.
static_assert(std::size(kOutputFormats) == static_cast<std::size_t>(OutputFormat::junit) + 1);

}  // namespace

auto output_format_names() -> std::vector<std::string> {
  std::vector<std::string> names;
  for (const auto& entry : kOutputFormats) {
    names.emplace_back(entry.second);
  }
  return names;
}

auto output_format_name(OutputFormat format) -> const char* {
  for (const auto& [each, name] : kOutputFormats) {
    if (each == format) {
      return name;
    }
  }
  return "full";
}

auto parse_output_format(std::string_view name) -> std::optional<OutputFormat> {
  for (const auto& [format, each] : kOutputFormats) {
    if (name == each) {
      return format;
    }
  }
  return std::nullopt;
}

}  // namespace zorvik
