#include "lib.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <utility>
#include <variant>

#include "pipeline/pipeline.h"
#include "pipeline/rule_table.h"
#include "report/baseline.h"
#include "report/report.h"
#include "server/server.h"
#include "setup/config.h"
#include "setup/discovery.h"
#include "setup/per_file_ignore.h"
#include "setup/policy.h"
#include "setup/selection.h"
#include "source/source_text.h"
#include "support/file_read.h"
#include "support/ignore_files.h"
#include "support/output_file.h"

namespace zorvik {
namespace {

auto parent_or_dot(const std::filesystem::path& path) -> std::filesystem::path {
  std::filesystem::path parent = path.parent_path();
  return parent.empty() ? std::filesystem::path(".") : parent;
}

// The policy that governs the whole run: its configuration supplies the output-format
// fallback and, when no file was found, the answer to whether any rule is enabled.
// `explicit_policy` is the --config file's policy when discovery already loaded it.
auto settle_root_policy(const CheckArguments& arguments, PolicyCache& policies,
                        DirectoryPolicy* explicit_policy) -> Result<DirectoryPolicy*> {
  std::optional<LoadedConfig> loaded;
  if (arguments.config && explicit_policy == nullptr) {
    auto config = load_config_file(*arguments.config);
    if (!config) {
      return std::unexpected(config.error());
    }
    loaded = std::move(*config);
  }
  if (arguments.isolated) {
    return &policies.empty_default();
  }
  if (explicit_policy != nullptr) {
    return explicit_policy;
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

// The baselines of a run: the one a file's findings are matched against is the command
// line's, else its configuration's "baseline" (relative to the configuration's directory);
// each file is read once, when the first file that uses it comes up.
class Baselines {
 public:
  explicit Baselines(std::filesystem::path cwd) : cwd_(std::move(cwd)) {}

  auto for_file(const CheckArguments& arguments, const LoadedConfig& config) -> Result<Baseline*> {
    std::filesystem::path file;
    if (arguments.baseline) {
      file = *arguments.baseline;
    } else if (config.raw.baseline) {
      file = config.directory / *config.raw.baseline;
    } else {
      return nullptr;
    }
    auto it = loaded_.find(file);
    if (it == loaded_.end()) {
      auto baseline = Baseline::load(file, cwd_);
      if (!baseline) {
        return std::unexpected(baseline.error());
      }
      it = loaded_.emplace(file, std::move(*baseline)).first;
      order_.push_back(&it->second);
    }
    return &it->second;
  }

  // One line per baseline used, in the order they were first used.
  void report() const {
    for (const Baseline* baseline : order_) {
      const std::size_t absorbed = baseline->absorbed();
      const std::size_t stale = baseline->stale_entries();
      const std::string line = "Baseline " + baseline->file().string() + ": " +
                               std::to_string(absorbed) + " finding" + (absorbed == 1 ? "" : "s") +
                               " absorbed, " + std::to_string(stale) +
                               (stale == 1 ? " entry" : " entries") + " no longer " +
                               (stale == 1 ? "occurs" : "occur") + "\n";
      std::fputs(line.c_str(), stderr);
    }
  }

 private:
  std::filesystem::path cwd_;
  std::map<std::filesystem::path, Baseline> loaded_;
  std::vector<Baseline*> order_;
};

auto current_directory() -> Result<std::filesystem::path> {
  std::error_code ec;
  std::filesystem::path cwd = std::filesystem::current_path(ec);
  if (ec) {
    return fail("Failed to read current directory: " + ec.message());
  }
  return cwd;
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

  // Exclusions belong to a directory's configuration, so discovery asks the policies first.
  PolicyCache policies(arguments);
  DirectoryPolicy* explicit_policy = nullptr;
  const auto policy_of_directory =
      [&](const std::filesystem::path& directory) -> Result<DirectoryPolicy*> {
    if (arguments.config) {
      if (explicit_policy == nullptr) {
        auto config = load_config_file(*arguments.config);
        if (!config) {
          return std::unexpected(config.error());
        }
        explicit_policy = &policies.adopt(std::move(*config));
      }
      return explicit_policy;
    }
    return policies.for_directory(directory);
  };
  Exclusions exclusions;
  exclusions.force = arguments.force_exclude;
  IgnoreList command_line_patterns;
  if (!arguments.extend_exclude.empty()) {
    for (const std::string& pattern : arguments.extend_exclude) {
      if (auto why = exclude_pattern_fault(pattern)) {
        return fail("Failed to parse --extend-exclude: invalid pattern `" + pattern + "`: " + *why);
      }
    }
    command_line_patterns = compile_exclude_patterns(arguments.extend_exclude);
    exclusions.command_line = {".", &command_line_patterns};
  }
  if (!arguments.isolated) {
    exclusions.for_directory =
        [&](const std::filesystem::path& directory) -> Result<ExcludeSource> {
      auto policy = policy_of_directory(directory);
      if (!policy) {
        return std::unexpected(policy.error());
      }
      const LoadedConfig& config = (*policy)->config();
      return ExcludeSource{config.directory, &config.exclude};
    };
  }

  // Standard input is checked under a name that need not exist: its canonical path is
  // worked out only if per-file ignores ask for it.
  Result<std::vector<FoundFile>> files =
      arguments.stdin_filename ? std::vector<FoundFile>{{*arguments.stdin_filename, {}}}
                               : discover_files(arguments.paths, exclusions);
  if (!files) {
    return std::unexpected(files.error());
  }
  if (arguments.stdin_filename && arguments.force_exclude) {
    // An editor or a hook hands over whatever buffer it has: one that the exclusions leave
    // out is not checked, and says nothing.
    auto excluded = is_excluded_path(*arguments.stdin_filename, exclusions);
    if (!excluded) {
      return std::unexpected(excluded.error());
    }
    if (*excluded) {
      return 0;
    }
  }

  auto root = settle_root_policy(arguments, policies, explicit_policy);
  if (!root) {
    return std::unexpected(root.error());
  }
  const OutputFormat format = arguments.output_format.value_or(
      (*root)->config().raw.output_format.value_or(OutputFormat::full));
  std::vector<std::filesystem::path> paths;
  paths.reserve(files->size());
  for (const FoundFile& file : *files) {
    paths.push_back(file.path);
  }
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
  target.facts.checked_files = paths;
  if (arguments.show_files) {
    if (auto printed = deliver(print_file_list(paths, format, target), output_file); !printed) {
      return std::unexpected(printed.error());
    }
    return 0;
  }

  bool any_rule_enabled = false;
  // Every file's findings go to one list, held compactly until all files are analysed:
  // nothing is printed before then. Only the `full` format shows source lines.
  FindingList findings;
  findings.keep_source_lines(!arguments.statistics && format_uses_source_lines(format));
  std::vector<const Rule*> enabled;

  // Baseline paths are relative to the baseline's directory, made absolute from here.
  std::filesystem::path cwd;
  std::optional<BaselineWriter> writer;
  std::optional<Baselines> baselines;
  if (arguments.write_baseline || arguments.baseline || !arguments.isolated) {
    auto current = current_directory();
    if (!current) {
      return std::unexpected(current.error());
    }
    cwd = std::move(*current);
    if (arguments.write_baseline) {
      writer.emplace(*arguments.write_baseline, cwd);
    } else {
      baselines.emplace(cwd);
    }
  }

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
    add_enabled_rules(target.facts.enabled_rules, enabled);

    // A baseline, to match this file's findings against or to write them to, needs each
    // finding's lines while the file's text is at hand.
    const LoadedConfig& config = policy->config();
    Baseline* baseline = nullptr;
    if (baselines && (arguments.baseline || (config.raw.baseline && !arguments.isolated))) {
      auto found = baselines->for_file(arguments, config);
      if (!found) {
        return std::unexpected(found.error());
      }
      baseline = *found;
    }
    FileFindingsHook hook;
    if (writer) {
      hook = [&](const LineIndex* lines, FindingList& out, std::size_t first) {
        if (lines == nullptr) {
          return;
        }
        const auto fingerprints = fingerprints_of(*lines, out, first);
        const std::string path = baseline_path_of(file.path.native(), writer->directory(), cwd);
        for (std::size_t i = first; i < out.size(); ++i) {
          writer->add({path,
                       std::string(std::as_const(out).code(std::as_const(out).record(i).code)),
                       fingerprints[i - first]});
        }
      };
    } else if (baseline != nullptr) {
      hook = [&](const LineIndex* lines, FindingList& out, std::size_t first) {
        const std::string path = baseline_path_of(file.path.native(), baseline->directory(), cwd);
        baseline->mark_checked(path);
        if (lines == nullptr || first == out.size()) {
          return;
        }
        const auto fingerprints = fingerprints_of(*lines, out, first);
        std::vector<bool> keep(out.size() - first);
        for (std::size_t i = first; i < out.size(); ++i) {
          keep[i - first] = !baseline->absorb(
              {path, std::string(std::as_const(out).code(std::as_const(out).record(i).code)),
               fingerprints[i - first]});
        }
        out.retain_from(first, keep);
      };
    }
    const FileFindingsHook* after = hook ? &hook : nullptr;

    if (arguments.stdin_filename) {
      auto text = read_standard_input(file.path);
      if (!text) {
        return std::unexpected(text.error());
      }
      analyse_source(file.path, *text, enabled, findings, after);
    } else if (auto analysed = analyse_file(file.path, enabled, findings, after); !analysed) {
      return std::unexpected(analysed.error());
    }
  }

  if (files->empty()) {
    any_rule_enabled = (*root)->enabled() != 0;
  }
  if (!any_rule_enabled) {
    std::fputs("warning: No rules are enabled; no policy analysis was performed\n", stderr);
  }

  if (writer) {
    // The run's findings go to the file instead of standard output.
    if (auto written = writer->write(); !written) {
      return std::unexpected(written.error());
    }
    const std::string line = "Wrote " + std::to_string(writer->findings()) + " finding" +
                             (writer->findings() == 1 ? "" : "s") + " to " +
                             arguments.write_baseline->string() + "\n";
    std::fputs(line.c_str(), stderr);
    return 0;
  }
  if (baselines) {
    baselines->report();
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
