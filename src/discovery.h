// File discovery: the paths of the command line become the ordered, duplicate-free list of
// files to check, each known by its displayed path.
#pragma once

#include <filesystem>
#include <vector>

#include "run_error.h"

namespace zorvik {

/// Expands the command line's paths: files are taken as named, directories are walked.
/// The result is ordered by canonical path, component-wise.
auto expand_paths(const std::vector<std::filesystem::path>& paths)
    -> Result<std::vector<std::filesystem::path>>;

}  // namespace zorvik
