#include "setup/text_check.h"

#include <vector>

#include "pipeline/pipeline.h"
#include "pipeline/rule_table.h"
#include "setup/config.h"
#include "setup/selection.h"

namespace zorvik {

auto check_text(const CheckArguments& arguments, const std::filesystem::path& path,
                std::string_view text) -> Result<FindingList> {
  for (const auto* selectors : {&arguments.select, &arguments.ignore}) {
    if (*selectors) {
      if (auto ok = validate_selectors(**selectors); !ok) {
        return std::unexpected(ok.error());
      }
    }
  }
  LoadedConfig config;
  if (arguments.config) {
    auto loaded = load_config_file(*arguments.config);
    if (!loaded) {
      return std::unexpected(loaded.error());
    }
    if (!arguments.isolated) {
      config = std::move(*loaded);
    }
  } else if (!arguments.isolated) {
    std::filesystem::path directory = path.parent_path();
    auto found = discover_config(directory.empty() ? std::filesystem::path(".") : directory);
    if (!found) {
      return std::unexpected(found.error());
    }
    if (*found) {
      config = std::move(**found);
    }
  }
  std::vector<const Rule*> rules;
  if (auto enabled = rules_for_file(arguments, config, path, rules); !enabled) {
    return std::unexpected(enabled.error());
  }
  FindingList findings = analyse_source(path, text, rules);
  findings.sort();
  return findings;
}

}  // namespace zorvik
