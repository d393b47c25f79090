#include "lib.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <variant>

#include "config.h"
#include "discovery.h"
#include "pipeline.h"
#include "report.h"
#include "rule_table.h"
#include "selection.h"

namespace zorvik {
namespace {

auto parent_or_dot(const std::filesystem::path& path) -> std::filesystem::path {
  std::filesystem::path parent = path.parent_path();
  return parent.empty() ? std::filesystem::path(".") : parent;
}

auto discover_or_default(const std::filesystem::path& directory) -> Result<LoadedConfig> {
  auto found = discover_config(directory);
  if (!found) {
    return std::unexpected(found.error());
  }
  return found->has_value() ? std::move(**found) : LoadedConfig{};
}

// The configuration that governs the whole run: it supplies the output-format fallback and,
// when no file was found, the answer to whether any rule is enabled.
auto settle_root_config(const CheckArguments& arguments) -> Result<LoadedConfig> {
  std::optional<LoadedConfig> loaded;
  if (arguments.config) {
    auto config = load_config_file(*arguments.config);
    if (!config) {
      return std::unexpected(config.error());
    }
    loaded = std::move(*config);
  }
  if (arguments.isolated) {
    return LoadedConfig{};
  }
  if (loaded) {
    return std::move(*loaded);
  }
  const std::filesystem::path& first = arguments.paths.front();
  std::error_code ec;
  const std::filesystem::path directory =
      std::filesystem::is_directory(first, ec) ? first : parent_or_dot(first);
  return discover_or_default(directory);
}

}  // namespace

auto run(const Arguments& arguments) -> Result<int> {
  if (const auto* check = std::get_if<CheckArguments>(&arguments.command)) {
    return run_check(*check);
  }
  if (auto ok = explain_rules(std::get<RuleArguments>(arguments.command)); !ok) {
    return std::unexpected(ok.error());
  }
  return 0;
}

auto run_check(const CheckArguments& arguments) -> Result<int> {
  if (arguments.select) {
    if (auto ok = validate_selectors(*arguments.select); !ok) {
      return std::unexpected(ok.error());
    }
  }
  if (arguments.ignore) {
    if (auto ok = validate_selectors(*arguments.ignore); !ok) {
      return std::unexpected(ok.error());
    }
  }

  auto files = expand_paths(arguments.paths);
  if (!files) {
    return std::unexpected(files.error());
  }

  auto root = settle_root_config(arguments);
  if (!root) {
    return std::unexpected(root.error());
  }
  const OutputFormat format = arguments.output_format.value_or(
      root->raw.output_format.value_or(OutputFormat::full));

  // Keyed by the directory exactly as derived from the displayed path, so two spellings of
  // one directory are two entries with equal content.
  std::map<std::filesystem::path, LoadedConfig> cache;
  const LoadedConfig isolated_config;
  bool any_rule_enabled = false;
  std::vector<Finding> findings;
  std::vector<const Rule*> enabled;

  for (const std::filesystem::path& file : *files) {
    const LoadedConfig* config = &isolated_config;
    if (arguments.isolated) {
      config = &isolated_config;
    } else if (arguments.config) {
      config = &*root;
    } else {
      const std::filesystem::path directory = parent_or_dot(file);
      auto it = cache.find(directory);
      if (it == cache.end()) {
        auto found = discover_or_default(directory);
        if (!found) {
          return std::unexpected(found.error());
        }
        it = cache.emplace(directory, std::move(*found)).first;
      }
      config = &it->second;
    }

    enabled.clear();
    for (const Rule& rule : rule_table()) {
      auto on = is_rule_enabled(arguments, *config, rule.code);
      if (!on) {
        return std::unexpected(on.error());
      }
      if (!*on) {
        continue;
      }
      any_rule_enabled = true;
      if (!config->per_file_ignores.empty()) {
        auto exempt = is_exempt(file, *config, rule.code);
        if (!exempt) {
          return std::unexpected(exempt.error());
        }
        if (*exempt) {
          continue;
        }
      }
      enabled.push_back(&rule);
    }

    auto file_findings = analyse_file(file, enabled);
    if (!file_findings) {
      return std::unexpected(file_findings.error());
    }
    std::move(file_findings->begin(), file_findings->end(), std::back_inserter(findings));
  }

  if (files->empty()) {
    for (const Rule& rule : rule_table()) {
      auto on = is_rule_enabled(arguments, *root, rule.code);
      if (!on) {
        return std::unexpected(on.error());
      }
      any_rule_enabled = any_rule_enabled || *on;
    }
  }
  if (!any_rule_enabled) {
    std::fputs("warning: No rules are enabled; no policy analysis was performed\n", stderr);
  }

  std::stable_sort(findings.begin(), findings.end(), finding_order);

  auto closed = print_findings(findings, format);
  if (!closed) {
    return std::unexpected(closed.error());
  }
  if (*closed) {
    return 0;
  }
  return findings.empty() ? 0 : 1;
}

}  // namespace zorvik
