#include "lib.h"

#include <poll.h>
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
#include "setup/config.h"
#include "setup/discovery.h"
#include "setup/selection.h"
#include "source/source_text.h"
#include "support/output_file.h"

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
  // The name standard input is checked under is a file's name, whatever is there on disk.
  std::error_code ec;
  const bool is_directory = !arguments.stdin_filename && std::filesystem::is_directory(first, ec);
  return discover_or_default(is_directory ? first : parent_or_dot(first));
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
  std::string text;
  std::size_t length = 0;
  while (true) {
    if (length == text.size()) {
      if (length > kMaxStandardInput) {
        return input_failure("Input too large (the limit is " + std::to_string(kMaxStandardInput) +
                             " bytes)");
      }
      text.resize(std::min<std::size_t>(std::max<std::size_t>(2 * length, std::size_t{1} << 16),
                                        kMaxStandardInput + 1));
    }
    const ssize_t got = ::read(STDIN_FILENO, text.data() + length, text.size() - length);
    if (got > 0) {
      length += static_cast<std::size_t>(got);
      continue;
    }
    if (got == 0) {
      break;
    }
    if (errno == EINTR) {
      continue;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      // Whoever set up the pipe may have left it non-blocking: wait for the writer.
      pollfd ready{.fd = STDIN_FILENO, .events = POLLIN, .revents = 0};
      if (::poll(&ready, 1, -1) < 0 && errno != EINTR) {
        return input_failure(std::strerror(errno));
      }
      continue;
    }
    return input_failure(std::strerror(errno));
  }
  text.resize(length);
  if (const auto bad = find_invalid_utf8(text)) {
    return failure("invalid UTF-8 at byte offset " + std::to_string(*bad));
  }
  return text;
}

// The end of printing: a closed reader or a failure as `print_findings` reports them, and for
// an output file its completion, which alone makes the report appear at its path.
auto deliver(Result<bool> printed, std::optional<OutputFile>& file) -> Result<bool> {
  if (!file) {
    return printed;
  }
  if (!printed) {
    return std::unexpected(file->write_failure(printed.error()));
  }
  if (auto committed = file->commit(); !committed) {
    return std::unexpected(committed.error());
  }
  return printed;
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

  Result<std::vector<std::filesystem::path>> files =
      arguments.stdin_filename ? std::vector<std::filesystem::path>{*arguments.stdin_filename}
                               : expand_paths(arguments.paths);
  if (!files) {
    return std::unexpected(files.error());
  }

  auto root = settle_root_config(arguments);
  if (!root) {
    return std::unexpected(root.error());
  }
  const OutputFormat format =
      arguments.output_format.value_or(root->raw.output_format.value_or(OutputFormat::full));
  std::optional<OutputFile> output_file;
  if (arguments.output_file) {
    auto created = OutputFile::create(*arguments.output_file);
    if (!created) {
      return std::unexpected(created.error());
    }
    output_file.emplace(std::move(*created));
  }
  ReportTarget target;
  target.fd = output_file ? output_file->fd() : STDOUT_FILENO;
  // A report file is an artifact for programs: only --color always colours it, not FORCE_COLOR.
  target.style = report_style(target.fd, output_file && arguments.color == ColorMode::automatic
                                             ? ColorMode::never
                                             : arguments.color);
  target.facts.checked_files = *files;
  if (arguments.show_files) {
    if (auto printed = deliver(print_file_list(*files, format, target), output_file); !printed) {
      return std::unexpected(printed.error());
    }
    return 0;
  }

  // Keyed by the directory exactly as derived from the displayed path, so two spellings of
  // one directory are two entries with equal content.
  std::map<std::filesystem::path, LoadedConfig> cache;
  const LoadedConfig isolated_config;
  bool any_rule_enabled = false;
  // Every file's findings go to one list, held compactly until all files are analysed:
  // nothing is printed before then. Only the `full` format shows source lines.
  FindingList findings;
  findings.keep_source_lines(!arguments.statistics && format_uses_source_lines(format));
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

    auto any_enabled = rules_for_file(arguments, *config, file, enabled);
    if (!any_enabled) {
      return std::unexpected(any_enabled.error());
    }
    any_rule_enabled = any_rule_enabled || *any_enabled;
    add_enabled_rules(target.facts.enabled_rules, enabled);

    if (arguments.stdin_filename) {
      auto text = read_standard_input(file);
      if (!text) {
        return std::unexpected(text.error());
      }
      analyse_source(file, *text, enabled, findings);
    } else if (auto analysed = analyse_file(file, enabled, findings); !analysed) {
      return std::unexpected(analysed.error());
    }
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

  findings.sort();

  auto closed = deliver(arguments.statistics ? print_statistics(findings, format, target)
                                             : print_findings(findings, format, target),
                        output_file);
  if (!closed) {
    return std::unexpected(closed.error());
  }
  if (*closed || arguments.exit_zero) {
    return 0;
  }
  return findings.empty() ? 0 : 1;
}

}  // namespace zorvik
