#include "lib.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <variant>

#include "pipeline/pipeline.h"
#include "pipeline/rule_table.h"
#include "report/report.h"
#include "server/server.h"
#include "setup/config.h"
#include "setup/discovery.h"
#include "setup/per_file_ignore.h"
#include "setup/policy.h"
#include "setup/selection.h"
#include "source/source_text.h"
#include "support/file_read.h"

namespace zorvik {
namespace {

auto parent_or_dot(const std::filesystem::path& path) -> std::filesystem::path {
  std::filesystem::path parent = path.parent_path();
  return parent.empty() ? std::filesystem::path(".") : parent;
}

// The policy that governs the whole run: its configuration supplies the output-format
// fallback and, when no file was found, the answer to whether any rule is enabled.
auto settle_root_policy(const CheckArguments& arguments, PolicyCache& policies)
    -> Result<DirectoryPolicy*> {
  std::optional<LoadedConfig> loaded;
  if (arguments.config) {
    auto config = load_config_file(*arguments.config);
    if (!config) {
      return std::unexpected(config.error());
    }
    loaded = std::move(*config);
  }
  if (arguments.isolated) {
    return &policies.empty_default();
  }
  if (loaded) {
    return &policies.adopt(std::move(*loaded));
  }
  const std::filesystem::path& first = arguments.paths.front();
  // The name standard input is checked under is a file's name, whatever is there on disk.
  std::error_code ec;
  const bool is_directory = !arguments.stdin_filename && std::filesystem::is_directory(first, ec);
  return policies.for_directory(is_directory ? first : parent_or_dot(first));
}

// The most read from standard input. Editors and hooks pipe one source file, far smaller;
// the bound keeps `yes | zorvik check --stdin-filename x.py` from taking gigabytes of memory
// before it is refused, as configuration and ignore files are bounded.
constexpr std::size_t kMaxStandardInput = std::size_t{16} << 20;

// Standard input read to its end. What goes wrong with reading it is said of standard input;
// what is wrong with the text it holds is said of the file it stands for.
auto read_standard_input(const std::filesystem::path& shown_as) -> Result<std::string> {
  const auto failure = [&](const std::string& why) {
    return fail("Failed to read " + shown_as.string() + ": " + why);
  };
  const auto input_failure = [&](const std::string& why) {
    return fail("Failed to read standard input (checked as " + shown_as.string() + "): " + why);
  };
  auto read = read_stream_bytes(STDIN_FILENO, {.max_size = kMaxStandardInput});
  if (!read) {
    if (read.error().kind == FileReadFailure::too_large) {
      return input_failure("Input too large (the limit is " + std::to_string(kMaxStandardInput) +
                           " bytes)");
    }
    return input_failure(std::strerror(read.error().error));
  }
  std::string text = std::move(read->buffer);
  text.resize(read->length);
  if (const auto bad = find_invalid_utf8(text)) {
    return failure("invalid UTF-8 at byte offset " + std::to_string(*bad));
  }
  return text;
}

}  // namespace

auto run(const Arguments& arguments) -> Result<int> {
  if (const auto* check = std::get_if<CheckArguments>(&arguments.command)) {
    return run_check(*check);
  }
  if (std::holds_alternative<ServerArguments>(arguments.command)) {
    return server::run_server(STDIN_FILENO, STDOUT_FILENO);
  }
  if (auto ok = explain_rules(std::get<RuleArguments>(arguments.command)); !ok) {
    return std::unexpected(ok.error());
  }
  return 0;
}

auto run_check(const CheckArguments& arguments) -> Result<int> {
  if (arguments.paths.empty()) {
    // The command line never passes an empty list; another caller that does means what the
    // command line's default means, and everything below may read the first path.
    CheckArguments defaulted = arguments;
    defaulted.paths = {arguments.stdin_filename.value_or(".")};
    return run_check(defaulted);
  }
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

  // Standard input is checked under a name that need not exist: its canonical path is
  // worked out only if per-file ignores ask for it.
  Result<std::vector<FoundFile>> files =
      arguments.stdin_filename ? std::vector<FoundFile>{{*arguments.stdin_filename, {}}}
                               : discover_files(arguments.paths);
  if (!files) {
    return std::unexpected(files.error());
  }

  PolicyCache policies(arguments);
  auto root = settle_root_policy(arguments, policies);
  if (!root) {
    return std::unexpected(root.error());
  }
  const OutputFormat format = arguments.output_format.value_or(
      (*root)->config().raw.output_format.value_or(OutputFormat::full));
  if (arguments.show_files) {
    std::vector<std::filesystem::path> paths;
    paths.reserve(files->size());
    for (const FoundFile& file : *files) {
      paths.push_back(file.path);
    }
    if (auto printed = print_file_list(paths, format); !printed) {
      return std::unexpected(printed.error());
    }
    return 0;
  }

  bool any_rule_enabled = false;
  // Every file's findings go to one list, held compactly until all files are analysed:
  // nothing is printed before then. Only the `full` format shows source lines.
  FindingList findings;
  findings.keep_source_lines(!arguments.statistics && format == OutputFormat::full);
  std::vector<const Rule*> enabled;

  for (FoundFile& file : *files) {
    DirectoryPolicy* policy = *root;
    if (!arguments.isolated && !arguments.config) {
      auto found = policies.for_directory(parent_or_dot(file.path));
      if (!found) {
        return std::unexpected(found.error());
      }
      policy = *found;
    }
    any_rule_enabled = any_rule_enabled || policy->enabled() != 0;
    if (arguments.stdin_filename && policy->consults_file_path()) {
      auto resolved = resolve_unread_file(file.path);
      if (!resolved) {
        return std::unexpected(resolved.error());
      }
      file.canonical = std::move(*resolved);
    }
    if (auto ok = policy->rules_for_file(file.canonical, enabled); !ok) {
      return std::unexpected(ok.error());
    }

    if (arguments.stdin_filename) {
      auto text = read_standard_input(file.path);
      if (!text) {
        return std::unexpected(text.error());
      }
      analyse_source(file.path, *text, enabled, findings);
    } else if (auto analysed = analyse_file(file.path, enabled, findings); !analysed) {
      return std::unexpected(analysed.error());
    }
  }

  if (files->empty()) {
    any_rule_enabled = (*root)->enabled() != 0;
  }
  if (!any_rule_enabled) {
    std::fputs("warning: No rules are enabled; no policy analysis was performed\n", stderr);
  }

  findings.sort();

  auto closed =
      arguments.statistics ? print_statistics(findings, format) : print_findings(findings, format);
  if (!closed) {
    return std::unexpected(closed.error());
  }
  if (*closed || arguments.exit_zero) {
    return 0;
  }
  return findings.empty() ? 0 : 1;
}

}  // namespace zorvik
