#include "lib.h"

#include <poll.h>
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
#include "setup/config.h"
#include "setup/discovery.h"
#include "setup/selection.h"
#include "source/source_text.h"
#include "support/ignore_files.h"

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
auto settle_root_config(const CheckArguments& arguments, std::optional<LoadedConfig> loaded)
    -> Result<LoadedConfig> {
  if (arguments.config && !loaded) {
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

// Standard input read to its end, held to the same terms as a file's text; failures name
// the file it stands for.
auto read_standard_input(const std::filesystem::path& shown_as) -> Result<std::string> {
  const auto failure = [&](const std::string& why) {
    return fail("Failed to read " + shown_as.string() + ": " + why);
  };
  std::string text;
  std::size_t length = 0;
  while (true) {
    if (length == text.size()) {
      if (length > max_source_length) {
        return failure("standard input is longer than " + std::to_string(max_source_length) +
                       " bytes");
      }
      text.resize(std::min<std::size_t>(std::max<std::size_t>(2 * length, std::size_t{1} << 16),
                                        std::size_t{max_source_length} + 1));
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
        return failure(std::strerror(errno));
      }
      continue;
    }
    return failure(std::strerror(errno));
  }
  text.resize(length);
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

  auto for_file(const CheckArguments& arguments, const LoadedConfig& config)
      -> Result<Baseline*> {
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
                               std::to_string(absorbed) + " finding" +
                               (absorbed == 1 ? "" : "s") + " absorbed, " +
                               std::to_string(stale) + (stale == 1 ? " entry" : " entries") +
                               " no longer " + (stale == 1 ? "occurs" : "occur") + "\n";
      std::fputs(line.c_str(), stderr);
    }
  }

  [[nodiscard]] auto cwd() const -> const std::filesystem::path& { return cwd_; }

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

  // Keyed by the directory exactly as derived from the displayed path, so two spellings of
  // one directory are two entries with equal content. Discovery fills it first: exclusions
  // are a directory's configuration's.
  std::map<std::filesystem::path, LoadedConfig> cache;
  std::optional<LoadedConfig> explicit_config;
  const auto config_of_directory =
      [&](const std::filesystem::path& directory) -> Result<const LoadedConfig*> {
    if (arguments.config) {
      if (!explicit_config) {
        auto config = load_config_file(*arguments.config);
        if (!config) {
          return std::unexpected(config.error());
        }
        explicit_config = std::move(*config);
      }
      return &*explicit_config;
    }
    auto it = cache.find(directory);
    if (it == cache.end()) {
      auto found = discover_or_default(directory);
      if (!found) {
        return std::unexpected(found.error());
      }
      it = cache.emplace(directory, std::move(*found)).first;
    }
    return &it->second;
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
      auto config = config_of_directory(directory);
      if (!config) {
        return std::unexpected(config.error());
      }
      return ExcludeSource{(*config)->directory, &(*config)->exclude};
    };
  }

  Result<std::vector<std::filesystem::path>> files =
      arguments.stdin_filename ? std::vector<std::filesystem::path>{*arguments.stdin_filename}
                               : expand_paths(arguments.paths, exclusions);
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

  auto root = settle_root_config(arguments, explicit_config);
  if (!root) {
    return std::unexpected(root.error());
  }
  const OutputFormat format =
      arguments.output_format.value_or(root->raw.output_format.value_or(OutputFormat::full));
  if (arguments.show_files) {
    if (auto printed = print_file_list(*files, format); !printed) {
      return std::unexpected(printed.error());
    }
    return 0;
  }

  const LoadedConfig isolated_config;
  bool any_rule_enabled = false;
  // Every file's findings go to one list, held compactly until all files are analysed:
  // nothing is printed before then. Only the `full` format shows source lines.
  FindingList findings;
  findings.keep_source_lines(!arguments.statistics && format == OutputFormat::full);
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

  for (const std::filesystem::path& file : *files) {
    const LoadedConfig* config = &isolated_config;
    if (arguments.isolated) {
      config = &isolated_config;
    } else if (arguments.config) {
      config = &*root;
    } else {
      auto found = config_of_directory(parent_or_dot(file));
      if (!found) {
        return std::unexpected(found.error());
      }
      config = *found;
    }

    auto any_enabled = rules_for_file(arguments, *config, file, enabled);
    if (!any_enabled) {
      return std::unexpected(any_enabled.error());
    }
    any_rule_enabled = any_rule_enabled || *any_enabled;

    // A baseline, to match this file's findings against or to write them to, needs each
    // finding's lines while the file's text is at hand.
    Baseline* baseline = nullptr;
    if (baselines && (arguments.baseline || (config->raw.baseline && !arguments.isolated))) {
      auto found = baselines->for_file(arguments, *config);
      if (!found) {
        return std::unexpected(found.error());
      }
      baseline = *found;
    }
    FileFindingsHook hook;
    if (writer) {
      hook = [&](std::string_view text, FindingList& out, std::size_t first) {
        const auto fingerprints = fingerprints_of(text, out, first);
        const std::string path = baseline_path_of(file.native(), writer->directory(), cwd);
        for (std::size_t i = first; i < out.size(); ++i) {
          writer->add({path, std::string(std::as_const(out).code(std::as_const(out).record(i).code)), fingerprints[i - first]});
        }
      };
    } else if (baseline != nullptr) {
      hook = [&](std::string_view text, FindingList& out, std::size_t first) {
        const std::string path = baseline_path_of(file.native(), baseline->directory(), cwd);
        baseline->mark_checked(path);
        if (first == out.size()) {
          return;
        }
        const auto fingerprints = fingerprints_of(text, out, first);
        std::vector<bool> keep(out.size() - first);
        for (std::size_t i = first; i < out.size(); ++i) {
          keep[i - first] = !baseline->absorb(
              {path, std::string(std::as_const(out).code(std::as_const(out).record(i).code)), fingerprints[i - first]});
        }
        out.retain_from(first, keep);
      };
    }
    const FileFindingsHook* after = hook ? &hook : nullptr;

    if (arguments.stdin_filename) {
      auto text = read_standard_input(file);
      if (!text) {
        return std::unexpected(text.error());
      }
      analyse_source(file, *text, enabled, findings, after);
    } else if (auto analysed = analyse_file(file, enabled, findings, after); !analysed) {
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
