// The little of git's configuration a walk needs: where the user's global excludes file and
// a repository's exclude file live.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zorvik {

/// The `core.excludesFile` setting of git configuration text, if the text sets it (the last
/// setting wins); a leading "~/" is left for the caller to expand.
auto find_core_excludes_file(std::string_view config_text) -> std::optional<std::string>;

/// Where the user's global git excludes file lives, read from the environment and the user's
/// git configuration: `core.excludesFile`, else $XDG_CONFIG_HOME/git/ignore, else
/// ~/.config/git/ignore. Empty when none can be named.
auto global_excludes_path() -> std::filesystem::path;

/// The exclude file of the repository whose working tree holds `git_entry` (its ".git",
/// either the repository directory or a "gitdir:" file of a linked worktree). Empty when it
/// cannot be located.
auto repository_exclude_path(const std::filesystem::path& git_entry, bool git_entry_is_directory)
    -> std::filesystem::path;

}  // namespace zorvik
