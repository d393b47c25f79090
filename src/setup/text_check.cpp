#include "setup/text_check.h"

#include <string>
#include <vector>

#include "pipeline/pipeline.h"
#include "pipeline/rule_table.h"
#include "setup/config.h"
#include "setup/per_file_ignore.h"
#include "setup/policy.h"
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
  // One text is one file of a run of its own: its policy is settled as `check` settles a
  // file's, and its canonical path is asked for only when per-file ignores need it.
  PolicyCache policies(arguments);
  DirectoryPolicy* policy = &policies.empty_default();
  if (arguments.config) {
    auto loaded = load_config_file(*arguments.config);
    if (!loaded) {
      return std::unexpected(loaded.error());
    }
    if (!arguments.isolated) {
      policy = &policies.adopt(std::move(*loaded));
    }
  } else if (!arguments.isolated) {
    const std::filesystem::path directory = path.parent_path();
    auto found = policies.for_directory(directory.empty() ? std::filesystem::path(".") : directory);
    if (!found) {
      return std::unexpected(found.error());
    }
    policy = *found;
  }
  std::string canonical;
  if (policy->consults_file_path()) {
    auto resolved = resolve_unread_file(path);
    if (!resolved) {
      return std::unexpected(resolved.error());
    }
    canonical = std::move(*resolved);
  }
  std::vector<const Rule*> rules;
  if (auto ok = policy->rules_for_file(canonical, rules); !ok) {
    return std::unexpected(ok.error());
  }
  FindingList findings = analyse_source(path, text, rules);
  findings.sort();
  return findings;
}

}  // namespace zorvik
