// File access for paths longer than the system accepts in one call (PATH_MAX). The walk
// reaches such files one directory at a time, so everything that later opens, inspects or
// resolves them does the same: each call first tries the path whole and only on
// ENAMETOOLONG goes component by component through directory descriptors.
#pragma once

#include <sys/stat.h>

#include <expected>
#include <filesystem>
#include <string>
#include <system_error>

namespace zorvik {

/// `open(path, flags)`, following symbolic links as open does. Returns the descriptor, or
/// -1 with errno set.
auto open_long(const std::filesystem::path& path, int flags) -> int;
/// The same for a path held as text, which a walk that builds deep paths as strings can pass
/// without having it split into components.
auto open_long(const char* path, int flags) -> int;

/// `stat(path, info)`, or `lstat` when `follow_links` is false. Returns 0, or -1 with errno
/// set.
auto stat_long(const std::filesystem::path& path, struct stat& info, bool follow_links = true)
    -> int;
auto stat_long(const char* path, struct stat& info, bool follow_links = true) -> int;

/// The canonical path: absolute, with every symbolic link, "." and ".." resolved.
auto canonical_long(const std::filesystem::path& path)
    -> std::expected<std::string, std::error_code>;

}  // namespace zorvik
